// POSIX implementations of the platform calls and of the file calls under
// ReadWholeFile. A Windows build puts its own file beside this one; no other
// file of the tool calls the operating system.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "internal/file_calls.h"
#include "platform/platform.h"

namespace anmelden {
namespace {

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

std::string ErrorText(int error_number) {
  std::string text = std::strerror(error_number);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

namespace file_calls {

ReadOnlyFile::~ReadOnlyFile() {
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
}

Opened OpenReadOnly(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) return ReadOnlyFile(fd);
  if (errno == EINTR) return CutShort{};
  return SystemError{errno};
}

std::size_t SizeHint(const ReadOnlyFile& file) {
  struct stat status;
  if (::fstat(static_cast<int>(file.handle()), &status) != 0) return 0;
  if (!S_ISREG(status.st_mode) || status.st_size <= 0) return 0;
  return static_cast<std::size_t>(status.st_size);
}

ReadCount ReadSome(const ReadOnlyFile& file, char* into, std::size_t room) {
  ssize_t got = ::read(static_cast<int>(file.handle()), into, room);
  if (got >= 0) return static_cast<std::size_t>(got);
  if (errno == EINTR) return CutShort{};
  return SystemError{errno};
}

}  // namespace file_calls

void AdviseLargePages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} * 1024 * 1024;
  auto begin = reinterpret_cast<std::uintptr_t>(data);
  std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  std::uintptr_t last = (begin + size) & ~(kLargePage - 1);
  // The range is taken from `data` itself, not made from an address.
  if (last > first) {
    ::madvise(static_cast<char*>(data) + (first - begin), last - first, MADV_HUGEPAGE);
  }
#else
  (void)data;
  (void)size;
#endif
}

Status OpenMissingStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Those below are open by now, so the lowest free descriptor is this one.
    if (::open("/dev/null", O_RDWR) < 0) return Failure{"open /dev/null: " + ErrorText(errno)};
  }
  return {};
}

void WriteStandardError(std::string_view text) { WriteAll(STDERR_FILENO, text); }

void IgnoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

namespace {

constexpr int kInterruptingSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t first_interruption = 0;

sigset_t InterruptingSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : kInterruptingSignals) sigaddset(&signals, signal);
  return signals;
}

// Waits until `fd` takes a write without waiting; false where an
// interruption came first. The write itself may wait with SA_RESTART
// (InterruptionMode::kLetFinish) and so go on after a signal; pselect never
// goes on after one, and it lets the signals in only while it waits, so that
// one that comes just before the wait still ends it.
bool WaitForRoom(int fd) {
  struct pollfd entry = {fd, POLLOUT, 0};
  if (::poll(&entry, 1, 0) > 0) return true;  // room, or an error that the write reports
  const sigset_t held = InterruptingSignals();
  sigset_t previous;
  ::sigprocmask(SIG_BLOCK, &held, &previous);
  bool room = true;
  for (;;) {
    if (first_interruption != 0) {
      room = false;
      break;
    }
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(fd, &writable);
    if (::pselect(fd + 1, nullptr, &writable, nullptr, nullptr, &previous) >= 0) break;
    if (errno != EINTR) break;
  }
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  return room;
}

void SetDisposition(void (*handler)(int), int flags) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  for (int signal : kInterruptingSignals) ::sigaction(signal, &action, nullptr);
}

// Remembers the signal and gives all three their default action back, so
// that the next one ends the process. Only async-signal-safe calls here.
void OnInterruption(int signal) {
  if (first_interruption == 0) first_interruption = signal;
  SetDisposition(SIG_DFL, 0);
}

}  // namespace

void WriteStandardOutput(std::string_view text) {
  // A pipe takes a write of up to PIPE_BUF bytes whole once it has room, so
  // a status line is written whole or not at all.
  while (!text.empty() && WaitForRoom(STDOUT_FILENO)) {
    ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void WatchInterruptions(InterruptionMode mode) {
  // Without SA_RESTART a call that waits fails with EINTR once the handler
  // has run. The three signals are held back while the handler changes, so
  // that once the first has come the default action stays for the second.
  const sigset_t held = InterruptingSignals();
  sigset_t previous;
  ::sigprocmask(SIG_BLOCK, &held, &previous);
  if (first_interruption == 0) {
    SetDisposition(&OnInterruption, mode == InterruptionMode::kLetFinish ? SA_RESTART : 0);
  }
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

const char* Interruption() {
  switch (first_interruption) {
    case 0:
      return nullptr;
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

OpenedSocket OpenSocket(int family, int type, int protocol) {
  int socket = ::socket(family, type | SOCK_CLOEXEC, protocol);
  if (socket < 0) return {-1, errno};
  return {socket, 0};
}

void CloseSocket(int socket) { ::close(socket); }

PendingInput PeekPendingInput(int socket, std::size_t limit) {
  PendingInput input;
  struct pollfd poll_entry = {socket, POLLIN, 0};
  if (::poll(&poll_entry, 1, 0) <= 0) return input;
  std::string buffer(limit, '\0');
  ssize_t got;
  do {
    got = ::recv(socket, buffer.data(), buffer.size(), MSG_PEEK | MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) input.error = ErrorText(errno);
    return input;
  }
  if (got == 0) return input;
  buffer.resize(static_cast<std::size_t>(got));
  input.bytes = std::move(buffer);
  return input;
}

bool IsConnected(int socket) {
  struct sockaddr_storage peer;
  socklen_t size = sizeof peer;
  return ::getpeername(socket, reinterpret_cast<struct sockaddr*>(&peer), &size) == 0;
}

void ShutdownSocket(int socket) { ::shutdown(socket, SHUT_RDWR); }

std::string LocalDateTime() {
  time_t now = ::time(nullptr);
  struct tm local;
  char text[64] = "";
  if (::localtime_r(&now, &local) != nullptr) {
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  }
  return text;
}

}  // namespace anmelden
