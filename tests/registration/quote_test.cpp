#include "registration/quote.h"

#include <gtest/gtest.h>

namespace anmelden {
namespace {

TEST(QuoteTest, EscapesWhatDoesNotPrint) {
  EXPECT_EQ(Quote("http://h/a"), "\"http://h/a\"");
  EXPECT_EQ(Quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(Quote("\n\t\x01\x7F"), "\"\\n\\t\\x01\\x7f\"");
  EXPECT_EQ(Quote("Bücher"), "\"Bücher\"");
  EXPECT_EQ(Quote("\xFC"), "\"\\xfc\"");
}

TEST(QuoteTest, HidesThePasswordOfAUrl) {
  struct Case {
    std::string_view url;
    std::string_view redacted;
  } cases[] = {
      {"http://user:secret@h/a?x=1", "http://user:***@h/a?x=1"},
      {"http://user@h/a", "http://user@h/a"},
      {"http://:pw@h", "http://:***@h"},
      {"http://u:p:q@w@h/x@y", "http://u:***@h/x@y"},
      {"http://h/a?mail=a@b:c", "http://h/a?mail=a@b:c"},
      {"not a url u:p@h", "not a url u:p@h"},
      {"http://u:p@[::1:/", "http://u:***@[::1:/"},
  };
  for (const Case& c : cases) EXPECT_EQ(RedactPassword(c.url), c.redacted) << c.url;
}

}  // namespace
}  // namespace anmelden
