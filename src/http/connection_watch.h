// The watch on the HTTP client's idle connections, and the diagnostic line
// for bytes a server sends on one.
#ifndef ANMELDEN_HTTP_CONNECTION_WATCH_H_
#define ANMELDEN_HTTP_CONNECTION_WATCH_H_

#include <string>
#include <vector>

namespace anmelden {

// Keeps track of the HTTP client's connections, so that one on which a
// server sends anything while it sits idle in the pool is not used again,
// and bytes on a plain one are reported.
class ConnectionWatch {
 public:
  void Opened(int socket, bool plain);
  void Closed(int socket);

  // The connection carried HTTP/2: the library reads what the server sends
  // on it while idle (GOAWAY, PING) itself.
  void SpokeHttp2(int socket);

  // Ends a connection that sits idle in the library's pool, so that the
  // library, which drops a connection it finds closed, opens a new one for
  // the next request.
  void End(int socket);

  // Bytes that came after the end of an answer on a connection the library
  // has already dropped; reported by the next CheckIdle.
  void AddStray(std::string bytes) { strays_.push_back(std::move(bytes)); }

  // Looks at every connection, all of which must be idle: each plain one
  // that has unread bytes gives one diagnostic line on standard error and is
  // ended, and so is, without a line, each TLS one that carries HTTP/1.1.
  void CheckIdle();

  // Only the TLS part of CheckIdle, before any request, a redirected one
  // too: the library, which peeks for a byte, takes a TLS connection with a
  // record waiting, the server's close notice among them, for a live one.
  // Plain ones it finds closed itself, and their bytes wait for CheckIdle.
  void CheckIdleTls();

  // The connection with these local and peer ports, or -1 where the client
  // has none: the one a transfer runs on, which the library names only by
  // its ports while the transfer runs.
  [[nodiscard]] int SocketWithPorts(int local_port, int peer_port) const;

  // The diagnostic line for `bytes` found on an idle connection.
  static std::string UnsolicitedLine(const std::string& date_time, const std::string& bytes,
                                     const std::string& error);

 private:
  struct Connection {
    int socket;
    bool plain;
    bool http2 = false;
  };
  // Ends the connections with bytes waiting, the plain ones too where
  // `plain_too`; HTTP/2 ones are left to the library.
  void Look(bool plain_too);

  std::vector<Connection> connections_;
  std::vector<std::string> strays_;
};

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_CONNECTION_WATCH_H_
