#include "net/url.h"

#include <gtest/gtest.h>

#include "parse_url.h"

namespace anmelden {
namespace {

TEST(UrlTest, TakesTheEndpointApart) {
  struct Case {
    std::string_view text;
    std::string_view host_field, hostname;
    int port;
    std::string_view target, for_library;
  } cases[] = {
      {"http://reg.example/adduser.php?domain=Anmeldung&used_table=kunden", "reg.example",
       "reg.example", 80, "/adduser.php?domain=Anmeldung&used_table=kunden",
       "http://reg.example/adduser.php?domain=Anmeldung&used_table=kunden"},
      {"http://h:8080/a", "h:8080", "h", 8080, "/a", "http://h:8080/a"},
      {"http://h:80/a", "h:80", "h", 80, "/a", "http://h:80/a"},
      // Leading zeros: the Host field as written, the library given the number.
      {"http://h:080/a", "h:080", "h", 80, "/a", "http://h:80/a"},
      {"http://h:028837/a", "h:028837", "h", 28837, "/a", "http://h:28837/a"},
      {"http://h:0000000000000/a", "h:0000000000000", "h", 0, "/a", "http://h:0/a"},
      {"http://h:/a", "h", "h", 80, "/a", "http://h/a"},
      {"https://h", "h", "h", 443, "/", "https://h/"},
      {"HTTP://Reg.Example/A", "Reg.Example", "Reg.Example", 80, "/A", "http://Reg.Example/A"},
      {"http://h?", "h", "h", 80, "/?", "http://h/?"},
      {"http://[::1]:9/x", "[::1]:9", "::1", 9, "/x", "http://[::1]:9/x"},
      {"http://[fe80::1%25eth0]/x", "[fe80::1]", "fe80::1", 80, "/x", "http://[fe80::1%25eth0]/x"},
      {"http://Bücher.example/x", "xn--bcher-kva.example", "xn--bcher-kva.example", 80, "/x",
       "http://xn--bcher-kva.example/x"},
      // The host as written, also where it spells an address in short.
      {"http://127.1:8/x", "127.1:8", "127.1", 8, "/x", "http://127.1:8/x"},
      // The path and query exactly as written.
      {"http://u:p%40ss@h/a/../b/ü?x=%zz#f", "h", "h", 80, "/a/../b/ü?x=%zz",
       "http://h/a/../b/ü?x=%zz"},
  };
  for (const Case& c : cases) {
    Url url = ParseUrl(c.text);
    EXPECT_EQ(url.text(), c.text);
    EXPECT_EQ(url.host_field(), c.host_field) << c.text;
    EXPECT_EQ(url.hostname(), c.hostname) << c.text;
    EXPECT_EQ(url.port(), c.port) << c.text;
    EXPECT_EQ(url.target(), c.target) << c.text;
    EXPECT_EQ(url.for_library(), c.for_library) << c.text;
  }
}

TEST(UrlTest, KeepsTheHostAsWritten) {
  EXPECT_EQ(ParseUrl("http://u:p@127.1:8/x").written_host(), "127.1");
  EXPECT_EQ(ParseUrl("http://0x7f000001/x").written_host(), "0x7f000001");
  EXPECT_EQ(ParseUrl("http://[::1]/x").written_host(), "[::1]");
  EXPECT_EQ(ParseUrl("http://[::1%25lo]/x").written_host(), "[::1]");
  EXPECT_EQ(ParseUrl("http://Reg.Example?q=a@b").written_host(), "Reg.Example");
  EXPECT_EQ(ParseUrl("http://Bücher.example/").written_host(), "Bücher.example");
}

TEST(UrlTest, KeepsUserInformationApart) {
  Url url = ParseUrl("http://us%20er:p%40ss@h/a#top");
  EXPECT_TRUE(url.has_user_info());
  EXPECT_EQ(url.user(), "us er");
  EXPECT_EQ(url.password(), "p@ss");
  EXPECT_EQ(url.without_user_info(), "http://h/a");
  EXPECT_EQ(url.display(), "http://us%20er:***@h/a#top");
  EXPECT_FALSE(ParseUrl("http://h/").has_user_info());
  // The last "@" of the authority ends the user information.
  Url at = ParseUrl("http://u:se@cret@h/x@y");
  EXPECT_EQ(at.password(), "se@cret");
  EXPECT_EQ(at.hostname(), "h");
  EXPECT_EQ(at.target(), "/x@y");
}

// What a report shows of a URL: a parsed one with its password as ***; one
// that does not parse hidden from after its scheme up to its last "@". Neither
// the text shown nor the parser's reason ever holds the password.
TEST(UrlTest, ShowsNoPasswordHoweverTheUrlIsSpelled) {
  struct Case {
    std::string_view text;
    bool parses;
    std::string_view shown;
  } cases[] = {
      {"http://user:secret@h/a?x=1", true, "http://user:***@h/a?x=1"},
      {"http://user@h/a", true, "http://user@h/a"},
      {"http://:secret@h", true, "http://:***@h"},
      {"http://u:secret:q@w@h/x@y", true, "http://u:***@h/x@y"},
      {"http://u:s%65cret@h/", true, "http://u:***@h/"},
      {"http://h/a?mail=a@b:c", true, "http://h/a?mail=a@b:c"},
      {"ftp:/user:secret@h/", true, "ftp:***@h/"},
      {"ftp://user:secret@h/", true, "ftp:***@h/"},
      {"tp:///user:secret@h/", true, "tp:***@h/"},
      {"mailto:user:secret@h", true, "mailto:***@h"},
      // No "//" and host after an http scheme.
      {"http:/user:secret@h/x", false, "http:***@h/x"},
      {"http:///user:secret@h/x", false, "http:***@h/x"},
      {"http:user:secret@h/x", false, "http:***@h/x"},
      {"HTTPS:/user:secret@h/x", false, "HTTPS:***@h/x"},
      {"http:\\\\user:secret@h/x", false, "http:***@h/x"},
      // A password holding "/", "?" or "#" ends the authority early.
      {"http://user:se/cret@h/x", false, "http:***@h/x"},
      {"http://user:se?cret@h/x", false, "http:***@h/x"},
      {"http://user:se#cret@h/x", false, "http:***@h/x"},
      {"http://user:secret@[::1/x", false, "http:***@[::1/x"},
      {"http://user:sec ret@h/x", false, "http:***@h/x"},
      {"http://user:secret%zz@h/x", false, "http:***@h/x"},
      {"http://user:sec\"ret@h/x", false, "http:***@h/x"},
      {"//user:secret@h/x", false, "***@h/x"},
      {"user:secret@h/x", true, "user:***@h/x"},
      {"us er:secret@h/x", false, "***@h/x"},
      {"no scheme here", false, "no scheme here"},
  };
  for (const Case& c : cases) {
    Result<Url> url = Url::Parse(c.text);
    std::string error = FailureOf(url);
    EXPECT_EQ(error.empty(), c.parses) << c.text << ": " << error;
    std::string shown = error.empty() ? url->display() : HideUserInfo(c.text);
    EXPECT_EQ(shown, c.shown) << c.text;
    EXPECT_EQ(error.find("cret"), std::string::npos) << c.text << ": " << error;
  }
}

TEST(UrlTest, ReportsWhatDoesNotParse) {
  struct Case {
    std::string_view text, error;
  } cases[] = {
      {"", "empty URL"},
      {"reg.example/adduser.php", "missing protocol scheme"},
      {"http:/h/x", "missing \"//\" and host after the scheme"},
      {"https:h", "missing \"//\" and host after the scheme"},
      {"http://", "missing host"},
      {"http:///h/x", "missing host"},
      {"http://u@:80/", "missing host"},
      {"http://h:99999/", "invalid port"},
      {"http://h:8x/", "invalid port"},
      {"http://h]/", "invalid character in host name"},
      {"http://a!b/", "invalid character in host name"},
      {"http://h%41/", "invalid character in host name"},
      {"http://[::1/", "invalid IPv6 address"},
      {"http://[127.0.0.1]/", "invalid IPv6 address"},
      {"http://[::1]x/", "invalid port"},
      {"http://u<@h/", "invalid character in user information"},
      {"http://u:%4@h/", "invalid percent escape in user information"},
      {"http://h/a b", "invalid blank in URL (write it as %20)"},
      {"http://h/a\r\nX: y", "invalid control character in URL"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureOf(Url::Parse(c.text)), c.error) << c.text;
  }
}

TEST(UrlTest, ResolvesReferences) {
  // RFC 3986 §5.4, and the reference's blanks and bytes outside ASCII escaped.
  Url base = ParseUrl("http://a/b/c/d;p?q");
  struct Case {
    std::string_view reference, resolved;
  } cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"./g/.", "http://a/b/c/g/"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"https://s.example/a/./b/../c", "https://s.example/a/c"},
      {"/a b?c d#e f", "http://a/a%20b?c%20d#e%20f"},
      {"/ü", "http://a/%C3%BC"},
      {"//127.1:8/x", "http://127.1:8/x"},
  };
  for (const Case& c : cases) {
    Result<Url> url = base.Resolve(c.reference);
    ASSERT_EQ(FailureOf(url), "") << c.reference;
    EXPECT_EQ(url->text(), c.resolved) << c.reference;
  }
}

TEST(UrlTest, ResolvedUrlsKeepTheHostAsWrittenAndHideThePassword) {
  Url base = ParseUrl("http://kunde:secret@127.1:8/dir/a");
  Result<Url> relative = base.Resolve("b");
  ASSERT_EQ(FailureOf(relative), "");
  EXPECT_EQ(relative->written_host(), "127.1");
  EXPECT_EQ(relative->host_field(), "127.1:8");
  EXPECT_EQ(relative->password(), "secret");
  EXPECT_EQ(relative->display(), "http://kunde:***@127.1:8/dir/b");
  EXPECT_EQ(relative->written_display(), "b");

  Result<Url> absolute = base.Resolve("http://anna:geheim@0x7f000001/x");
  ASSERT_EQ(FailureOf(absolute), "");
  EXPECT_EQ(absolute->written_host(), "0x7f000001");
  EXPECT_EQ(absolute->written_display(), "http://anna:***@0x7f000001/x");
}

TEST(UrlTest, RefusesLocationsWithoutAHost) {
  Url base = ParseUrl("http://h/a");
  for (std::string_view reference :
       {"http:/u:secret@h/x", "http:u:secret@h/x", "https:///u:secret@h/x", "//", "x y:secret@h",
        "/a\x01", "http://u:se/cret@h/"}) {
    std::string error = FailureOf(base.Resolve(reference));
    EXPECT_NE(error, "") << reference;
    EXPECT_EQ(error.find("cret"), std::string::npos) << reference << ": " << error;
  }
}

}  // namespace
}  // namespace anmelden
