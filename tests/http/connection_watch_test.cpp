// The idle-connection watch: which connections with bytes waiting it ends,
// and the diagnostic line it writes for a plain one.
#include "http/connection_watch.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace anmelden {
namespace {

TEST(ConnectionWatchTest, DiagnosticLineQuotesTheBytesAndNamesTheError) {
  EXPECT_EQ(ConnectionWatch::UnsolicitedLine("2026/12/16 09:05:01", "HTTP/1.1 408 x\r\n\x01", ""),
            "2026/12/16 09:05:01 Unsolicited response received on idle HTTP channel starting "
            "with \"HTTP/1.1 408 x\\r\\n\\x01\"; err=<nil>\n");
  EXPECT_EQ(
      ConnectionWatch::UnsolicitedLine("2026/01/02 03:04:05", "x", "connection reset by peer"),
      "2026/01/02 03:04:05 Unsolicited response received on idle HTTP channel starting "
      "with \"x\"; err=connection reset by peer\n");
}

#if defined(__linux__)
// Both ends of a connection: the client's, which the watch looks at, and the
// server's, which sends; closed at the end of the scope.
class SocketPair {
 public:
  SocketPair() {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~SocketPair() {
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;
  int client() const { return fds_[0]; }
  int server() const { return fds_[1]; }
  // Whether the client's end was shut down: the server then reads the end.
  bool Ended() const {
    char byte;
    return ::recv(server(), &byte, 1, MSG_DONTWAIT) == 0;
  }

 private:
  int fds_[2];
};
#endif

TEST(ConnectionWatchTest, EndsAnIdleConnectionWithBytesWaitingUnlessTheLibraryReadsThem) {
#if !defined(__linux__)
  GTEST_SKIP() << "a socketpair stands in for the connection";
#else
  // A TLS close notice, as a server sends it before it closes.
  const std::string close_notify("\x15\x03\x03\x00\x02\x01\x00", 7);
  struct Case {
    const char* name;
    bool plain;
    bool http2;
    std::string sent;
    bool only_tls;  // CheckIdleTls, as before a redirected request, not CheckIdle
    bool ended;
    bool line;  // the diagnostic line on standard error
  };
  const Case cases[] = {
      {"TLS with HTTP/1.1, a close notice", false, false, close_notify, false, true, false},
      {"the same before a redirected request", false, false, close_notify, true, true, false},
      {"TLS with HTTP/1.1, nothing", false, false, "", false, false, false},
      {"TLS with HTTP/2, a GOAWAY", false, true, std::string("\0\0\x08\x07", 4), false, false,
       false},
      {"plain, a stray answer", true, false, "HTTP/1.1 408 x\r\n", false, true, true},
      {"plain before a redirected request", true, false, "HTTP/1.1 408 x\r\n", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketPair pair;
    ASSERT_GE(pair.client(), 0);
    ConnectionWatch watch;
    watch.Opened(pair.client(), c.plain);
    if (c.http2) watch.SpokeHttp2(pair.client());
    ASSERT_EQ(::send(pair.server(), c.sent.data(), c.sent.size(), 0),
              static_cast<ssize_t>(c.sent.size()));
    testing::internal::CaptureStderr();
    if (c.only_tls) {
      watch.CheckIdleTls();
    } else {
      watch.CheckIdle();
    }
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(pair.Ended(), c.ended);
    if (c.line) {
      EXPECT_NE(written.find(" Unsolicited response received on idle HTTP channel starting with "),
                std::string::npos)
          << written;
    } else {
      EXPECT_EQ(written, "");
    }
  }
#endif
}

}  // namespace
}  // namespace anmelden
