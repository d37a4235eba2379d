#include "registration/redirect.h"

#include <gtest/gtest.h>

#include "parse_url.h"

namespace anmelden {
namespace {

TEST(RedirectTest, ClassifiesStatuses) {
  EXPECT_EQ(RedirectFor(301), Redirect::kGet);
  EXPECT_EQ(RedirectFor(302), Redirect::kGet);
  EXPECT_EQ(RedirectFor(303), Redirect::kGet);
  EXPECT_EQ(RedirectFor(307), Redirect::kRepeat);
  EXPECT_EQ(RedirectFor(308), Redirect::kRepeat);
  for (int status : {200, 300, 304, 305, 306, 309, 401, 500, 7}) {
    EXPECT_EQ(RedirectFor(status), Redirect::kNone) << status;
  }
}

TEST(RedirectTest, KeepsCredentialsOnlyForTheSameHostAndPort) {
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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeepsCredentials(ParseUrl(c.from), ParseUrl(c.to)), c.keeps)
        << c.from << " -> " << c.to;
  }
}

TEST(RedirectTest, RefererIsThePreviousUrlWithoutCredentials) {
  EXPECT_EQ(RefererFor(ParseUrl("http://u:p@h/a?x#f"), ParseUrl("http://h/b")), "http://h/a?x#f");
  EXPECT_EQ(RefererFor(ParseUrl("http://h/a"), ParseUrl("https://h/b")), "http://h/a");
  EXPECT_EQ(RefererFor(ParseUrl("https://h/a"), ParseUrl("http://h/b")), "");
}

}  // namespace
}  // namespace anmelden
