// The table of characters that print: a code point of every general category,
// and the edges of the ranges the table is made of.
#include "printable.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace anmelden {
namespace {

TEST(PrintableTest, LettersMarksNumbersPunctuationSymbolsAndSpacesPrint) {
  struct Case {
    std::uint32_t code_point;
    const char* category;
  } cases[] = {
      {0x0041, "Lu"}, {0x00C4, "Lu"}, {0x0061, "Ll"}, {0x00DF, "Ll"},  {0x01C5, "Lt"},
      {0x02B0, "Lm"}, {0x05D0, "Lo"}, {0x4E00, "Lo"}, {0x20000, "Lo"}, {0x0301, "Mn"},
      {0x0903, "Mc"}, {0x20DD, "Me"}, {0x0030, "Nd"}, {0x0660, "Nd"},  {0x2160, "Nl"},
      {0x00B2, "No"}, {0x005F, "Pc"}, {0x2010, "Pd"}, {0x0028, "Ps"},  {0x0029, "Pe"},
      {0x00AB, "Pi"}, {0x00BB, "Pf"}, {0x0021, "Po"}, {0x002B, "Sm"},  {0x2200, "Sm"},
      {0x20AC, "Sc"}, {0x005E, "Sk"}, {0x00A9, "So"}, {0x1F600, "So"}, {0x0020, "Zs"},
      {0x00A0, "Zs"}, {0x3000, "Zs"}, {0x007E, "Sm"}, {0xE01EF, "Mn"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(IsPrintable(c.code_point)) << std::hex << c.code_point << " " << c.category;
  }
}

TEST(PrintableTest, ControlsFormatCharactersAndUnassignedDoNotPrint) {
  struct Case {
    std::uint32_t code_point;
    const char* category;
  } cases[] = {
      {0x0000, "Cc"},  {0x001F, "Cc"},   {0x007F, "Cc"},   {0x0080, "Cc"}, {0x0085, "Cc"},
      {0x009F, "Cc"},  {0x00AD, "Cf"},   {0x061C, "Cf"},   {0x200B, "Cf"}, {0x200E, "Cf"},
      {0x200F, "Cf"},  {0x202A, "Cf"},   {0x202E, "Cf"},   {0x2066, "Cf"}, {0x2069, "Cf"},
      {0xFEFF, "Cf"},  {0xE0001, "Cf"},  {0xD800, "Cs"},   {0xDFFF, "Cs"}, {0xE000, "Co"},
      {0xF8FF, "Co"},  {0xF0000, "Co"},  {0x10FFFD, "Co"}, {0x0378, "Cn"}, {0xFFFF, "Cn"},
      {0xE01F0, "Cn"}, {0x10FFFF, "Cn"}, {0x2028, "Zl"},   {0x2029, "Zp"}, {0x110000, "none"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(IsPrintable(c.code_point)) << std::hex << c.code_point << " " << c.category;
  }
}

}  // namespace
}  // namespace anmelden
