#include "http/route_plan.h"

#include <gtest/gtest.h>

#include "parse_url.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/proxy_url.h"

namespace anmelden {
namespace {

// The field that follows Accept-Encoding: where an HTTP proxy's credentials
// go, else the first of the entries that are not sent.
std::string FieldAfterAcceptEncoding(const std::vector<std::string>& fields) {
  auto it = std::find(fields.begin(), fields.end(), "Accept-Encoding: gzip");
  return it == fields.end() || it + 1 == fields.end() ? "(none)" : *(it + 1);
}

bool HasProxyAuthorization(const std::vector<std::string>& fields) {
  return std::any_of(fields.begin(), fields.end(), [](const std::string& field) {
    return field.starts_with("Proxy-Authorization");
  });
}

TEST(RoutePlanTest, EachHopSendsItsOwnRequestLineFieldsAndTarget) {
  const std::string agent = "User-Agent: anmelden/" ANMELDEN_VERSION;
  struct Case {
    const char* name;
    const char* url;
    const char* proxy;  // a proxy variable's value; nullptr for none
    Hop hop;
    const char* library_proxy;
    const char* target;
    const char* after_accept_encoding;
    std::vector<std::string> tunnel_fields;
    const char* connect_to;
    std::optional<ProxyLogin> socks_login;
    HttpVersion version;
    bool tls_on_connection;
  } cases[] = {
      {"direct http",
       "http://registration.test:8080/adduser.php?a=b",
       nullptr,
       Hop::kDirect,
       "",
       "/adduser.php?a=b",
       "Accept:",
       {},
       "",
       std::nullopt,
       HttpVersion::kHttp11,
       false},
      {"direct https",
       "https://registration.test/adduser.php",
       nullptr,
       Hop::kDirect,
       "",
       "/adduser.php",
       "Accept:",
       {},
       "",
       std::nullopt,
       HttpVersion::kHttp2OverTls,
       true},
      {"http through an HTTP proxy without credentials",
       "http://registration.test:8080/adduser.php?a=b",
       "http://proxy.test:3128",
       Hop::kHttpProxy,
       "http://proxy.test:3128",
       "http://registration.test:8080/adduser.php?a=b",
       "Accept:",
       {},
       "",
       std::nullopt,
       HttpVersion::kHttp11,
       false},
      {"http through an HTTP proxy with credentials",
       "http://registration.test/adduser.php",
       "http://user:secret@proxy.test:3128",
       Hop::kHttpProxy,
       "http://proxy.test:3128",
       "http://registration.test/adduser.php",
       "Proxy-Authorization: Basic dXNlcjpzZWNyZXQ=",
       {},
       "",
       std::nullopt,
       HttpVersion::kHttp11,
       false},
      {"http through an https proxy",
       "http://registration.test/adduser.php",
       "https://proxy.test",
       Hop::kHttpProxy,
       "https://proxy.test:443",
       "http://registration.test/adduser.php",
       "Accept:",
       {},
       "",
       std::nullopt,
       HttpVersion::kHttp11,
       true},
      {"https through an HTTP proxy with credentials: a tunnel",
       "https://registration.test/adduser.php",
       "http://user:secret@proxy.test:3128",
       Hop::kTunnel,
       "http://proxy.test:3128",
       "/adduser.php",
       "Accept:",
       {"Proxy-Authorization: Basic dXNlcjpzZWNyZXQ=", agent, "Proxy-Connection:"},
       "::registration.test:443",
       std::nullopt,
       HttpVersion::kHttp2OverTls,
       true},
      {"https through an HTTP proxy without credentials",
       "https://registration.test:8443/",
       "http://proxy.test:3128",
       Hop::kTunnel,
       "http://proxy.test:3128",
       "/",
       "Accept:",
       {agent, "Proxy-Connection:"},
       "::registration.test:8443",
       std::nullopt,
       HttpVersion::kHttp2OverTls,
       true},
      {"SOCKS5 without a login",
       "http://registration.test/adduser.php",
       "socks5://proxy.test",
       Hop::kSocks,
       "socks5h://proxy.test:1080",
       "/adduser.php",
       "Accept:",
       {},
       "::registration.test:80",
       std::nullopt,
       HttpVersion::kHttp11,
       false},
      {"SOCKS5 with a login",
       "https://registration.test/adduser.php",
       "socks5://user:secret@proxy.test:1080",
       Hop::kSocks,
       "socks5h://proxy.test:1080",
       "/adduser.php",
       "Accept:",
       {},
       "::registration.test:443",
       ProxyLogin{"user", "secret"},
       HttpVersion::kHttp2OverTls,
       true},
      {"an IPv6 host in brackets in the connect-to entry",
       "https://[::1]:8443/adduser.php",
       "http://proxy.test:3128",
       Hop::kTunnel,
       "http://proxy.test:3128",
       "/adduser.php",
       "Accept:",
       {agent, "Proxy-Connection:"},
       "::[::1]:8443",
       std::nullopt,
       HttpVersion::kHttp2OverTls,
       true},
      {"a short IPv4 address kept as written",
       "http://127.1:8080/adduser.php",
       "socks5://proxy.test",
       Hop::kSocks,
       "socks5h://proxy.test:1080",
       "/adduser.php",
       "Accept:",
       {},
       "::127.1:8080",
       std::nullopt,
       HttpVersion::kHttp11,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Url url = ParseUrl(c.url);
    std::optional<Proxy> proxy;
    if (c.proxy != nullptr) {
      Result<Proxy> parsed = ParseProxyUrl(c.proxy);
      ASSERT_TRUE(parsed) << parsed.failure();
      proxy = std::move(*parsed);
    }
    RoutePlan plan = PlanRoute({&url, true, "a=b", "Basic dTpw", ""}, proxy);
    EXPECT_EQ(plan.hop, c.hop);
    EXPECT_EQ(plan.library_url, url.for_library());
    EXPECT_EQ(plan.proxy, c.library_proxy);
    EXPECT_EQ(plan.target, c.target);
    EXPECT_EQ(plan.fields.front(), "Host: " + url.host_field());
    EXPECT_EQ(FieldAfterAcceptEncoding(plan.fields), c.after_accept_encoding);
    EXPECT_EQ(HasProxyAuthorization(plan.fields),
              std::string_view(c.after_accept_encoding).starts_with("Proxy-Authorization"));
    EXPECT_EQ(plan.tunnel_fields, c.tunnel_fields);
    EXPECT_EQ(plan.connect_to, c.connect_to);
    EXPECT_EQ(plan.socks_login.has_value(), c.socks_login.has_value());
    if (plan.socks_login && c.socks_login) {
      EXPECT_EQ(plan.socks_login->user, c.socks_login->user);
      EXPECT_EQ(plan.socks_login->password, c.socks_login->password);
    }
    EXPECT_EQ(plan.http_version, c.version);
    EXPECT_EQ(plan.target_tls, url.scheme() == "https");
    EXPECT_EQ(plan.tls_on_connection, c.tls_on_connection);
  }
}

}  // namespace
}  // namespace anmelden
