// Where a byte of the customer list file stands as an editor shows it: line
// and column, counted from the bytes only when a failure is reported.
#ifndef ANMELDEN_CUSTOMERS_TEXT_POSITION_H_
#define ANMELDEN_CUSTOMERS_TEXT_POSITION_H_

#include <cstddef>

namespace anmelden {

// 1-based. Only a line feed ends a line: the CR of a CRLF is the last
// character of the line it ends, and a CR alone is a character.
struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 1;
};

// The characters in [begin, end): a well-formed UTF-8 sequence is one, and so
// is each byte that begins none, as it reads as one U+FFFD. A sequence that
// `end` cuts counts byte by byte.
std::size_t CountCharacters(const char* begin, const char* end);

// The line feeds in [begin, end).
std::size_t CountLineFeeds(const char* begin, const char* end);

// The last line feed in [begin, end), or null.
const char* LastLineFeed(const char* begin, const char* end);

// The position of the byte at `at` in the text that begins at `begin`; `at`
// may be the end of the text, the position just past its last character.
TextPosition PositionIn(const char* begin, const char* at);

}  // namespace anmelden

#endif  // ANMELDEN_CUSTOMERS_TEXT_POSITION_H_
