#include "registration/url.h"

#include <gtest/gtest.h>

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
      {"http://h:/a", "h", "h", 80, "/a", "http://h/a"},
      {"https://h", "h", "h", 443, "/", "https://h/"},
      {"http://[::1]:9/x", "[::1]:9", "::1", 9, "/x", "http://[::1]:9/x"},
      {"http://Bücher.example/x", "xn--bcher-kva.example", "xn--bcher-kva.example", 80, "/x",
       "http://xn--bcher-kva.example/x"},
      {"http://u:p%40ss@h/a/../b#f", "h", "h", 80, "/a/../b", "http://h/a/../b"},
  };
  for (const Case& c : cases) {
    std::string error;
    Url url = Url::Parse(c.text, error);
    ASSERT_EQ(error, "") << c.text;
    EXPECT_EQ(url.text(), c.text);
    EXPECT_EQ(url.host_field(), c.host_field) << c.text;
    EXPECT_EQ(url.hostname(), c.hostname) << c.text;
    EXPECT_EQ(url.port(), c.port) << c.text;
    EXPECT_EQ(url.target(), c.target) << c.text;
    EXPECT_EQ(url.for_library(), c.for_library) << c.text;
  }
}

TEST(UrlTest, KeepsTheHostAsWritten) {
  std::string error;
  EXPECT_EQ(Url::Parse("http://u:p@127.1:8/x", error).written_host(), "127.1");
  EXPECT_EQ(Url::Parse("http://[::1]/x", error).written_host(), "[::1]");
  EXPECT_EQ(Url::Parse("http://Reg.Example?q=a@b", error).written_host(), "Reg.Example");
}

TEST(UrlTest, KeepsUserInformationApart) {
  std::string error;
  Url url = Url::Parse("http://us%20er:p%40ss@h/a#top", error);
  ASSERT_EQ(error, "");
  EXPECT_TRUE(url.has_user_info());
  EXPECT_EQ(url.user(), "us er");
  EXPECT_EQ(url.password(), "p@ss");
  EXPECT_EQ(url.without_user_info(), "http://h/a#top");
  EXPECT_FALSE(Url::Parse("http://h/", error).has_user_info());
}

TEST(UrlTest, ResolvesReferences) {
  std::string error;
  Url base = Url::Parse("http://h:81/dir/adduser.php?q=1", error);
  struct Case {
    std::string_view reference, resolved;
  } cases[] = {
      {"other.php", "http://h:81/dir/other.php"},
      {"/top?x=y", "http://h:81/top?x=y"},
      {"../up", "http://h:81/up"},
      {"//elsewhere/p", "http://elsewhere/p"},
      {"https://s.example/a/./b/../c", "https://s.example/a/c"},
      {"?only", "http://h:81/dir/adduser.php?only"},
  };
  for (const Case& c : cases) {
    Url url = base.Resolve(c.reference, error);
    ASSERT_EQ(error, "") << c.reference;
    EXPECT_EQ(url.text(), c.resolved) << c.reference;
  }
}

TEST(UrlTest, ReportsWhatDoesNotParse) {
  for (std::string_view text : {"http://h:99999/", "", "http://", "no scheme here"}) {
    std::string error;
    Url::Parse(text, error);
    EXPECT_NE(error, "") << text;
  }
}

}  // namespace
}  // namespace anmelden
