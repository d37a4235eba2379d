/*
 * Keeps a list of open sockets with their flags and ends idle connections that have bytes waiting.
 * Opened adds an entry, SpokeHttp2 marks it so that Look passes it by, and Closed or End removes
 * it. CheckIdle writes out the stored strays before it looks at plain and TLS connections;
 * CheckIdleTls leaves the strays and the plain ones alone.
 */
#include "http/connection_watch.h"

#include <algorithm>

#include "platform/platform.h"
#include "quote.h"

namespace anmelden {
namespace {

// As much of the unsolicited bytes as the line shows.
constexpr std::size_t kShownBytes = 4096;

}  // namespace

void ConnectionWatch::Opened(int socket, bool plain) { connections_.push_back({socket, plain}); }

void ConnectionWatch::SpokeHttp2(int socket) {
  for (Connection& c : connections_) {
    if (c.socket == socket) c.http2 = true;
  }
}

void ConnectionWatch::Closed(int socket) {
  // The system may give a closed socket's number to a new connection, which a stale entry would
  // then be mistaken for.
  std::erase_if(connections_, [socket](const Connection& c) { return c.socket == socket; });
}

int ConnectionWatch::SocketWithPorts(int local_port, int peer_port) const {
  for (const Connection& connection : connections_) {
    std::optional<SocketPorts> ports = PortsOf(connection.socket);
    if (ports && ports->local == local_port && ports->peer == peer_port) return connection.socket;
  }
  return -1;
}

void ConnectionWatch::End(int socket) {
  ShutdownSocket(socket);
  Closed(socket);
}

void ConnectionWatch::CheckIdle() {
  for (const std::string& bytes : strays_) {
    WriteStandardError(UnsolicitedLine(LocalDateTime(), bytes.substr(0, kShownBytes), ""));
  }
  strays_.clear();
  Look(true);
}

void ConnectionWatch::CheckIdleTls() { Look(false); }

void ConnectionWatch::Look(bool plain_too) {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->http2 || (it->plain && !plain_too)) {
      ++it;
      continue;
    }
    PendingInput input = PeekPendingInput(it->socket, kShownBytes);
    // Without bytes the connection stays listed, even where the peek gave an error.
    if (input.bytes.empty()) {
      ++it;
      continue;
    }
    // On a TLS connection the bytes are records, no readable answer.
    if (it->plain) WriteStandardError(UnsolicitedLine(LocalDateTime(), input.bytes, input.error));
    ShutdownSocket(it->socket);
    // The erase returns the next entry, so the loop advances only in the branches that keep one.
    it = connections_.erase(it);
  }
}

std::string ConnectionWatch::UnsolicitedLine(const std::string& date_time, const std::string& bytes,
                                             const std::string& error) {
  return date_time + " Unsolicited response received on idle HTTP channel starting with " +
         Quote(bytes) + "; err=" + (error.empty() ? "<nil>" : error) + "\n";
}

}  // namespace anmelden
