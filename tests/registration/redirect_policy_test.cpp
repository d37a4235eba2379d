#include "registration/redirect_policy.h"

#include <gtest/gtest.h>

#include "parse_url.h"

namespace anmelden {
namespace {

TEST(RedirectTest, SameHostOrSubdomainOnTheSamePort) {
  struct Case {
    std::string_view from, to;
    bool keeps;
  } cases[] = {
      {"http://h/a", "http://h/b", true},
      {"http://h/a", "http://h:80/b", true},
      {"http://h/a", "https://h/b", false},
      {"https://h/a", "https://h:443/b", true},
      {"http://h/a", "http://h:8080/b", false},
      {"http://example.com/", "http://www.example.com/", true},
      {"http://www.example.com/", "http://example.com/", false},
      {"http://example.com/", "http://badexample.com/", false},
      {"http://H/", "http://h/", false},
      {"http://127.0.0.1:5/", "http://localhost:5/", false},
      {"http://[::1]:5/", "http://[::1]:5/x", true},
      // An address has no subdomains.
      {"http://127.0.0.1/", "http://evil.127.0.0.1/", false},
      {"http://10.0.0.1/", "http://x.10.0.0.1/", false},
      {"http://127.1/", "http://evil.127.1/", false},
      {"http://0x7f000001/", "http://evil.0x7f000001/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameHostOrSubdomain(ParseUrl(c.from), ParseUrl(c.to)), c.keeps)
        << c.from << " -> " << c.to;
  }
}

TEST(RedirectTest, FirstCredentialsOnlyWhereBothPreviousAndEndpointMatch) {
  constexpr Credentials kFirst = Credentials::kFirstRequests;
  constexpr Credentials kOwn = Credentials::kTargetsOwn;
  constexpr Credentials kNone = Credentials::kNone;
  struct Case {
    std::string_view endpoint, previous, next;
    Credentials expected;
  } cases[] = {
      {"http://a/", "http://a/", "http://a/x", kFirst},
      {"http://a/", "http://b/", "http://b/x", kNone},  // b must not collect a's
      {"http://a/", "http://b/", "http://a/x", kNone},  // b was the previous host
      {"http://a/", "http://u:p@b/", "http://u:p@b/two", kOwn},
      {"http://a/", "http://a/", "http://u:p@b/", kOwn},
      {"http://a.example/", "http://a.example/", "http://www.a.example/", kFirst},
      {"http://a.example/", "http://www.a.example/", "http://www.a.example/x", kFirst},
      // Never in clear once https was used, also on the same host and port.
      {"https://a/", "https://a/", "http://a:443/", kNone},
      {"https://a/", "https://a/", "http://u:p@a:443/", kOwn},
      {"http://a:8/", "https://a:8/", "http://a:8/", kNone},
      {"https://a:8/", "http://a:8/", "http://a:8/x", kNone},
      {"http://a/", "http://a/", "https://a:80/", kFirst},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CredentialsFor(ParseUrl(c.endpoint), ParseUrl(c.previous), ParseUrl(c.next)),
              c.expected)
        << c.endpoint << " .. " << c.previous << " -> " << c.next;
  }
}

TEST(RedirectTest, RefererIsThePreviousUrlWithoutCredentialsOrFragment) {
  EXPECT_EQ(RefererFor(ParseUrl("http://u:p@h/a?x#f"), ParseUrl("http://h/b")), "http://h/a?x");
  EXPECT_EQ(RefererFor(ParseUrl("http://h/a"), ParseUrl("https://h/b")), "http://h/a");
  EXPECT_EQ(RefererFor(ParseUrl("https://h/a"), ParseUrl("http://h/b")), "");
}

}  // namespace
}  // namespace anmelden
