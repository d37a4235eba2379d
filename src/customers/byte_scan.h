// Fast scans over the customer list buffer, 16 (SSE2) or 8 bytes at a time.
// They rely on the buffer's zero padding: every scan stops at a zero byte, and
// a scan that starts before the padding reads at most 15 bytes into it.
#ifndef ANMELDEN_CUSTOMERS_BYTE_SCAN_H_
#define ANMELDEN_CUSTOMERS_BYTE_SCAN_H_

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace anmelden {

inline bool IsJsonSpace(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte <= ' ' && ((0x100002600ull >> byte) & 1) != 0;  // ' ', '\t', '\n', '\r'
}

// True for the bytes at which a string scan stops: '"', '\\', control
// characters and, when `kStopAtNonAscii`, the bytes 0x80 and above.
template <bool kStopAtNonAscii>
inline bool IsStringSpecial(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte == '"' || byte == '\\' || byte < 0x20 || (kStopAtNonAscii && byte >= 0x80);
}

#if !defined(__SSE2__)
namespace byte_scan_internal {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ull;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

inline std::uint64_t Load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Nonzero when some byte of `word` is below `limit` (at most 0x80). It may
// also flag bytes next to a true hit, so it only tells where to look closer.
inline std::uint64_t BytesBelow(std::uint64_t word, unsigned limit) {
  return (word - kOnes * limit) & ~word & kHighBits;
}

inline std::uint64_t BytesEqual(std::uint64_t word, unsigned char byte) {
  return BytesBelow(word ^ (kOnes * byte), 1);
}

}  // namespace byte_scan_internal
#endif

// The first byte at or after `p` at which a string scan stops.
template <bool kStopAtNonAscii>
inline char* FindStringSpecial(char* p) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control_limit = _mm_set1_epi8(0x1F);
  const __m128i space = _mm_set1_epi8(' ');
  for (;;) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i special = _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash));
    if constexpr (kStopAtNonAscii) {
      // A signed compare puts the bytes 0x80 and above below ' ' as well.
      special = _mm_or_si128(special, _mm_cmplt_epi8(bytes, space));
    } else {
      special = _mm_or_si128(special, _mm_cmpeq_epi8(_mm_min_epu8(bytes, control_limit), bytes));
    }
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#else
  using namespace byte_scan_internal;
  for (;;) {
    std::uint64_t word = Load8(p);
    std::uint64_t hits = BytesEqual(word, '"') | BytesEqual(word, '\\') | BytesBelow(word, 0x20);
    if constexpr (kStopAtNonAscii) hits |= word & kHighBits;
    if (hits != 0) {
      while (!IsStringSpecial<kStopAtNonAscii>(*p)) ++p;
      return p;
    }
    p += 8;
  }
#endif
}

// The first byte at or after `p` that is not JSON white space.
inline char* SkipSpace(char* p) {
  // Compact text has no white space between tokens, indented text a line
  // feed and a run of blanks: test one byte before starting a block scan.
  if (!IsJsonSpace(*p)) return p;
  ++p;
  if (!IsJsonSpace(*p)) return p;
#if defined(__SSE2__)
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i carriage_return = _mm_set1_epi8('\r');
  for (;;) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i space = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, blank), _mm_cmpeq_epi8(bytes, tab)),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, line_feed), _mm_cmpeq_epi8(bytes, carriage_return)));
    unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(space)) & 0xFFFFu;
    if (other != 0) return p + std::countr_zero(other);
    p += 16;
  }
#else
  while (IsJsonSpace(*p)) ++p;
  return p;
#endif
}

}  // namespace anmelden

#endif  // ANMELDEN_CUSTOMERS_BYTE_SCAN_H_
