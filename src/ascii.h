// Character tests and case mapping for ASCII only, independent of the locale:
// the one place for them in the tool.
#ifndef ANMELDEN_ASCII_H_
#define ANMELDEN_ASCII_H_

#include <string>
#include <string_view>

namespace anmelden {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr bool IsLowerAlpha(char c) { return c >= 'a' && c <= 'z'; }

constexpr bool IsAlpha(char c) { return IsLowerAlpha(c) || (c >= 'A' && c <= 'Z'); }

// A control character: below 0x20, or 0x7F.
constexpr bool IsControl(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// The letter in lower case; any other byte unchanged.
constexpr char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

constexpr bool IsHexDigit(char c) { return IsDigit(c) || (ToLower(c) >= 'a' && ToLower(c) <= 'f'); }

// The unreserved characters of RFC 3986, which URLs and the form carry as
// they are: letters, digits, "-", ".", "_" and "~".
constexpr bool IsUnreserved(char c) {
  return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// The value of a hexadecimal digit in either case, or -1 for any other byte.
constexpr int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  char lower = ToLower(c);
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

inline std::string ToLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = ToLower(c);
  return lower;
}

inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToLower(a[i]) != ToLower(b[i])) return false;
  }
  return true;
}

// The text without the blanks (space and tab) at either end: the white space
// around a header field's value.
constexpr std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A line without its line end, LF or CRLF.
constexpr std::string_view WithoutLineEnd(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace anmelden

#endif  // ANMELDEN_ASCII_H_
