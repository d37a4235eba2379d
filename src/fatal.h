// The fatal report that ends a failed run, and the call trace it shows.
#ifndef ANMELDEN_FATAL_H_
#define ANMELDEN_FATAL_H_

#include <string>
#include <string_view>

namespace anmelden {

// Marks a function of the tool as active for the call trace of the fatal
// report. Declare one at the top of a function: `TraceFrame frame("Summit");`.
// The frames form a list through the stack, innermost first.
class TraceFrame {
 public:
  explicit TraceFrame(const char* name);
  ~TraceFrame();
  TraceFrame(const TraceFrame&) = delete;
  TraceFrame& operator=(const TraceFrame&) = delete;

  const char* name() const { return name_; }
  const TraceFrame* caller() const { return caller_; }

 private:
  const char* name_;
  const TraceFrame* caller_;
};

// Ends the run: writes "panic: ", `text` unchanged and a line feed, then an
// empty line and the active frames innermost first, one per line, to standard
// error, and exits with status 2.
[[noreturn]] void Fatal(std::string_view text);

// Ends the run with the fatal report "out of memory", as Fatal would, made in
// a buffer of fixed size: no memory is to be had. A frame that does not fit
// is left out of the trace.
[[noreturn]] void FatalOutOfMemory();

// Ends the run with the fatal report "interrupted by SIGTERM" (the signal's
// name) where an interruption has come (see WatchInterruptions); returns
// otherwise.
void EndIfInterrupted();

// The report Fatal writes, for tests.
std::string FatalReport(std::string_view text);

}  // namespace anmelden

#endif  // ANMELDEN_FATAL_H_
