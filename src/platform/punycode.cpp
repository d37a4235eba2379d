/*
 * Encodes a label by copying its ASCII characters first, then inserting the others in ascending
 * code point order. Each insertion is written as a variable-length base-36 number, delta, counting
 * the steps since the previous one. Adapt then resets the bias that sets the digit thresholds for
 * the next.
 */
#include "platform/punycode.h"

#include <algorithm>
#include <cstdint>

namespace anmelden {
namespace {

constexpr std::uint64_t kBase = 36;
constexpr std::uint64_t kTMin = 1;
constexpr std::uint64_t kTMax = 26;
constexpr std::uint64_t kSkew = 38;
constexpr std::uint64_t kDamp = 700;

std::uint64_t Adapt(std::uint64_t delta, std::uint64_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint64_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

char Digit(std::uint64_t value) {
  return static_cast<char>(value < 26 ? 'a' + value : '0' + (value - 26));
}

}  // namespace

std::string Punycode(std::u32string_view label) {
  std::string out;
  for (char32_t c : label) {
    if (c < 0x80) out.push_back(static_cast<char>(c));
  }
  const std::uint64_t basic = out.size();
  // An all-ASCII label also gets the hyphen, so "abc" gives "abc-".
  if (basic > 0) out.push_back('-');
  std::uint64_t handled = basic;
  std::uint64_t n = 0x80;
  std::uint64_t delta = 0;
  std::uint64_t bias = 72;
  while (handled < label.size()) {
    std::uint64_t next = UINT32_MAX;
    for (char32_t c : label) {
      if (c >= n) next = std::min<std::uint64_t>(next, c);
    }
    // Each value passed over costs one step per insertion position: for "faß", (0xDF - 0x80) * 3 =
    // 285, and the two smaller letters before ß make 287.
    delta += (next - n) * (handled + 1);
    n = next;
    for (char32_t c : label) {
      if (c < n) ++delta;
      if (c != n) continue;
      std::uint64_t q = delta;
      // A digit below its threshold t ends the number, so no separator is needed: 287 gives h (7),
      // i (8), a (0).
      for (std::uint64_t k = kBase;; k += kBase) {
        std::uint64_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
        if (q < t) break;
        out.push_back(Digit(t + (q - t) % (kBase - t)));
        q = (q - t) / (kBase - t);
      }
      out.push_back(Digit(q));
      bias = Adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

}  // namespace anmelden
