// The sockets of the HTTP client in the Windows build (Winsock). A socket is
// handed around as an int: Windows keeps the significant bits of its handles
// within 32.

// Winsock's headers come before windows.h, which would bring in older ones.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <algorithm>
#include <limits>

#include "platform/platform.h"

namespace anmelden {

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

std::optional<SocketPorts> PortsOf(int socket) {
  sockaddr_storage local{};
  sockaddr_storage peer{};
  int local_size = sizeof local;
  int peer_size = sizeof peer;
  if (::getsockname(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&local),
                    &local_size) != 0 ||
      ::getpeername(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&peer), &peer_size) !=
          0) {
    return std::nullopt;
  }
  auto port = [](const sockaddr_storage& address) -> int {
    if (address.ss_family == AF_INET) {
      return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    }
    if (address.ss_family == AF_INET6) {
      return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    }
    return 0;
  };
  return SocketPorts{port(local), port(peer)};
}

// Windows tells it only from version 1703 on (SIO_TCP_INFO); the tool
// goes by the HTTP library's own counts there.
std::optional<std::uint64_t> BytesAcknowledged(int) { return std::nullopt; }

}  // namespace anmelden
