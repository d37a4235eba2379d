// The lookup of a code point in the generated table of those that print.
#include "printable.h"

#include <algorithm>
#include <iterator>

namespace anmelden {
namespace {

#include "printable_table.inc"

}  // namespace

bool IsPrintable(std::uint32_t code_point) {
  // The first range that begins after the code point; the one before it is
  // the only one that can hold it.
  const auto* after =
      std::upper_bound(std::begin(kPrintableRanges), std::end(kPrintableRanges), code_point,
                       [](std::uint32_t value, const auto& range) { return value < range[0]; });
  return after != std::begin(kPrintableRanges) && code_point <= (*(after - 1))[1];
}

}  // namespace anmelden
