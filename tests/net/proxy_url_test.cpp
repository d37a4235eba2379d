#include "net/proxy_url.h"

#include <gtest/gtest.h>

namespace anmelden {
namespace {

struct ParseCase {
  const char* value;
  ProxyKind kind;
  const char* host;
  int port;
  bool has_user_info;
  const char* user;
  const char* password;
  const char* display;
  const char* for_library;
};

TEST(ProxyUrlTest, Parses) {
  using enum ProxyKind;
  const ParseCase cases[] = {
      {"http://proxy.corp:3128", kHttp, "proxy.corp", 3128, false, "", "", "http://proxy.corp:3128",
       "http://proxy.corp:3128"},
      // No scheme, or one the proxy choice does not know: read as http://value.
      {"proxy.corp:3128", kHttp, "proxy.corp", 3128, false, "", "", "http://proxy.corp:3128",
       "http://proxy.corp:3128"},
      {"10.0.0.1:3128", kHttp, "10.0.0.1", 3128, false, "", "", "http://10.0.0.1:3128",
       "http://10.0.0.1:3128"},
      {"ftp://proxy.corp", kHttp, "ftp", 80, false, "", "", "http://ftp", "http://ftp:80"},
      {"user:pw@proxy.corp", kHttp, "proxy.corp", 80, true, "user", "pw",
       "http://user:***@proxy.corp", "http://proxy.corp:80"},
      // Default ports by kind; the scheme in any case; the host as written.
      {"HTTPS://Proxy.Corp", kHttps, "Proxy.Corp", 443, false, "", "", "https://Proxy.Corp",
       "https://Proxy.Corp:443"},
      {"socks5://u:p@127.0.0.1", kSocks5, "127.0.0.1", 1080, true, "u", "p",
       "socks5://u:***@127.0.0.1", "socks5h://127.0.0.1:1080"},
      {"[::1]:3128", kHttp, "::1", 3128, false, "", "", "http://[::1]:3128", "http://[::1]:3128"},
      {"http://proxy:", kHttp, "proxy", 80, false, "", "", "http://proxy", "http://proxy:80"},
      {"http://proxy:8080/path?q=1#f", kHttp, "proxy", 8080, false, "", "", "http://proxy:8080",
       "http://proxy:8080"},
      // User information: percent-decoded, split at the first colon, up to the last "@".
      {"http://u%40x:p%3Aw%25@proxy:8080", kHttp, "proxy", 8080, true, "u@x", "p:w%",
       "http://u%40x:***@proxy:8080", "http://proxy:8080"},
      {"http://us:er:pa@ss@proxy", kHttp, "proxy", 80, true, "us", "er:pa@ss",
       "http://us:***@proxy", "http://proxy:80"},
      {"http://user@proxy", kHttp, "proxy", 80, true, "user", "", "http://user@proxy",
       "http://proxy:80"},
      {"http://user:@proxy", kHttp, "proxy", 80, true, "user", "", "http://user:***@proxy",
       "http://proxy:80"},
      {"http://@proxy", kHttp, "proxy", 80, true, "", "", "http://@proxy", "http://proxy:80"},
      {"http://pro/xy@host", kHttp, "pro", 80, false, "", "", "http://pro", "http://pro:80"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.value);
    std::optional<Proxy> proxy = ParseProxyUrl(c.value);
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->kind, c.kind);
    EXPECT_EQ(proxy->host, c.host);
    EXPECT_EQ(proxy->port, c.port);
    EXPECT_EQ(proxy->has_user_info, c.has_user_info);
    EXPECT_EQ(proxy->user, c.user);
    EXPECT_EQ(proxy->password, c.password);
    EXPECT_EQ(proxy->display, c.display);
    EXPECT_EQ(proxy->for_library, c.for_library);
  }
}

TEST(ProxyUrlTest, RefusesWhatDoesNotParse) {
  const char* values[] = {
      "",
      "http://",
      "http://:8080",
      "http:proxy:3128",
      "http://proxy:99999",
      "http://proxy:80a",
      "http://proxy:8080:1",
      "http://pro xy",
      "http://proxy\r\nX: y",
      "http://pr%41xy",
      "http://[::1",
      "http://[::1]x",
      "http://[example.com]",
      "http://[1.2.3.4]",
      "http://u%zz@proxy",
      "http://u%4@proxy",
      "http://u^@proxy",
      "socks5://u:p@",
  };
  for (const char* value : values) EXPECT_FALSE(ParseProxyUrl(value)) << value;
}

}  // namespace
}  // namespace anmelden
