// A text in double quotes with backslash escapes, as error messages show it.
#ifndef ANMELDEN_QUOTE_H_
#define ANMELDEN_QUOTE_H_

#include <string>
#include <string_view>

namespace anmelden {

// `text` in double quotes, with backslash escapes for the double quote, the
// backslash, control characters and bytes that are not valid UTF-8.
std::string Quote(std::string_view text);

}  // namespace anmelden

#endif  // ANMELDEN_QUOTE_H_
