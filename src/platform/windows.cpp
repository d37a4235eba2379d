// Windows implementations of the platform calls (Win32 and Winsock), for a
// build with mingw-w64 or MSVC. A socket is handed around as an int: Windows
// keeps the significant bits of its handles within 32.

// Winsock's headers come before windows.h, which would bring in older ones.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/platform.h"
#include "platform/punycode.h"

namespace anmelden {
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

std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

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

// The whole text in one write where the handle takes it; a console gets it
// as UTF-16, so that names outside ASCII show whatever its code page.
void WriteAll(DWORD which, std::string_view text) {
  HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (::GetFileType(handle) == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode)) {
    std::wstring wide = Wide(text);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      DWORD written = 0;
      if (!::WriteConsoleW(handle, rest.data(), static_cast<DWORD>(rest.size()), &written,
                           nullptr) ||
          written == 0) {
        return;
      }
      rest.remove_prefix(written);
    }
    return;
  }
  while (!text.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handle, text.data(), chunk, &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

bool IsDirectory(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The characters that IDNA2008 keeps and the older rules map away (sharp s
// to "ss", final sigma to sigma).
bool IsDeviation(wchar_t c) { return c == 0x00DF || c == 0x03C2; }

// The two joiners, which IDNA2008 allows only after a virama and the older
// rules remove.
bool IsJoiner(wchar_t c) { return c == 0x200C || c == 0x200D; }

std::u32string CodePoints(std::wstring_view text) {
  std::u32string points;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    points.push_back(c);
  }
  return points;
}

// One label in ASCII, empty where the system cannot convert it. The
// system's call follows the older rules on some versions, so a label with
// one of the deviation characters is mapped piece by piece around them and
// encoded here, as IDNA2008 without the transitional mappings wants it.
std::string LabelToAscii(std::wstring_view label) {
  wchar_t out[256];
  // Refused rather than sent to another host than the POSIX build would.
  if (std::any_of(label.begin(), label.end(), IsJoiner)) return {};
  if (std::none_of(label.begin(), label.end(), IsDeviation)) {
    int size = ::IdnToAscii(0, label.data(), static_cast<int>(label.size()), out, 256);
    if (size <= 0) return {};
    return std::string(out, out + size);
  }
  std::wstring mapped;
  std::size_t start = 0;
  while (start <= label.size()) {
    auto deviation = std::find_if(label.begin() + start, label.end(), IsDeviation);
    auto end = static_cast<std::size_t>(deviation - label.begin());
    if (end > start) {
      int size =
          ::IdnToNameprepUnicode(0, label.data() + start, static_cast<int>(end - start), out, 256);
      if (size <= 0) return {};
      mapped.append(out, static_cast<std::size_t>(size));
    }
    if (end == label.size()) break;
    mapped.push_back(label[end]);
    start = end + 1;
  }
  return "xn--" + Punycode(CodePoints(mapped));
}

// The first console interruption, remembered for the run to look at.
std::atomic<const char*> first_interruption{nullptr};

// Whether the first interruption cuts a waiting file call short
// (InterruptionMode::kCutShort).
std::atomic<bool> cut_short{false};

// The thread in ReadWholeFile, whose waiting call the console handler
// cancels; the lock keeps its handle open while the handler uses it.
SRWLOCK reading_lock = SRWLOCK_INIT;
HANDLE reading_thread = nullptr;  // guarded by reading_lock

// Lets the console handler cancel the file calls of the thread that makes
// this, for as long as it lives. The handler runs on a thread of its own, and
// a synchronous call such as ReadFile on a pipe never ends by itself.
class CancellableByInterruption {
 public:
  CancellableByInterruption() : thread_(DuplicateOfThisThread()) {
    ::AcquireSRWLockExclusive(&reading_lock);
    if (thread_.get() != INVALID_HANDLE_VALUE) reading_thread = thread_.get();
    ::ReleaseSRWLockExclusive(&reading_lock);
  }
  ~CancellableByInterruption() {
    ::AcquireSRWLockExclusive(&reading_lock);
    reading_thread = nullptr;
    ::ReleaseSRWLockExclusive(&reading_lock);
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

// Cancels the call that ReadWholeFile waits in, if any. Only once: the next
// console event waits until this handler has returned, and ReadWholeFile
// looks for the interruption before each call, so only one that is just
// beginning is missed, as on POSIX.
void CutTheReadShort() {
  ::AcquireSRWLockShared(&reading_lock);
  if (reading_thread != nullptr) ::CancelSynchronousIo(reading_thread);
  ::ReleaseSRWLockShared(&reading_lock);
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
  if (cut_short.load()) CutTheReadShort();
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

FileContents ReadWholeFile(const char* path) {
  FileContents contents;
  const CancellableByInterruption cancellable;
  auto interrupted = [&](const char* step) {
    contents.error = std::string(step) + " " + path + ": " + ErrorText(ERROR_OPERATION_ABORTED);
    contents.interrupted = true;
    return std::move(contents);
  };
  // Looked at before each call that may wait, and after a call that was
  // cancelled: the console handler cancels calls only for an interruption.
  if (Interruption() != nullptr) return interrupted("open");
  std::wstring wide_path = Wide(path);
  OwnedHandle file(::CreateFileW(wide_path.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    if (error == ERROR_OPERATION_ABORTED && Interruption() != nullptr) return interrupted("open");
    // A directory cannot be opened as a file here; elsewhere it opens and
    // then fails to read.
    if (error == ERROR_ACCESS_DENIED && IsDirectory(wide_path)) {
      contents.error = std::string("read ") + path + ": is a directory";
    } else {
      contents.error = std::string("open ") + path + ": " + ErrorText(static_cast<int>(error));
    }
    return contents;
  }
  // The size is only a first guess at the buffer: the file is read to its
  // end, whatever it has grown or shrunk to meanwhile.
  std::size_t capacity = 0;
  LARGE_INTEGER file_size;
  if (::GetFileSizeEx(file.get(), &file_size) && file_size.QuadPart > 0) {
    capacity = static_cast<std::size_t>(file_size.QuadPart) + 1;
  }
  if (capacity < 4096) capacity = 4096;
  auto buffer = std::make_unique_for_overwrite<char[]>(capacity + kFilePadding);
  std::size_t size = 0;
  for (;;) {
    if (size == capacity) {
      std::size_t grown = capacity * 2;
      auto bigger = std::make_unique_for_overwrite<char[]>(grown + kFilePadding);
      std::memcpy(bigger.get(), buffer.get(), size);
      buffer = std::move(bigger);
      capacity = grown;
    }
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(capacity - size, 1u << 30));
    DWORD got = 0;
    if (Interruption() != nullptr) return interrupted("read");
    if (!::ReadFile(file.get(), buffer.get() + size, chunk, &got, nullptr)) {
      DWORD error = ::GetLastError();
      if (error == ERROR_BROKEN_PIPE) break;  // the end of a pipe's input
      if (error == ERROR_OPERATION_ABORTED && Interruption() != nullptr) return interrupted("read");
      contents.error = std::string("read ") + path + ": " + ErrorText(static_cast<int>(error));
      return contents;
    }
    if (got == 0) break;
    size += got;
  }
  std::memset(buffer.get() + size, 0, kFilePadding);
  contents.data = std::move(buffer);
  contents.size = size;
  return contents;
}

// Windows gives large pages only to a fresh allocation made with them, by a
// user who holds the lock-memory privilege, which users lack by default: the
// buffers stay on ordinary pages.
void AdviseLargePages(void*, std::size_t) {}

void WriteStandardOutput(std::string_view text) { WriteAll(STD_OUTPUT_HANDLE, text); }

void WriteStandardError(std::string_view text) { WriteAll(STD_ERROR_HANDLE, text); }

// A write to a closed pipe fails with an error here anyway.
void IgnoreBrokenPipe() {}

void WatchInterruptions(InterruptionMode mode) {
  cut_short.store(mode == InterruptionMode::kCutShort);
  // Added once: a second entry would only be the same handler again.
  static const bool added = ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE) != 0;
  (void)added;
}

const char* Interruption() { return first_interruption.load(); }

int OpenSocket(int family, int type, int protocol) {
  SOCKET socket = ::WSASocketW(family, type, protocol, nullptr, 0,
                               WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return -1;
  return static_cast<int>(socket);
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

std::optional<std::string> AsciiHostName(std::string_view host) {
  std::wstring wide = Wide(host);
  if (wide.empty()) return std::nullopt;
  std::string ascii;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = wide.find_first_of(L".\u3002\uFF0E\uFF61", start);
    std::wstring_view label(wide.data() + start,
                            (end == std::wstring::npos ? wide.size() : end) - start);
    if (!label.empty()) {
      std::string converted = LabelToAscii(label);
      if (converted.empty()) return std::nullopt;
      ascii += converted;
    }
    if (end == std::wstring::npos) break;
    ascii.push_back('.');
    start = end + 1;
  }
  for (char& c : ascii) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ascii;
}

}  // namespace anmelden
