// The cancellation of a waiting Windows file call by the first console
// interruption, made by windows_interruption.cpp; shared by the files of the
// Windows build in src/platform/ that make such calls, and by no other layer.
#ifndef ANMELDEN_PLATFORM_INTERNAL_CANCELLABLE_BY_INTERRUPTION_H_
#define ANMELDEN_PLATFORM_INTERNAL_CANCELLABLE_BY_INTERRUPTION_H_

#include <windows.h>

#include <cstdint>

namespace anmelden {

// A handle of a file or a thread, closed when this goes.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// When the first interruption cancels a waiting call.
enum class Cancel : std::uint8_t {
  kByMode,           // where the mode cuts waits short: the load's reads
  kWhateverTheMode,  // always: a write of standard output
};

// Lets the console handler cancel the file calls of the thread that makes
// this, for as long as it lives. The handler runs on a thread of its own, and
// a synchronous call such as ReadFile on a pipe never ends by itself.
class CancellableByInterruption {
 public:
  explicit CancellableByInterruption(Cancel when);
  ~CancellableByInterruption();
  CancellableByInterruption(const CancellableByInterruption&) = delete;
  CancellableByInterruption& operator=(const CancellableByInterruption&) = delete;

 private:
  // GetCurrentThread gives a stand-in that means whichever thread uses it.
  static HANDLE DuplicateOfThisThread();

  OwnedHandle thread_;
};

}  // namespace anmelden

#endif  // ANMELDEN_PLATFORM_INTERNAL_CANCELLABLE_BY_INTERRUPTION_H_
