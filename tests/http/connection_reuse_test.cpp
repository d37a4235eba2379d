#include "http/connection_reuse.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace anmelden {
namespace {

TEST(ConnectionReuseTest, SaysKeepAliveReadsTheConnectionFieldsToken) {
  struct Case {
    std::string_view line;
    bool says;
  } cases[] = {
      {"Connection: keep-alive\r\n", true},
      {"Proxy-Connection: keep-alive\r\n", true},
      {"connection: Keep-Alive", true},
      {"PROXY-CONNECTION:KEEP-ALIVE\n", true},
      {"Connection: \t keep-alive \t\r\n", true},
      {"Connection: Upgrade, keep-alive", true},
      {"Connection: keep-alive,close", true},  // the library ends it for the close
      {"Connection: close\r\n", false},
      {"Connection: \r\n", false},
      {"Connection: keep-alives", false},
      {"Connection: keep alive", false},
      {"Connection: \"keep-alive\"", false},
      {"Keep-Alive: timeout=5, max=100", false},  // only its parameters
      {"X-Connection: keep-alive", false},
      {"Connection : keep-alive", false},  // no blank before the colon
      {"Via: 1.1 proxy (Connection: keep-alive)", false},
      {"HTTP/1.1 200 OK", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SaysKeepAlive(c.line), c.says) << c.line;
}

TEST(ConnectionReuseTest, TheLastAnswersHeaderCounts) {
  struct Case {
    const char* what;
    std::vector<std::string_view> lines;
    bool said;
  } cases[] = {
      {"nothing read", {}, false},
      {"tinyproxy's relayed answer",
       {"HTTP/1.1 200 OK\r\n", "Content-Length: 3\r\n", "\r\n"},
       false},
      {"a proxy that says it keeps",
       {"HTTP/1.1 200 OK\r\n", "Connection: keep-alive\r\n", "Content-Length: 3\r\n", "\r\n"},
       true},
      {"an interim answer's keep-alive is not the final one's",
       {"HTTP/1.1 100 Continue\r\n", "Connection: keep-alive\r\n", "\r\n", "HTTP/1.1 200 OK\r\n",
        "Content-Length: 0\r\n", "\r\n"},
       false},
      {"the final answer after an interim one",
       {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 200 OK\r\n",
        "Proxy-Connection: keep-alive\r\n", "\r\n"},
       true},
      {"the field on the status line is no field", {"Connection: keep-alive\r\n", "\r\n"}, false},
  };
  for (const Case& c : cases) {
    KeepAliveReader reader;
    for (std::string_view line : c.lines) reader.OnHeaderLine(line);
    EXPECT_EQ(reader.said(), c.said) << c.what;
  }
}

TEST(ConnectionReuseTest, OnlyAnHttpProxyMustSayItKeepsTheConnection) {
  struct Case {
    Hop hop;
    FinalHeader header;
    bool keeps;
  } cases[] = {
      {Hop::kHttpProxy, FinalHeader::kWithKeepAlive, true},
      {Hop::kHttpProxy, FinalHeader::kWithoutKeepAlive, false},  // tinyproxy
      {Hop::kHttpProxy, FinalHeader::kNotComplete, false},       // the answer broke off
      // By the library's rule: the server's, or the tunnel's far end.
      {Hop::kDirect, FinalHeader::kWithoutKeepAlive, true},
      {Hop::kDirect, FinalHeader::kNotComplete, true},
      {Hop::kTunnel, FinalHeader::kWithoutKeepAlive, true},
      {Hop::kSocks, FinalHeader::kWithoutKeepAlive, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeepsConnection(c.hop, c.header), c.keeps)
        << static_cast<int>(c.hop) << static_cast<int>(c.header);
  }
}

}  // namespace
}  // namespace anmelden
