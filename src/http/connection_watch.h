// The watch on the HTTP client's idle connections, and the diagnostic line
// for bytes a server sends on one.
#ifndef ANMELDEN_HTTP_CONNECTION_WATCH_H_
#define ANMELDEN_HTTP_CONNECTION_WATCH_H_

#include <string>
#include <vector>

namespace anmelden {

// Keeps track of the HTTP client's plain connections, so that bytes a
// server sends on one while it sits idle in the pool are reported, and the
// connection is not used again.
class ConnectionWatch {
 public:
  void Opened(int socket, bool plain);
  void Closed(int socket);

  // Ends a connection that sits idle in the library's pool, so that the
  // library, which drops a connection it finds closed, opens a new one for
  // the next request.
  void End(int socket);

  // Bytes that came after the end of an answer on a connection the library
  // has already dropped; reported by the next CheckIdle.
  void AddStray(std::string bytes) { strays_.push_back(std::move(bytes)); }

  // Looks at every connection, all of which must be idle: each that has
  // unread bytes gives one diagnostic line on standard error and is ended.
  void CheckIdle();

  // The diagnostic line for `bytes` found on an idle connection.
  static std::string UnsolicitedLine(const std::string& date_time, const std::string& bytes,
                                     const std::string& error);

 private:
  struct Connection {
    int socket;
    bool plain;
  };
  std::vector<Connection> connections_;
  std::vector<std::string> strays_;
};

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_CONNECTION_WATCH_H_
