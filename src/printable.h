// Which characters print on an operator's screen: the rule by which quoted
// texts escape all others.
#ifndef ANMELDEN_PRINTABLE_H_
#define ANMELDEN_PRINTABLE_H_

#include <cstdint>

namespace anmelden {

// Whether `code_point` prints: its Unicode general category is a letter,
// mark, number, punctuation, symbol or the space separator (Zs). Controls,
// format characters such as the bidirectional controls and the byte-order
// mark, surrogates, private use, unassigned code points and the line and
// paragraph separators do not. The same table on every system, independent
// of the locale: tools/gen_printable.py writes it.
bool IsPrintable(std::uint32_t code_point);

}  // namespace anmelden

#endif  // ANMELDEN_PRINTABLE_H_
