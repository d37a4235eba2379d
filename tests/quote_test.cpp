#include "quote.h"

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

}  // namespace
}  // namespace anmelden
