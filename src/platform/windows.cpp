// Windows implementations of the platform calls (Win32 and Winsock), for a
// build with mingw-w64 or MSVC. A socket is handed around as an int: Windows
// keeps the significant bits of its handles within 32. Here too the file
// calls under ReadWholeFile; the host-name conversion is in windows_idn.cpp.

// Winsock's headers come before windows.h, which would bring in older ones.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

#include "internal/file_calls.h"
#include "internal/wide_text.h"
#include "platform/platform.h"

namespace anmelden {

std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

namespace {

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

// The texts of the errors a user meets are those of the POSIX build, so that
// a report reads the same on both; the rest are the system's own.
const char* KnownErrorText(int code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "no such file or directory";
    case ERROR_ACCESS_DENIED:
    case WSAEACCES:
      return "permission denied";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "cannot allocate memory";
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return "broken pipe";
    case WSAECONNREFUSED:
      return "connection refused";
    case WSAECONNRESET:
      return "connection reset by peer";
    case WSAECONNABORTED:
      return "software caused connection abort";
    case WSAETIMEDOUT:
      return "connection timed out";
    case WSAENETUNREACH:
      return "network is unreachable";
    case WSAEHOSTUNREACH:
      return "no route to host";
    case WSAENETDOWN:
      return "network is down";
    case WSAEHOSTDOWN:
      return "host is down";
    case WSAENETRESET:
      return "network dropped connection on reset";
    case WSAEADDRINUSE:
      return "address already in use";
    case WSAEADDRNOTAVAIL:
      return "cannot assign requested address";
    case WSAEAFNOSUPPORT:
      return "address family not supported by protocol";
    case WSAENOTCONN:
      return "transport endpoint is not connected";
    case WSAESHUTDOWN:
      return "cannot send after transport endpoint shutdown";
    case WSAEMFILE:
      return "too many open files";
    case WSAENOBUFS:
      return "no buffer space available";
    default:
      return nullptr;
  }
}

std::string SystemMessage(int code, DWORD language) {
  char* buffer = nullptr;
  DWORD size = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), language, reinterpret_cast<char*>(&buffer), 0, nullptr);
  if (size == 0 || buffer == nullptr) return {};
  std::string text(buffer, size);
  ::LocalFree(buffer);
  while (!text.empty() &&
         (std::isspace(static_cast<unsigned char>(text.back())) || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

bool NamesDirectory(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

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
  explicit CancellableByInterruption(Cancel when) : thread_(DuplicateOfThisThread()) {
    ::AcquireSRWLockExclusive(&waiting_lock);
    if (thread_.get() != INVALID_HANDLE_VALUE) {
      waiting_thread = thread_.get();
      waiting_whatever_the_mode = when == Cancel::kWhateverTheMode;
    }
    ::ReleaseSRWLockExclusive(&waiting_lock);
  }
  ~CancellableByInterruption() {
    ::AcquireSRWLockExclusive(&waiting_lock);
    waiting_thread = nullptr;
    waiting_whatever_the_mode = false;
    ::ReleaseSRWLockExclusive(&waiting_lock);
  }
  CancellableByInterruption(const CancellableByInterruption&) = delete;
  CancellableByInterruption& operator=(const CancellableByInterruption&) = delete;

 private:
  // GetCurrentThread gives a stand-in that means whichever thread uses it.
  static HANDLE DuplicateOfThisThread() {
    HANDLE thread = INVALID_HANDLE_VALUE;
    // THREAD_TERMINATE is the access CancelSynchronousIo asks for.
    if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(),
                           &thread, THREAD_TERMINATE, FALSE, 0)) {
      return INVALID_HANDLE_VALUE;
    }
    return thread;
  }

  OwnedHandle thread_;
};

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

// A console gets the text as UTF-16, so that names outside ASCII show
// whatever its code page; piece by piece through a buffer of its own, so that
// the report of a run out of memory needs none.
void WriteToConsole(HANDLE console, std::string_view text) {
  constexpr std::size_t kPiece = 1024;
  wchar_t wide[kPiece];
  while (!text.empty()) {
    std::size_t size = std::min(text.size(), kPiece);
    // Never a character cut in two: back off over continuation bytes.
    while (size < text.size() && size > 1 &&
           (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) {
      --size;
    }
    int units = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(size), wide,
                                      static_cast<int>(kPiece));
    text.remove_prefix(size);
    std::wstring_view rest(wide, units > 0 ? static_cast<std::size_t>(units) : 0);
    while (!rest.empty()) {
      DWORD written = 0;
      if (!::WriteConsoleW(console, rest.data(), static_cast<DWORD>(rest.size()), &written,
                           nullptr) ||
          written == 0) {
        return;
      }
      rest.remove_prefix(written);
    }
  }
}

// The whole text in one write where the handle takes it. `cancellable`: the
// first interruption ends a wait of the write whatever the mode (see
// WriteStandardOutput).
void WriteAll(DWORD which, std::string_view text, bool cancellable) {
  HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  const DWORD type = ::GetFileType(handle);
  if (type == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode)) {
    WriteToConsole(handle, text);
    return;
  }
  // Only a pipe makes a write wait for a reader.
  std::optional<CancellableByInterruption> cancel;
  if (cancellable && type == FILE_TYPE_PIPE) cancel.emplace(Cancel::kWhateverTheMode);
  while (!text.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handle, text.data(), chunk, &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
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

std::string ErrorText(int error_number) {
  if (const char* known = KnownErrorText(error_number)) return known;
  std::string text = SystemMessage(error_number, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (text.empty()) text = SystemMessage(error_number, 0);
  if (text.empty()) return "error " + std::to_string(error_number);
  text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

namespace file_calls {

ReadOnlyFile::~ReadOnlyFile() {
  if (handle_ != kNone) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// A call cancelled by the console handler for an interruption (see
// CutTheWaitShort) is cut short; one cancelled otherwise has failed.
Opened OpenReadOnly(const char* path) {
  const CancellableByInterruption cancellable(Cancel::kByMode);
  std::wstring wide_path = Wide(path);
  HANDLE file = ::CreateFileW(wide_path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file != INVALID_HANDLE_VALUE) return ReadOnlyFile(reinterpret_cast<std::intptr_t>(file));
  DWORD error = ::GetLastError();
  if (error == ERROR_OPERATION_ABORTED && Interruption() != nullptr) return CutShort{};
  if (error == ERROR_ACCESS_DENIED && NamesDirectory(wide_path)) return IsDirectory{};
  return SystemError{static_cast<int>(error)};
}

std::size_t SizeHint(const ReadOnlyFile& file) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(reinterpret_cast<HANDLE>(file.handle()), &size) || size.QuadPart <= 0) {
    return 0;
  }
  return static_cast<std::size_t>(size.QuadPart);
}

ReadCount ReadSome(const ReadOnlyFile& file, char* into, std::size_t room) {
  const CancellableByInterruption cancellable(Cancel::kByMode);
  DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(room, 1u << 30));
  DWORD got = 0;
  if (::ReadFile(reinterpret_cast<HANDLE>(file.handle()), into, chunk, &got, nullptr)) return got;
  DWORD error = ::GetLastError();
  if (error == ERROR_BROKEN_PIPE) return std::size_t{0};  // the end of a pipe's input
  if (error == ERROR_OPERATION_ABORTED && Interruption() != nullptr) return CutShort{};
  return SystemError{static_cast<int>(error)};
}

}  // namespace file_calls

// Windows gives large pages only to a fresh allocation made with them, by a
// user who holds the lock-memory privilege, which users lack by default: the
// buffers stay on ordinary pages.
void AdviseLargePages(void*, std::size_t) {}

Status OpenMissingStandardStreams() {
  // The tool writes through these handles alone, never through the C
  // runtime's descriptors, which no socket ever becomes. A handle the process
  // was started without, or one that was closed (its value may come back as a
  // socket's), is set to the null device, open for the whole run.
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE handle = ::GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
      ::SetLastError(NO_ERROR);
      if (::GetFileType(handle) != FILE_TYPE_UNKNOWN || ::GetLastError() == NO_ERROR) continue;
    }
    HANDLE null =
        ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (null == INVALID_HANDLE_VALUE) {
      return Failure{"open NUL: " + ErrorText(static_cast<int>(::GetLastError()))};
    }
    ::SetStdHandle(which, null);
  }
  return {};
}

void WriteStandardOutput(std::string_view text) { WriteAll(STD_OUTPUT_HANDLE, text, true); }

void WriteStandardError(std::string_view text) { WriteAll(STD_ERROR_HANDLE, text, false); }

// A write to a closed pipe fails with an error here anyway.
void IgnoreBrokenPipe() {}

void WatchInterruptions(InterruptionMode mode) {
  cut_short.store(mode == InterruptionMode::kCutShort);
  // Added once: a second entry would only be the same handler again.
  static const bool added = ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE) != 0;
  (void)added;
}

const char* Interruption() { return first_interruption.load(); }

OpenedSocket OpenSocket(int family, int type, int protocol) {
  SOCKET socket = ::WSASocketW(family, type, protocol, nullptr, 0,
                               WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return {-1, ::WSAGetLastError()};
  return {static_cast<int>(socket), 0};
}

void CloseSocket(int socket) { ::closesocket(static_cast<SOCKET>(socket)); }

PendingInput PeekPendingInput(int socket, std::size_t limit) {
  PendingInput input;
  WSAPOLLFD poll_entry = {static_cast<SOCKET>(socket), POLLRDNORM, 0};
  if (::WSAPoll(&poll_entry, 1, 0) <= 0) return input;
  std::string buffer(std::min<std::size_t>(limit, std::numeric_limits<int>::max()), '\0');
  int got =
      ::recv(static_cast<SOCKET>(socket), buffer.data(), static_cast<int>(buffer.size()), MSG_PEEK);
  if (got == SOCKET_ERROR) {
    int error = ::WSAGetLastError();
    if (error != WSAEWOULDBLOCK) input.error = ErrorText(error);
    return input;
  }
  if (got == 0) return input;
  buffer.resize(static_cast<std::size_t>(got));
  input.bytes = std::move(buffer);
  return input;
}

bool IsConnected(int socket) {
  sockaddr_storage peer;
  int size = sizeof peer;
  return ::getpeername(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&peer), &size) == 0;
}

void ShutdownSocket(int socket) { ::shutdown(static_cast<SOCKET>(socket), SD_BOTH); }

std::string LocalDateTime() {
  SYSTEMTIME local;
  ::GetLocalTime(&local);
  char text[64];
  std::snprintf(text, sizeof text, "%04u/%02u/%02u %02u:%02u:%02u", local.wYear, local.wMonth,
                local.wDay, local.wHour, local.wMinute, local.wSecond);
  return text;
}

}  // namespace anmelden
