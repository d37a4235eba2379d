#include "customers/text_position.h"

#include <gtest/gtest.h>

#include <string>

namespace anmelden {
namespace {

TEST(TextPositionTest, CountsLinesAndCharactersUpToTheOffset) {
  struct Case {
    std::string text;
    std::size_t offset;
    std::size_t line;
    std::size_t column;
  } cases[] = {
      {"", 0, 1, 1},
      {"abc", 0, 1, 1},
      {"abc", 2, 1, 3},
      {"abc", 3, 1, 4},    // the end: just past the last character
      {"a\nbc", 1, 1, 2},  // the line feed itself ends line 1
      {"a\nbc", 2, 2, 1},
      {"a\n\nbc\n", 6, 4, 1},  // a file ending in a line feed ends on an empty line
      {"a\r\nbc", 1, 1, 2},    // the CR is the last character of its line
      {"a\r\nbc", 4, 2, 2},
      {"a\rbc", 3, 1, 4},                          // a CR alone ends no line
      {"\xC3\xBC\xC3\xBCx", 4, 1, 3},              // two-byte characters
      {"\xE2\x82\xAC\xF0\x9F\x90\x95x", 7, 1, 3},  // three and four bytes
      {"x\n\xC3\xA4\xC3\xB6\xC3\xBC!", 8, 2, 4},
      {"\xFF\xFEx", 2, 1, 3},       // each invalid byte is one character, as one U+FFFD
      {"\x80\xBFx", 2, 1, 3},       // stray continuation bytes too
      {"\xE2\x82x", 2, 1, 3},       // a cut sequence: byte by byte
      {"\xC0\xAFx", 2, 1, 3},       // an overlong form
      {"\xED\xA0\x80x", 3, 1, 4},   // an encoded surrogate
      {"ab\xE2\x82\xAC", 4, 1, 5},  // the offset cuts a sequence: byte by byte up to it
      {std::string(20, 'a') + "\n" + std::string(19, 'b') + "\xC3\xA9" + std::string(9, 'c'), 51, 2,
       30},  // past the runs of eight ASCII bytes
  };
  for (const Case& c : cases) {
    TextPosition position = PositionIn(c.text.data(), c.text.data() + c.offset);
    EXPECT_EQ(position.line, c.line) << c.text << " @" << c.offset;
    EXPECT_EQ(position.column, c.column) << c.text << " @" << c.offset;
  }
}

}  // namespace
}  // namespace anmelden
