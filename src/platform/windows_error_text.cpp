// ErrorText for the Windows build: the words of a Win32 or Winsock error
// code, those a user meets worded as the POSIX build words them.

// Winsock's headers come before windows.h, which would bring in older ones.
#include <winsock2.h>

#include <windows.h>

#include <cctype>

#include "platform/platform.h"

namespace anmelden {
namespace {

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

}  // namespace

std::string ErrorText(int error_number) {
  if (const char* known = KnownErrorText(error_number)) return known;
  std::string text = SystemMessage(error_number, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (text.empty()) text = SystemMessage(error_number, 0);
  if (text.empty()) return "error " + std::to_string(error_number);
  text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace anmelden
