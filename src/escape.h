// How a byte or a code point is written as an escape: the backslash escapes
// of quoted texts in error messages, and the percent escapes of URLs and the
// form.
#ifndef ANMELDEN_ESCAPE_H_
#define ANMELDEN_ESCAPE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace anmelden {

// Appends `prefix` and the byte's two hexadecimal digits in lower case
// (a prefix of backslash and x, and the byte 0x01, give \x01).
inline void AppendHexEscape(std::string_view prefix, unsigned char c, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.append(prefix);
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

// Appends the escape of a code point: backslash, u and four hexadecimal
// digits in lower case up to U+FFFF, backslash, U and eight above (U+202E
// gives \u202e, U+E0001 gives \U000e0001).
inline void AppendCodePointEscape(std::uint32_t code_point, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  int digits = code_point > 0xFFFF ? 8 : 4;
  out.append(digits == 8 ? "\\U" : "\\u");
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out.push_back(kHex[(code_point >> shift) & 15]);
  }
}

// Appends "%" and the byte's two hexadecimal digits in upper case.
inline void AppendPercentEscape(unsigned char c, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char escaped[3] = {'%', kHex[c >> 4], kHex[c & 15]};
  out.append(escaped, 3);
}

// Appends the escape of `c` where it is a backslash or an ASCII control
// character ("\n", "\x01", ...) and returns true; returns false and appends
// nothing for any other byte.
inline bool AppendControlEscape(unsigned char c, std::string& out) {
  switch (c) {
    case '\a':
      out += "\\a";
      return true;
    case '\b':
      out += "\\b";
      return true;
    case '\f':
      out += "\\f";
      return true;
    case '\n':
      out += "\\n";
      return true;
    case '\r':
      out += "\\r";
      return true;
    case '\t':
      out += "\\t";
      return true;
    case '\v':
      out += "\\v";
      return true;
    case '\\':
      out += "\\\\";
      return true;
    default:
      if (c >= 0x20 && c != 0x7F) return false;
      AppendHexEscape("\\x", c, out);
      return true;
  }
}

}  // namespace anmelden

#endif  // ANMELDEN_ESCAPE_H_
