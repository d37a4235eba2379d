// The fatal report that ends a failed run, and the call trace it shows.
#ifndef ANMELDEN_FATAL_H_
#define ANMELDEN_FATAL_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace anmelden {

// The room a frame's detail is written into: fixed, so that writing it never
// allocates and the out-of-memory report can show it too. What does not fit
// is cut off.
class TraceLine {
 public:
  TraceLine(char* data, std::size_t room) : data_(data), room_(room) {}

  void Append(std::string_view text);
  void Append(std::size_t number);

  std::string_view text() const { return {data_, size_}; }

 private:
  char* data_;
  std::size_t room_;
  std::size_t size_ = 0;
};

// What a frame adds to its trace line, after its name and a space: worked out
// only when a report is written, from what the code under the frame keeps up
// to date. Writing nothing leaves the frame's name alone.
class TraceDetail {
 public:
  virtual void Describe(TraceLine& line) const = 0;

 protected:
  TraceDetail() = default;
  TraceDetail(const TraceDetail&) = default;
  TraceDetail& operator=(const TraceDetail&) = default;
  ~TraceDetail() = default;
};

// Marks a function of the tool as active for the call trace of the fatal
// report. Declare one at the top of a function: `TraceFrame frame("Summit");`.
// The frames form a list through the stack, innermost first. A frame may
// point at a detail, which must outlive it or be taken away first.
class TraceFrame {
 public:
  explicit TraceFrame(const char* name, const TraceDetail* detail = nullptr);
  ~TraceFrame();
  TraceFrame(const TraceFrame&) = delete;
  TraceFrame& operator=(const TraceFrame&) = delete;

  const char* name() const { return name_; }
  const TraceDetail* detail() const { return detail_; }
  const TraceFrame* caller() const { return caller_; }

  void set_detail(const TraceDetail* detail) { detail_ = detail; }

 private:
  const char* name_;
  const TraceDetail* detail_;
  const TraceFrame* caller_;
};

// Ends the run: writes "panic: ", `text` unchanged and a line feed, then an
// empty line and the active frames innermost first, one per line (the name,
// then a space and the detail where it has one), to standard error, and
// exits with status 2.
[[noreturn]] void Fatal(std::string_view text);

// Ends the run with the fatal report "out of memory", as Fatal would, made in
// a buffer of fixed size: no memory is to be had. The details are written
// too; a frame's line that does not fit is left out of the trace.
[[noreturn]] void FatalOutOfMemory();

// Ends the run with the fatal report "interrupted by SIGTERM" (the signal's
// name) where an interruption has come (see WatchInterruptions); returns
// otherwise.
void EndIfInterrupted();

// The report Fatal writes, for tests.
std::string FatalReport(std::string_view text);

}  // namespace anmelden

#endif  // ANMELDEN_FATAL_H_
