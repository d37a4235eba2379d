// The interruptions of the Windows build: the console handler that remembers
// the first Ctrl+C, Ctrl+Break or close and ends the process at the second,
// and the cancellation of the file call that waits when the first one comes.

#include <windows.h>

#include <atomic>

#include "internal/cancellable_by_interruption.h"
#include "platform/platform.h"

namespace anmelden {
namespace {

// The first console interruption, remembered for the run to look at.
std::atomic<const char*> first_interruption{nullptr};

// Whether the first interruption cuts a waiting file call short
// (InterruptionMode::kCutShort).
std::atomic<bool> cut_short{false};

// The thread in a file call under ReadWholeFile (OpenReadOnly, ReadSome) or
// in a write of standard output, whose waiting call the console handler
// cancels; the lock keeps its handle open while the handler uses it.
SRWLOCK waiting_lock = SRWLOCK_INIT;
HANDLE waiting_thread = nullptr;         // guarded by waiting_lock
bool waiting_whatever_the_mode = false;  // guarded by waiting_lock

// Cancels the file call that ReadWholeFile waits in, if any, where the mode
// cuts it short, and a write of standard output that waits in any mode. Only
// once: the next console event waits until this handler has returned, and
// ReadWholeFile looks for the interruption before each call, so only one that
// is just beginning is missed, as on POSIX.
void CutTheWaitShort(bool mode_cuts_short) {
  ::AcquireSRWLockShared(&waiting_lock);
  if (waiting_thread != nullptr && (mode_cuts_short || waiting_whatever_the_mode)) {
    ::CancelSynchronousIo(waiting_thread);
  }
  ::ReleaseSRWLockShared(&waiting_lock);
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  const char* name = event == CTRL_C_EVENT       ? "SIGINT"
                     : event == CTRL_BREAK_EVENT ? "SIGBREAK"
                                                 : "SIGHUP";
  const char* none = nullptr;
  if (!first_interruption.compare_exchange_strong(none, name)) {
    // The second one ends the process at once, with the status that Ctrl+C
    // gives a program that does not catch it.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  }
  CutTheWaitShort(cut_short.load());
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // The system ends the process as soon as this returns; waiting here gives
    // the registration in flight the system's grace time to finish.
    ::Sleep(INFINITE);
  }
  return TRUE;
}

}  // namespace

CancellableByInterruption::CancellableByInterruption(Cancel when)
    : thread_(DuplicateOfThisThread()) {
  ::AcquireSRWLockExclusive(&waiting_lock);
  if (thread_.get() != INVALID_HANDLE_VALUE) {
    waiting_thread = thread_.get();
    waiting_whatever_the_mode = when == Cancel::kWhateverTheMode;
  }
  ::ReleaseSRWLockExclusive(&waiting_lock);
}

CancellableByInterruption::~CancellableByInterruption() {
  ::AcquireSRWLockExclusive(&waiting_lock);
  waiting_thread = nullptr;
  waiting_whatever_the_mode = false;
  ::ReleaseSRWLockExclusive(&waiting_lock);
}

HANDLE CancellableByInterruption::DuplicateOfThisThread() {
  HANDLE thread = INVALID_HANDLE_VALUE;
  // THREAD_TERMINATE is the access CancelSynchronousIo asks for.
  if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(),
                         &thread, THREAD_TERMINATE, FALSE, 0)) {
    return INVALID_HANDLE_VALUE;
  }
  return thread;
}

void WatchInterruptions(InterruptionMode mode) {
  cut_short.store(mode == InterruptionMode::kCutShort);
  // Added once: a second entry would only be the same handler again.
  static const bool added = ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE) != 0;
  (void)added;
}

const char* Interruption() { return first_interruption.load(); }

}  // namespace anmelden
