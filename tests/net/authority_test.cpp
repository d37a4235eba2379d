#include "net/authority.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace anmelden {
namespace {

// The same authority read by a URL's rules and by a proxy value's: where the
// two differ, and the parts both read alike.
TEST(AuthorityTest, UrlAndProxyRulesDifferOnlyWhereNamed) {
  struct Case {
    const char* text;
    // The failure's reason, else host, written host, zone, port and the user
    // information as shown, joined by "|".
    const char* url;
    const char* proxy;
  } cases[] = {
      {"u:p%40ss@Reg.Example:080", "Reg.Example|Reg.Example||080|u:***@",
       "Reg.Example|Reg.Example||080|u:***@"},
      {"Bücher.example", "xn--bcher-kva.example|Bücher.example|||",
       "Bücher.example|Bücher.example|||"},
      {"a!b:1", "invalid character in host name", "a!b|a!b||1|"},
      {"[fe80::1%25eth0]:8", "fe80::1|[fe80::1]|eth0|8|", "invalid IPv6 address"},
      {"u@:80", "|||80|u@", "missing host"},
      {"[::1]:", "::1|[::1]|||", "::1|[::1]|||"},
      {"h%41", "invalid character in host name", "invalid character in host name"},
      {"u<@h", "invalid character in user information", "invalid character in user information"},
      {"h:8x", "invalid port", "invalid port"},
      // Leading zeros do not count toward the five digits; the value does.
      {"h:0000065535", "h|h||0000065535|", "h|h||0000065535|"},
      {"h:065536", "invalid port", "invalid port"},
  };
  for (const Case& c : cases) {
    for (auto [rules, want] :
         {std::pair{kUrlAuthority, c.url}, std::pair{kProxyAuthority, c.proxy}}) {
      Result<Authority> authority = ParseAuthority(c.text, rules);
      std::string got = authority ? authority->host + "|" + authority->written_host + "|" +
                                        authority->zone + "|" + authority->port + "|" +
                                        authority->shown_user_info
                                  : authority.failure();
      EXPECT_EQ(got, want) << c.text << (rules.name_to_ascii ? " as a URL" : " as a proxy");
    }
  }
}

}  // namespace
}  // namespace anmelden
