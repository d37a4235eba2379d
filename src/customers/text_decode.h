// Decoding the text of a JSON string into UTF-8.
#ifndef ANMELDEN_CUSTOMERS_TEXT_DECODE_H_
#define ANMELDEN_CUSTOMERS_TEXT_DECODE_H_

namespace anmelden {

// Decodes the body of a JSON string, [begin, end) between its quotes, whose
// syntax is already checked: escapes are resolved, a surrogate pair of \u
// escapes becomes one character, a lone surrogate escape and every byte that
// is not part of well-formed UTF-8 become U+FFFD. Writes at `out` and returns
// the end of the output, which is at most three times the input long.
// `out` may be `begin` when the body holds well-formed UTF-8 only: the output
// then never overtakes the input.
char* DecodeJsonText(char* begin, char* end, char* out);

}  // namespace anmelden

#endif  // ANMELDEN_CUSTOMERS_TEXT_DECODE_H_
