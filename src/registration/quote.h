#ifndef ANMELDEN_REGISTRATION_QUOTE_H_
#define ANMELDEN_REGISTRATION_QUOTE_H_

#include <string>
#include <string_view>

namespace anmelden {

// `text` in double quotes, with backslash escapes for the double quote, the
// backslash, control characters and bytes that are not valid UTF-8.
std::string Quote(std::string_view text);

// `url` with the password of its user information, if any, replaced by "***".
// Works on any text, also one that does not parse as a URL.
std::string RedactPassword(std::string_view url);

// Quote(RedactPassword(url)): how a URL appears in an error text.
std::string QuoteUrl(std::string_view url);

}  // namespace anmelden

#endif  // ANMELDEN_REGISTRATION_QUOTE_H_
