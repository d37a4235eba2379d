#include "fatal.h"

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

}  // namespace

TraceFrame::TraceFrame(const char* name) : name_(name), caller_(innermost) { innermost = this; }

TraceFrame::~TraceFrame() { innermost = caller_; }

std::string FatalReport(std::string_view text) {
  std::string report = "panic: ";
  report.append(text);
  report.append("\n\n");
  for (const TraceFrame* frame = innermost; frame != nullptr; frame = frame->caller()) {
    report.append(frame->name());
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
    std::string_view name = frame->name();
    if (name.size() + 1 > sizeof report - size) continue;
    std::memcpy(report + size, name.data(), name.size());
    size += name.size();
    report[size++] = '\n';
  }
  WriteStandardError(std::string_view(report, size));
  std::_Exit(2);
}

void EndIfInterrupted() {
  if (const char* signal = Interruption()) Fatal(std::string("interrupted by ") + signal);
}

}  // namespace anmelden
