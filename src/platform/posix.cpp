// POSIX implementations of the platform calls. A Windows build puts its own
// file beside this one; no other file of the tool calls the operating system.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace anmelden {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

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

FileContents ReadWholeFile(const char* path) {
  FileContents contents;
  auto failed = [&](const char* step, int error) {
    contents.error = std::string(step) + " " + path + ": " + ErrorText(error);
    contents.interrupted = error == EINTR;
    return std::move(contents);
  };
  // Looked at before each call that may wait, so that an interruption that
  // came between two calls ends the read as one that cuts a call short does.
  // A call cut short by any other signal is made again.
  int fd;
  do {
    if (Interruption() != nullptr) return failed("open", EINTR);
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return failed("open", errno);
  FileDescriptor file(fd);
  // The size is only a first guess at the buffer: the file is read to its
  // end, whatever it has grown or shrunk to meanwhile.
  std::size_t capacity = 0;
  struct stat status;
  if (::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    capacity = static_cast<std::size_t>(status.st_size) + 1;
  }
  if (capacity < 4096) capacity = 4096;
  auto buffer = std::make_unique_for_overwrite<char[]>(capacity + kFilePadding);
  AdviseLargePages(buffer.get(), capacity + kFilePadding);
  std::size_t size = 0;
  for (;;) {
    if (size == capacity) {
      std::size_t grown = capacity * 2;
      auto bigger = std::make_unique_for_overwrite<char[]>(grown + kFilePadding);
      AdviseLargePages(bigger.get(), grown + kFilePadding);
      std::memcpy(bigger.get(), buffer.get(), size);
      buffer = std::move(bigger);
      capacity = grown;
    }
    if (Interruption() != nullptr) return failed("read", EINTR);
    ssize_t got = ::read(file.get(), buffer.get() + size, capacity - size);
    if (got < 0) {
      if (errno == EINTR) continue;
      return failed("read", errno);
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  std::memset(buffer.get() + size, 0, kFilePadding);
  contents.data = std::move(buffer);
  contents.size = size;
  return contents;
}

void AdviseLargePages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kLargePage = 2 * 1024 * 1024;
  auto begin = reinterpret_cast<std::uintptr_t>(data);
  std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  std::uintptr_t last = (begin + size) & ~(kLargePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

void WriteStandardOutput(std::string_view text) { WriteAll(STDOUT_FILENO, text); }

void WriteStandardError(std::string_view text) { WriteAll(STDERR_FILENO, text); }

void IgnoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

namespace {

constexpr int kInterruptingSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t first_interruption = 0;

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

void WatchInterruptions(InterruptionMode mode) {
  // Without SA_RESTART a call that waits fails with EINTR once the handler
  // has run. The three signals are held back while the handler changes, so
  // that once the first has come the default action stays for the second.
  sigset_t held;
  sigset_t previous;
  sigemptyset(&held);
  for (int signal : kInterruptingSignals) sigaddset(&held, signal);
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

int OpenSocket(int family, int type, int protocol) {
  return ::socket(family, type | SOCK_CLOEXEC, protocol);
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
