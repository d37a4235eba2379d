#include "registration/redirect.h"

#include <gtest/gtest.h>

namespace anmelden {
namespace {

Url Parse(std::string_view text) {
  std::string error;
  Url url = Url::Parse(text, error);
  EXPECT_EQ(error, "") << text;
  return url;
}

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
    EXPECT_EQ(KeepsCredentials(Parse(c.from), Parse(c.to)), c.keeps) << c.from << " -> " << c.to;
  }
}

TEST(RedirectTest, RefererIsThePreviousUrlWithoutCredentials) {
  EXPECT_EQ(RefererFor(Parse("http://u:p@h/a?x#f"), Parse("http://h/b")), "http://h/a?x#f");
  EXPECT_EQ(RefererFor(Parse("http://h/a"), Parse("https://h/b")), "http://h/a");
  EXPECT_EQ(RefererFor(Parse("https://h/a"), Parse("http://h/b")), "");
}

}  // namespace
}  // namespace anmelden
