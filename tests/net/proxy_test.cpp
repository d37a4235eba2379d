#include "net/proxy.h"

#include <gtest/gtest.h>

#include <string>

#include "net/no_proxy.h"
#include "parse_url.h"

namespace anmelden {
namespace {

constexpr char kRefused[] = "refused";

struct Target {
  const char* scheme;
  const char* host;
  int port;
};

constexpr Target kHttpTarget{"http", "registration.test", 80};
constexpr Target kHttpsTarget{"https", "registration.test", 443};

struct ChoiceCase {
  const char* name;
  ProxyEnvironment environment;
  Target target;
  // "" for a direct connection, kRefused for the CGI refusal, "refused: "
  // and the cause for another refusal, else the chosen proxy's display form.
  const char* want;
};

std::string Outcome(const Result<std::optional<Proxy>>& choice) {
  if (!choice) {
    if (choice.failure() == kCgiProxyRefusal) return kRefused;
    return "refused: " + choice.failure();
  }
  return *choice ? (*choice)->display : "";
}

TEST(ProxyTest, Choice) {
  const ProxyEnvironment kPlain{.HTTP_PROXY = "http://plain"};
  // clang-format off
  const ChoiceCase cases[] = {
      // Which variable a target takes.
      {"http takes HTTP_PROXY", {.HTTP_PROXY = "http://upper", .http_proxy = "http://lower"},
       kHttpTarget, "http://upper"},
      {"http falls back to http_proxy", {.http_proxy = "http://lower"}, kHttpTarget,
       "http://lower"},
      {"http ignores the https variables",
       {.HTTPS_PROXY = "http://secure", .https_proxy = "http://secure"}, kHttpTarget, ""},
      {"https takes HTTPS_PROXY",
       {.HTTP_PROXY = "http://plain", .HTTPS_PROXY = "http://upper", .https_proxy = "http://lower"},
       kHttpsTarget, "http://upper"},
      {"https falls back to https_proxy",
       {.HTTP_PROXY = "http://plain", .https_proxy = "http://lower"}, kHttpsTarget, "http://lower"},
      {"https falls back to HTTP_PROXY", {.HTTP_PROXY = "http://plain", .http_proxy = "http://p"},
       kHttpsTarget, "http://plain"},
      {"https falls back to http_proxy", {.http_proxy = "http://plain"}, kHttpsTarget,
       "http://plain"},
      {"other schemes go direct", {.HTTP_PROXY = "http://plain", .HTTPS_PROXY = "http://secure"},
       {"ftp", "registration.test", 21}, ""},
      {"nothing set", {}, kHttpTarget, ""},
      // A value that does not parse is refused; the next variable is not tried.
      {"unparsable value", {.HTTP_PROXY = "http://proxy:99999", .http_proxy = "http://lower"},
       kHttpTarget, "refused: environment variable HTTP_PROXY does not parse as a proxy URL: "
       "invalid port in \"http://proxy:99999\""},
      {"unparsable HTTPS_PROXY", {.HTTP_PROXY = "http://plain", .HTTPS_PROXY = "http://[::1"},
       kHttpsTarget, "refused: environment variable HTTPS_PROXY does not parse as a proxy URL: "
       "invalid IPv6 address in \"http://[::1\""},
      {"socks5 value", {.HTTP_PROXY = "socks5://u:p@127.0.0.1:1080"}, kHttpTarget,
       "socks5://u:***@127.0.0.1:1080"},

      // CGI: only a proxy taken from HTTP_PROXY is refused, before the exemptions.
      {"cgi refuses HTTP_PROXY", {.HTTP_PROXY = "http://plain", .REQUEST_METHOD = "GET"},
       kHttpTarget, kRefused},
      {"cgi refuses HTTP_PROXY for an https fallback",
       {.HTTP_PROXY = "http://plain", .REQUEST_METHOD = "POST"}, kHttpsTarget, kRefused},
      {"cgi refuses before the localhost exemption",
       {.HTTP_PROXY = "http://plain", .REQUEST_METHOD = "GET"}, {"http", "localhost", 80},
       kRefused},
      {"cgi refuses before NO_PROXY",
       {.HTTP_PROXY = "http://plain", .NO_PROXY = "*", .REQUEST_METHOD = "GET"}, kHttpTarget,
       kRefused},
      {"cgi allows http_proxy", {.http_proxy = "http://lower", .REQUEST_METHOD = "GET"},
       kHttpTarget, "http://lower"},
      {"cgi allows HTTPS_PROXY",
       {.HTTP_PROXY = "http://plain", .HTTPS_PROXY = "http://secure", .REQUEST_METHOD = "GET"},
       kHttpsTarget, "http://secure"},
      {"cgi with an unparsable HTTP_PROXY", {.HTTP_PROXY = "http://:1", .REQUEST_METHOD = "GET"},
       kHttpTarget, "refused: environment variable HTTP_PROXY does not parse as a proxy URL: "
       "missing host in \"http://:1\""},
      {"cgi with an unparsable HTTP_PROXY for an exempt host",
       {.HTTP_PROXY = "http://:1", .REQUEST_METHOD = "GET"}, {"http", "localhost", 80}, ""},

      // Exemptions.
      {"localhost", kPlain, {"http", "localhost", 80}, ""},
      {"localhost only as written", kPlain, {"http", "LOCALHOST", 80}, "http://plain"},
      {"subdomain of localhost", kPlain, {"http", "a.localhost", 80}, "http://plain"},
      {"loopback IPv4", kPlain, {"http", "127.3.2.1", 8080}, ""},
      {"loopback IPv6", kPlain, {"http", "::1", 80}, ""},
      {"loopback IPv6 in brackets", kPlain, {"http", "[::1]", 80}, ""},
      {"loopback IPv4-mapped", kPlain, {"http", "::ffff:127.0.0.1", 80}, ""},
      {"not loopback", kPlain, {"http", "128.0.0.1", 80}, "http://plain"},
      {"short form is a name", kPlain, {"http", "127.1", 80}, "http://plain"},
      {"NO_PROXY", {.HTTP_PROXY = "http://plain", .NO_PROXY = "registration.test"}, kHttpTarget,
       ""},
      {"no_proxy", {.HTTP_PROXY = "http://plain", .no_proxy = "registration.test"}, kHttpTarget,
       ""},
      {"NO_PROXY over no_proxy",
       {.HTTP_PROXY = "http://plain", .NO_PROXY = "other.test", .no_proxy = "registration.test"},
       kHttpTarget, "http://plain"},
      {"NO_PROXY port is the effective one",
       {.HTTPS_PROXY = "http://secure", .NO_PROXY = "registration.test:443"}, kHttpsTarget, ""},
      {"NO_PROXY other port", {.HTTP_PROXY = "http://plain", .NO_PROXY = "registration.test:443"},
       kHttpTarget, "http://plain"},
  };
  // clang-format on
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Target& t = c.target;
    EXPECT_EQ(Outcome(ChooseProxy(c.environment, t.scheme, t.host, t.port)), c.want);
  }
}

// The variable the request would use names no proxy: the run ends before
// anything is sent, unless the host is exempt and goes direct anyway.
TEST(ProxyTest, AVariableThatDoesNotParseIsRefused) {
  constexpr Target kLoopback{"http", "127.0.0.1", 80};
  const struct {
    ProxyEnvironment environment;
    Target target;
    const char* want;  // as in ProxyTest.Choice
  } cases[] = {
      {{.HTTP_PROXY = "http://127.0.0.1:3128x"},
       kHttpTarget,
       "refused: environment variable HTTP_PROXY does not parse as a proxy URL: invalid port in "
       "\"http://127.0.0.1:3128x\""},
      {{.http_proxy = "http://127.0.0.1:3128 "},
       kHttpTarget,
       "refused: environment variable http_proxy does not parse as a proxy URL: invalid port in "
       "\"http://127.0.0.1:3128 \""},
      {{.HTTPS_PROXY = "http:/127.0.0.1:3128"},
       kHttpsTarget,
       "refused: environment variable HTTPS_PROXY does not parse as a proxy URL: missing \"//\" "
       "after the scheme in \"http:/127.0.0.1:3128\""},
      {{.https_proxy = "http://[::1:3128"},
       kHttpsTarget,
       "refused: environment variable https_proxy does not parse as a proxy URL: invalid IPv6 "
       "address in \"http://[::1:3128\""},
      // An https target that falls back to the http value names that variable.
      {{.http_proxy = "http://p\x01"},
       kHttpsTarget,
       "refused: environment variable http_proxy does not parse as a proxy URL: invalid control "
       "character in \"http://p\\x01\""},
      // The user information is hidden, a password above all.
      {{.HTTP_PROXY = "http://pu:geheim@127.0.0.1:31x"},
       kHttpTarget,
       "refused: environment variable HTTP_PROXY does not parse as a proxy URL: invalid port in "
       "\"http:***@127.0.0.1:31x\""},
      {{.HTTP_PROXY = "pu:ge/heim@127.0.0.1:3128"},
       kHttpTarget,
       "refused: environment variable HTTP_PROXY does not parse as a proxy URL: invalid port in "
       "\"pu:***@127.0.0.1:3128\""},
      // A variable the request does not use is not read.
      {{.HTTP_PROXY = "http://[::1", .HTTPS_PROXY = "http://secure"},
       kHttpsTarget,
       "http://secure"},
      {{.HTTP_PROXY = "http://plain", .HTTPS_PROXY = "http://[::1"}, kHttpTarget, "http://plain"},
      // An exempt host goes direct.
      {{.HTTP_PROXY = "http://127.0.0.1:3128x"}, kLoopback, ""},
      {{.HTTP_PROXY = "http://127.0.0.1:3128x"}, {"http", "localhost", 80}, ""},
      {{.HTTP_PROXY = "http://127.0.0.1:3128x", .NO_PROXY = "*"}, kHttpTarget, ""},
  };
  for (const auto& c : cases) {
    const Target& t = c.target;
    EXPECT_EQ(Outcome(ChooseProxy(c.environment, t.scheme, t.host, t.port)), c.want) << t.host;
  }
}

TEST(ProxyTest, ChoiceCarriesTheParsedProxy) {
  Result<std::optional<Proxy>> choice =
      ChooseProxy({.HTTPS_PROXY = "https://us%3Ar:p%40ss@[2001:db8::1]:8443"}, "https",
                  "registration.test", 443);
  ASSERT_TRUE(choice && *choice);
  const Proxy& proxy = **choice;
  EXPECT_EQ(proxy.kind, ProxyKind::kHttps);
  EXPECT_EQ(proxy.host, "2001:db8::1");
  EXPECT_EQ(proxy.port, 8443);
  EXPECT_TRUE(proxy.has_user_info);
  EXPECT_EQ(proxy.user, "us:r");
  EXPECT_EQ(proxy.password, "p@ss");
  EXPECT_EQ(proxy.for_library, "https://[2001:db8::1]:8443");
  EXPECT_EQ(proxy.display.find("p%40ss"), std::string::npos);
}

// The endpoint, an absolute Location and a relative one resolved against a URL
// of that host are read alike: the host as written, nothing looked up.
TEST(ProxyTest, EndpointAndRedirectTargetsChooseAlike) {
  const ProxyEnvironment environment{.HTTP_PROXY = "http://plain", .NO_PROXY = "10.0.0.0/8"};
  struct Case {
    const char* host;
    bool proxied;
  } cases[] = {
      {"127.0.0.1", false}, {"127.1", true},     {"0x7f000001", true},  {"2130706433", true},
      {"[::1]", false},     {"[0:0::1]", false}, {"[::1%25lo]", false}, {"localhost", false},
      {"LOCALHOST", true},  {"10.1.2.3", false}, {"10.1", true},        {"Reg.Example", true},
  };
  Url elsewhere = ParseUrl("http://elsewhere.test/a");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    std::string text = std::string("http://") + c.host + ":8080/adduser.php";
    Url endpoint = ParseUrl(text);
    Result<Url> absolute = elsewhere.Resolve(text);
    ASSERT_EQ(FailureOf(absolute), "");
    Result<Url> relative = endpoint.Resolve("/weiter");
    ASSERT_EQ(FailureOf(relative), "");
    for (const Url* url : {&endpoint, &*absolute, &*relative}) {
      Result<std::optional<Proxy>> choice =
          ChooseProxy(environment, url->scheme(), url->written_host(), url->port());
      ASSERT_TRUE(choice);
      EXPECT_EQ(choice->has_value(), c.proxied) << url->text();
      EXPECT_EQ(url->host_field(), endpoint.host_field()) << url->text();
    }
  }
}

struct NoProxyCase {
  const char* list;
  const char* host;
  int port;
  bool listed;
};

TEST(ProxyTest, NoProxyMatching) {
  const NoProxyCase cases[] = {
      {"", "example.com", 80, false},
      {"*", "example.com", 80, true},
      {"*", "10.1.2.3", 80, true},
      {" other.test , * ", "example.com", 80, true},
      // A name: itself and its subdomains, whole labels only, in any case.
      {"example.com", "example.com", 80, true},
      {"example.com", "www.example.com", 443, true},
      {"example.com", "a.b.example.com", 80, true},
      {"example.com", "WWW.Example.COM", 80, true},
      {"  EXAMPLE.com\t,other.test", "www.example.com", 80, true},
      {"example.com", "notexample.com", 80, false},
      {"example.com", "example.com.evil.test", 80, false},
      {"www.example.com", "example.com", 80, false},
      // Subdomains only.
      {".example.com", "example.com", 80, false},
      {".example.com", "a.example.com", 80, true},
      {"*.example.com", "example.com", 80, false},
      {"*.example.com", "a.b.example.com", 80, true},
      // A port.
      {"example.com:8080", "example.com", 8080, true},
      {"example.com:8080", "www.example.com", 8080, true},
      {"example.com:8080", "example.com", 80, false},
      {".example.com:8080", "a.example.com", 8080, true},
      {"example.com:", "example.com", 80, true},
      {"example.com:http", "example.com", 80, false},
      {"example.com:70000", "example.com", 4464, false},  // not wrapped to 16 bits
      {":80", "example.com", 80, false},
      // Addresses and ranges, for hosts written as addresses only.
      {"192.168.1.1", "192.168.1.1", 80, true},
      {"192.168.1.1", "192.168.1.2", 80, false},
      {"192.168.1.1:8080", "192.168.1.1", 8080, true},
      {"192.168.1.1:8080", "192.168.1.1", 80, false},
      {"10.0.0.0/8", "10.200.3.4", 80, true},
      {"10.0.0.0/8", "11.0.0.1", 80, false},
      {"10.0.0.0/8", "10.example.com", 80, false},
      {"2001:db8::1", "2001:db8::1", 80, true},
      {"2001:db8::1", "[2001:db8::1]", 80, true},
      {"2001:DB8::1", "2001:db8:0:0:0:0:0:1", 80, true},
      {"[2001:db8::1]", "2001:db8::1", 80, true},
      {"[2001:db8::1]:443", "2001:db8::1", 443, true},
      {"[2001:db8::1]:443", "2001:db8::1", 80, false},
      {"2001:db8::/32", "2001:db8:ffff::1", 80, true},
      {"2001:db8::/32", "2001:db9::1", 80, false},
      {"::ffff:10.0.0.1", "10.0.0.1", 80, true},
      // Names never match addresses, nor addresses names: nothing is looked up.
      {"2.3.4", "1.2.3.4", 80, false},
      {"10.0.0.1", "10.0.0.1.example.com", 80, false},
      {"localhost", "127.0.0.1", 80, false},
      // Malformed entries match nothing and spoil nothing else.
      {" , ,,", "example.com", 80, false},
      {"10.0.0.0/33,example.com", "example.com", 80, true},
  };
  for (const NoProxyCase& c : cases) {
    EXPECT_EQ(ListedInNoProxy(c.list, c.host, c.port), c.listed)
        << "list \"" << c.list << "\" host " << c.host << " port " << c.port;
  }
}

}  // namespace
}  // namespace anmelden
