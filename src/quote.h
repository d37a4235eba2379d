// A text in double quotes with backslash escapes, as error messages show it.
#ifndef ANMELDEN_QUOTE_H_
#define ANMELDEN_QUOTE_H_

#include <string>
#include <string_view>

namespace anmelden {

// `text` in double quotes, with backslash escapes for the double quote, the
// backslash, every character that does not print (IsPrintable), written \u or
// \U with its code point (ASCII controls as \n, \x01, ...), and each byte that
// is not part of well-formed UTF-8, written \x with its value. So a server
// cannot reorder or hide the report with bidirectional or invisible
// characters.
std::string Quote(std::string_view text);

}  // namespace anmelden

#endif  // ANMELDEN_QUOTE_H_
