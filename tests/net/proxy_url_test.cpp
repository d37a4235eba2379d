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
      {"http://proxy:03128", kHttp, "proxy", 3128, false, "", "", "http://proxy:03128",
       "http://proxy:3128"},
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
    Result<Proxy> proxy = ParseProxyUrl(c.value);
    ASSERT_TRUE(proxy) << proxy.failure();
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
  const struct {
    const char* value;
    const char* reason;
  } cases[] = {
      {"", "missing host"},
      {"http://", "missing host"},
      {"http://:8080", "missing host"},
      {"http:proxy:3128", "missing \"//\" after the scheme"},
      {"http:/127.0.0.1:3128", "missing \"//\" after the scheme"},
      {"socks5:/proxy", "missing \"//\" after the scheme"},
      {"http://proxy:99999", "invalid port"},
      {"http://proxy:80a", "invalid port"},
      {"http://127.0.0.1:3128x", "invalid port"},
      {"http://127.0.0.1:3128 ", "invalid port"},
      {"127.0.0.1:3128 ", "invalid port"},
      {"http://proxy:8080:1", "invalid port"},
      {"http://pro xy", "invalid character in host name"},
      {" http://proxy", "invalid character in host name"},
      {"http://proxy\r\nX: y", "invalid control character"},
      {"http://pr%41xy", "invalid character in host name"},
      {"http://[::1", "invalid IPv6 address"},
      {"http://[::1:3128", "invalid IPv6 address"},
      {"http://[::1]x", "invalid port"},
      {"http://[example.com]", "invalid IPv6 address"},
      {"http://[1.2.3.4]", "invalid IPv6 address"},
      {"http://u%zz@proxy", "invalid percent escape in user information"},
      {"http://u%4@proxy", "invalid percent escape in user information"},
      {"http://u^@proxy", "invalid character in user information"},
      {"socks5://u:p@", "missing host"},
  };
  for (const auto& c : cases) {
    Result<Proxy> proxy = ParseProxyUrl(c.value);
    ASSERT_FALSE(proxy) << c.value;
    EXPECT_EQ(proxy.failure(), c.reason) << c.value;
  }
}

}  // namespace
}  // namespace anmelden
