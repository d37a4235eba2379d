#include "fatal.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace anmelden {
namespace {

// The innermost active frame. The tool has one thread of control; this list
// exists only so that a failure can say where it arose.
thread_local const TraceFrame* innermost = nullptr;

// Room for one frame's line: the longest detail is a path and a few numbers.
constexpr std::size_t kLineRoom = 512;

// The frame's line without its line feed, written into `room`.
std::string_view FrameLine(const TraceFrame& frame, char (&room)[kLineRoom]) {
  TraceLine line(room, sizeof room);
  line.Append(frame.name());
  if (frame.detail() != nullptr) {
    line.Append(" ");
    std::size_t name_end = line.text().size();
    frame.detail()->Describe(line);
    // A detail that wrote nothing leaves no trailing space.
    if (line.text().size() == name_end) return line.text().substr(0, name_end - 1);
  }
  return line.text();
}

}  // namespace

void TraceLine::Append(std::string_view text) {
  std::size_t length = text.size() < room_ - size_ ? text.size() : room_ - size_;
  std::memcpy(data_ + size_, text.data(), length);
  size_ += length;
}

void TraceLine::Append(std::size_t number) {
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
  (void)error;  // 24 digits hold any size_t
  Append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

TraceFrame::TraceFrame(const char* name, const TraceDetail* detail)
    : name_(name), detail_(detail), caller_(innermost) {
  innermost = this;
}

TraceFrame::~TraceFrame() { innermost = caller_; }

std::string FatalReport(std::string_view text) {
  std::string report = "panic: ";
  report.append(text);
  report.append("\n\n");
  for (const TraceFrame* frame = innermost; frame != nullptr; frame = frame->caller()) {
    char room[kLineRoom];
    report.append(FrameLine(*frame, room));
    report.push_back('\n');
  }
  return report;
}

void Fatal(std::string_view text) {
  WriteStandardError(FatalReport(text));
  std::_Exit(2);
}

void FatalOutOfMemory() {
  constexpr std::string_view kFirstLines = "panic: out of memory\n\n";
  char report[4096];
  std::memcpy(report, kFirstLines.data(), kFirstLines.size());
  std::size_t size = kFirstLines.size();
  for (const TraceFrame* frame = innermost; frame != nullptr; frame = frame->caller()) {
    char room[kLineRoom];
    std::string_view line = FrameLine(*frame, room);
    if (line.size() + 1 > sizeof report - size) continue;
    std::memcpy(report + size, line.data(), line.size());
    size += line.size();
    report[size++] = '\n';
  }
  WriteStandardError(std::string_view(report, size));
  std::_Exit(2);
}

void EndIfInterrupted() {
  if (const char* signal = Interruption()) Fatal(std::string("interrupted by ") + signal);
}

}  // namespace anmelden
