// Skipping a whole JSON value that nothing in the customer list wants: its
// syntax checked to the end, arrays and objects followed to the nesting
// limit, nothing built. Header-only, so that the decoder's one pass inlines it.
#ifndef ANMELDEN_CUSTOMERS_VALUE_SKIPPER_H_
#define ANMELDEN_CUSTOMERS_VALUE_SKIPPER_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "customers/byte_scan.h"
#include "customers/json_scanner.h"
#include "customers/syntax_error.h"

namespace anmelden {

// How many arrays and objects may be open around a value.
inline constexpr int kMaxDepth = 10000;

// Nesting is followed with an explicit stack, never by recursion that deep
// input could overflow. Like the scanner's steps, each returns the position
// past what it read, or null after a syntax error that the scanner holds.
class ValueSkipper {
 public:
  explicit ValueSkipper(JsonScanner& scanner) : scanner_(scanner) {}

  // Skips the value that should begin at `p`; `depth` arrays and objects are
  // open around it.
  [[nodiscard]] char* SkipValue(char* p, int depth) {
    // Most skipped values are numbers and strings, which open nothing.
    if (*p != '{' && *p != '[') return scanner_.SkipScalar(p);
    const int outer_depth = depth;
    for (;;) {
      p = SkipFirstLeaf(p, depth);
      if (p == nullptr) return nullptr;
      p = CloseToNextValue(p, depth, outer_depth);
      if (p == nullptr || depth == outer_depth) return p;
    }
  }

 private:
  // From where a value begins, opens its arrays and objects down to the
  // first value in them without members (a scalar, or an empty array or
  // object) and steps past that one; `depth` counts the open levels.
  [[nodiscard]] char* SkipFirstLeaf(char* p, int& depth) {
    for (;;) {
      char open = *p;
      if (open != '{' && open != '[') return scanner_.SkipScalar(p);
      if (depth == kMaxDepth) return scanner_.Fail(p, kTooDeep);
      p = SkipSpace(p + 1);
      if (*p == (open == '{' ? '}' : ']')) return p + 1;
      SetIsObject(depth, open == '{');
      ++depth;
      if (open == '{') {
        p = scanner_.SkipKeyAndColon(p);
        if (p == nullptr) return nullptr;
      }
    }
  }

  // From just past a value inside the skipped one: closes the arrays and
  // objects that end there, down to `outer_depth`, and steps to the next
  // value when a comma follows.
  [[nodiscard]] char* CloseToNextValue(char* p, int& depth, int outer_depth) {
    while (depth > outer_depth) {
      p = SkipSpace(p);
      bool object = IsObject(depth - 1);
      if (*p == ',') {
        p = SkipSpace(p + 1);
        return object ? scanner_.SkipKeyAndColon(p) : p;
      }
      if (*p != (object ? '}' : ']')) return scanner_.Fail(p, object ? kAfterPair : kAfterElement);
      ++p;
      --depth;
    }
    return p;
  }

  void SetIsObject(int depth, bool object) {
    std::uint64_t bit = std::uint64_t{1} << (depth % 64);
    std::uint64_t& word = is_object_[static_cast<std::size_t>(depth / 64)];
    word = object ? word | bit : word & ~bit;
  }

  bool IsObject(int depth) const {
    return (is_object_[static_cast<std::size_t>(depth / 64)] >> (depth % 64)) & 1;
  }

  JsonScanner& scanner_;
  // One bit per open array or object of a skipped value: set for an object.
  std::array<std::uint64_t, (kMaxDepth + 63) / 64> is_object_{};
};

}  // namespace anmelden

#endif  // ANMELDEN_CUSTOMERS_VALUE_SKIPPER_H_
