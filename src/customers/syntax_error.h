// The texts of the customer list's syntax errors.
#ifndef ANMELDEN_CUSTOMERS_SYNTAX_ERROR_H_
#define ANMELDEN_CUSTOMERS_SYNTAX_ERROR_H_

#include <string>
#include <string_view>

namespace anmelden {

// Where in the JSON grammar an unexpected byte stood. `blank_allowed` tells
// whether white space could have stood there: at the end of the input such a
// place gives "unexpected end of JSON input", any other names the blank, as
// if the input had ended in one.
struct SyntaxPlace {
  std::string_view text;
  bool blank_allowed;
};

inline constexpr SyntaxPlace kBeginValue{"looking for beginning of value", true};
inline constexpr SyntaxPlace kAfterTopLevel{"after top-level value", true};
inline constexpr SyntaxPlace kAfterKey{"after object key", true};
inline constexpr SyntaxPlace kAfterPair{"after object key:value pair", true};
inline constexpr SyntaxPlace kAfterElement{"after array element", true};
inline constexpr SyntaxPlace kBeginKey{"looking for beginning of object key string", true};
inline constexpr SyntaxPlace kInString{"in string literal", true};
inline constexpr SyntaxPlace kInEscape{"in string escape code", false};
inline constexpr SyntaxPlace kInUnicodeEscape{"in \\u hexadecimal character escape", false};
inline constexpr SyntaxPlace kInNumber{"in numeric literal", false};
inline constexpr SyntaxPlace kAfterDecimalPoint{"after decimal point in numeric literal", false};
inline constexpr SyntaxPlace kInExponent{"in exponent of numeric literal", false};
inline constexpr SyntaxPlace kTooDeep{"exceeded max depth", false};

// The character as the error texts quote it: in single quotes, a byte of 0x80
// and above read as Latin-1, with C-style escapes for ASCII control
// characters and \u escapes for the others that do not print (IsPrintable).
std::string QuoteChar(unsigned char c);

// The text for byte `c` found at `place`; `at_end` when the input ended there.
std::string SyntaxErrorText(unsigned char c, bool at_end, const SyntaxPlace& place);

// The text for byte `c` found at `index` of a misspelt literal `word`
// ("true", "false" or "null").
std::string LiteralErrorText(unsigned char c, bool at_end, std::string_view word,
                             std::size_t index);

}  // namespace anmelden

#endif  // ANMELDEN_CUSTOMERS_SYNTAX_ERROR_H_
