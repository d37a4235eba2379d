// Checking and writing UTF-8 sequences.
#ifndef ANMELDEN_UTF8_H_
#define ANMELDEN_UTF8_H_

#include <cstdint>

namespace anmelden {

// The length (2 to 4) of the well-formed UTF-8 sequence at `p`, whose first
// byte is 0x80 or above, or 0 when that byte begins none. Overlong forms,
// encoded surrogates and code points above U+10FFFF are not well formed.
// Reads up to three bytes past `p`: the caller keeps readable bytes there.
inline int Utf8SequenceLength(const char* p) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  unsigned lead = s[0];
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return (s[1] & 0xC0) == 0x80 ? 2 : 0;
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead < 0xF0) {
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    return s[1] >= low && s[1] <= high && (s[2] & 0xC0) == 0x80 ? 3 : 0;
  }
  if (lead > 0xF4) return 0;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  return s[1] >= low && s[1] <= high && (s[2] & 0xC0) == 0x80 && (s[3] & 0xC0) == 0x80 ? 4 : 0;
}

// The code point of the well-formed UTF-8 sequence of `length` bytes at `p`,
// as Utf8SequenceLength measured it.
inline std::uint32_t DecodeUtf8(const char* p, int length) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  std::uint32_t code_point = s[0] & (0x7Fu >> length);
  for (int i = 1; i < length; ++i) code_point = code_point << 6 | (s[i] & 0x3Fu);
  return code_point;
}

// Writes the UTF-8 form of `code_point` (at most U+10FFFF, not a surrogate)
// at `out` and returns the end of what it wrote.
inline char* EncodeUtf8(std::uint32_t code_point, char* out) {
  if (code_point < 0x80) {
    *out++ = static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    *out++ = static_cast<char>(0xC0 | (code_point >> 6));
    *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (code_point >> 12));
    *out++ = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (code_point >> 18));
    *out++ = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return out;
}

inline constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

}  // namespace anmelden

#endif  // ANMELDEN_UTF8_H_
