#include "fatal.h"

#include <cstdlib>
#include <string>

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

void EndIfInterrupted() {
  if (const char* signal = Interruption()) Fatal(std::string("interrupted by ") + signal);
}

}  // namespace anmelden
