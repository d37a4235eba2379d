/*
 * Builds each error text by appending to a std::string: LiteralErrorText words its own place and
 * hands over to SyntaxErrorText, which has QuoteChar render the byte.
 */
#include "customers/syntax_error.h"

#include "escape.h"
#include "printable.h"

namespace anmelden {

std::string QuoteChar(unsigned char c) {
  if (c == '\'') return "'\\''";
  std::string text = "'";
  if (!AppendControlEscape(c, text)) {
    if (c < 0x80) {
      text.push_back(static_cast<char>(c));
    } else if (!IsPrintable(c)) {
      // The C1 controls and the soft hyphen, by the rule of every quoted text.
      AppendCodePointEscape(c, text);
    } else {
      // Code points 0x80 to 0xFF take two bytes in UTF-8: 0xE9 becomes 0xC3 0xA9.
      text.push_back(static_cast<char>(0xC0 | (c >> 6)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  text.push_back('\'');
  return text;
}

std::string SyntaxErrorText(unsigned char c, bool at_end, const SyntaxPlace& place) {
  if (at_end) {
    if (place.blank_allowed) return "unexpected end of JSON input";
    // At the end of input the `c` passed in is ignored and a blank is quoted instead.
    c = ' ';
  }
  std::string text = "invalid character ";
  text += QuoteChar(c);
  text.push_back(' ');
  text.append(place.text);
  return text;
}

std::string LiteralErrorText(unsigned char c, bool at_end, std::string_view word,
                             std::size_t index) {
  std::string place = "in literal ";
  place.append(word);
  place.append(" (expecting '");
  place.push_back(word[index]);
  place.append("')");
  // SyntaxPlace only views the local `place`, which lives until the text has been copied.
  return SyntaxErrorText(c, at_end, SyntaxPlace{place, false});
}

}  // namespace anmelden
