/*
 * Links a libcurl transfer to the sockets the watch keeps: one function finds a transfer's socket
 * by its pair of ports and asks the platform for the acknowledged bytes, the other marks the
 * socket of an HTTP/2 transfer in the watch.
 */
#include "http/connection_probe.h"

#include <cstdint>

#include "platform/platform.h"

namespace anmelden {

std::optional<long long> BytesAcknowledgedOn(CURL* curl, const ConnectionWatch& watch) {
  long local_port = 0;
  long peer_port = 0;
  if (curl_easy_getinfo(curl, CURLINFO_LOCAL_PORT, &local_port) != CURLE_OK ||
      curl_easy_getinfo(curl, CURLINFO_PRIMARY_PORT, &peer_port) != CURLE_OK) {
    return std::nullopt;
  }
  int socket = watch.SocketWithPorts(static_cast<int>(local_port), static_cast<int>(peer_port));
  if (socket < 0) return std::nullopt;
  std::optional<std::uint64_t> acknowledged = BytesAcknowledged(socket);
  if (!acknowledged) return std::nullopt;
  return static_cast<long long>(*acknowledged);
}

void TellWatchOfHttp2(CURL* curl, ConnectionWatch& watch) {
  long version = 0;
  curl_socket_t socket = CURL_SOCKET_BAD;
  // The order matters: the socket is asked for only once HTTP/2 is confirmed, and a failed query
  // leaves the watch unchanged.
  if (curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &version) == CURLE_OK &&
      version == CURL_HTTP_VERSION_2_0 &&
      curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK &&
      socket != CURL_SOCKET_BAD) {
    // The platform keeps a socket in an int (on Windows a SOCKET, whose
    // significant bits the system keeps within 32).
    watch.SpokeHttp2(static_cast<int>(socket));
  }
}

}  // namespace anmelden
