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

void ConnectionWatch::Closed(int socket) {
  std::erase_if(connections_, [socket](const Connection& c) { return c.socket == socket; });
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
  for (auto it = connections_.begin(); it != connections_.end();) {
    // Bytes on a TLS connection are records the TLS layer handles itself
    // (session tickets, alerts); only plain ones can be a stray answer.
    if (!it->plain) {
      ++it;
      continue;
    }
    PendingInput input = PeekPendingInput(it->socket, kShownBytes);
    if (input.bytes.empty()) {
      ++it;
      continue;
    }
    WriteStandardError(UnsolicitedLine(LocalDateTime(), input.bytes, input.error));
    ShutdownSocket(it->socket);
    it = connections_.erase(it);
  }
}

std::string ConnectionWatch::UnsolicitedLine(const std::string& date_time, const std::string& bytes,
                                             const std::string& error) {
  return date_time + " Unsolicited response received on idle HTTP channel starting with " +
         Quote(bytes) + "; err=" + (error.empty() ? "<nil>" : error) + "\n";
}

}  // namespace anmelden
