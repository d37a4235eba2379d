// The backslash escapes that quoted texts in error messages share: one
// place for how a control character or a backslash is written.
#ifndef ANMELDEN_ESCAPE_H_
#define ANMELDEN_ESCAPE_H_

#include <string>

namespace anmelden {

// Appends the escape of `c` where it is a backslash or an ASCII control
// character ("\n", "\x01", ...) and returns true; returns false and appends
// nothing for any other byte.
inline bool AppendControlEscape(unsigned char c, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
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
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
      return true;
  }
}

}  // namespace anmelden

#endif  // ANMELDEN_ESCAPE_H_
