#include "quote.h"

#include <gtest/gtest.h>

#include <string>

namespace anmelden {
namespace {

TEST(QuoteTest, EscapesWhatDoesNotPrint) {
  struct Case {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"http://h/a", R"("http://h/a")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\t\x01\x7F", R"("\n\t\x01\x7f")"},
      {"Bücher \xC2\xA0€ \xF0\x9F\x98\x80", "\"Bücher \xC2\xA0€ \xF0\x9F\x98\x80\""},
      // Bytes that are not well-formed UTF-8, each on its own.
      {"\xFC", R"("\xfc")"},
      {"a\xFF", R"("a\xff")"},
      {"\xE2\x80", R"("\xe2\x80")"},
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},
      // Well-formed but not printing: bidirectional controls, invisible
      // characters, C1 controls, the byte-order mark anywhere, private use,
      // unassigned and the line separator.
      {"/a\xE2\x80\xAEgpj.exe", R"("/a\u202egpj.exe")"},
      {"\xE2\x81\xA6x\xE2\x81\xA9\xE2\x80\x8F\xD8\x9C", R"("\u2066x\u2069\u200f\u061c")"},
      {"a\xE2\x80\x8B\xC2\xADz", R"("a\u200b\u00adz")"},
      {"\xC2\x85\xC2\x9F", R"("\u0085\u009f")"},
      {"\xEF\xBB\xBFx\xEF\xBB\xBF", R"("\ufeffx\ufeff")"},
      {"\xF3\xA0\x80\x81", R"("\U000e0001")"},
      {"\xEE\x80\x80\xF3\xB0\x80\x80", R"("\ue000\U000f0000")"},
      {"\xCD\xB8\xF4\x8F\xBF\xBF", R"("\u0378\U0010ffff")"},
      {"\xE2\x80\xA8", R"("\u2028")"},
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.text), c.quoted) << c.text;
}

}  // namespace
}  // namespace anmelden
