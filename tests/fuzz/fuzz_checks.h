#ifndef ANMELDEN_TESTS_FUZZ_FUZZ_CHECKS_H_
#define ANMELDEN_TESTS_FUZZ_FUZZ_CHECKS_H_

// Checks shared by the fuzz targets. They are written apart from the code
// under test, from the rules alone, so that a fault there is not repeated
// here. A failed check aborts: libFuzzer then keeps the input as a crash.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "customers/kunde.h"

namespace anmelden::fuzz {

[[noreturn]] inline void Violation(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "fuzz check failed: %s", what);
  if (!detail.empty()) {
    std::fputs(": ", stderr);
    for (char c : detail) {
      auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x20 && byte < 0x7F) {
        std::fputc(byte, stderr);
      } else {
        std::fprintf(stderr, "\\x%02X", byte);
      }
    }
  }
  std::fputc('\n', stderr);
  std::abort();
}

inline void Check(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok) Violation(what, detail);
}

// The code point of the well-formed UTF-8 sequence at `at`, and its length
// in `length`; 0 in `length` where none begins there (a stray continuation
// byte, an overlong form, an encoded surrogate, beyond U+10FFFF or cut short).
inline std::uint32_t CodePointAt(std::string_view text, std::size_t at, std::size_t& length) {
  auto lead = static_cast<unsigned char>(text[at]);
  std::uint32_t code_point = 0;
  length = 0;
  if (lead < 0x80) {
    length = 1;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code_point = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code_point = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code_point = lead & 0x07;
  } else {
    return 0;
  }
  std::size_t wanted = length;
  length = 0;
  if (text.size() - at < wanted) return 0;
  for (std::size_t k = 1; k < wanted; ++k) {
    auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code_point = code_point << 6 | (next & 0x3F);
  }
  constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code_point < kSmallest[wanted]) return 0;
  if (code_point >= 0xD800 && code_point <= 0xDFFF) return 0;
  if (code_point > 0x10FFFF) return 0;
  length = wanted;
  return code_point;
}

// Well-formed UTF-8 throughout.
inline bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0, length = 0; i < text.size(); i += length) {
    CodePointAt(text, i, length);
    if (length == 0) return false;
  }
  return true;
}

#include "printable_table.inc"

// Whether a code point prints, by a plain walk over the generated table.
inline bool Prints(std::uint32_t code_point) {
  for (const auto& range : kPrintableRanges) {
    if (code_point >= range[0] && code_point <= range[1]) return true;
  }
  return false;
}

// Checks that no character of `text` fails to print: well-formed UTF-8 whose
// every code point prints.
inline void CheckAllPrint(std::string_view text) {
  for (std::size_t i = 0, length = 0; i < text.size(); i += length) {
    std::uint32_t code_point = CodePointAt(text, i, length);
    Check(length > 0, "a byte that is not well-formed UTF-8 shows as it is", text);
    Check(Prints(code_point), "a character that does not print shows as it is", text);
  }
}

inline int LowerHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of the `digits` lower-case hex digits at `at`, or -1.
inline long LowerHexNumber(std::string_view text, std::size_t at, std::size_t digits) {
  if (text.size() - at < digits) return -1;
  long value = 0;
  for (std::size_t k = 0; k < digits; ++k) {
    int digit = LowerHexValue(text[at + k]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Checks that `quoted` is `text` in double quotes escaped by the rule of
// quoted texts: what prints stands as it is, except the double quote and the
// backslash; an ASCII control is \a \b \f \n \r \t \v or else \x and two
// lower-case hex digits; any other code point that does not print is \u and
// four or (above U+FFFF) \U and eight lower-case hex digits; a byte that is
// not part of well-formed UTF-8 is \x and its two digits. Undoing the escapes
// gives back `text`.
inline void CheckQuoted(std::string_view text, std::string_view quoted) {
  Check(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"',
        "a quoted text not in double quotes", quoted);
  std::string_view inner = quoted.substr(1, quoted.size() - 2);
  constexpr std::string_view kShortEscapes = "\"\"\\\\a\ab\bf\fn\nr\rt\tv\v";
  std::size_t at = 0;  // how much of `text` the escaped text has given back
  std::size_t i = 0;
  while (i < inner.size()) {
    Check(at < text.size(), "a quoted text longer than the text", quoted);
    std::size_t length = 0;
    std::uint32_t expected = CodePointAt(text, at, length);
    if (inner[i] != '\\') {
      std::size_t shown_length = 0;
      std::uint32_t shown = CodePointAt(inner, i, shown_length);
      Check(shown_length > 0, "a byte that is not well-formed UTF-8 shows as it is", quoted);
      Check(Prints(shown), "a character that does not print shows as it is", quoted);
      Check(shown != '"', "a double quote inside is not escaped", quoted);
      Check(inner.substr(i, shown_length) == text.substr(at, shown_length),
            "a character shown is not the text's", quoted);
      i += shown_length;
      at += shown_length;
      continue;
    }
    Check(i + 1 < inner.size(), "a backslash at the end", quoted);
    char letter = inner[i + 1];
    std::size_t short_at = kShortEscapes.find(letter);
    if (short_at != std::string_view::npos && short_at % 2 == 0) {
      Check(text[at] == kShortEscapes[short_at + 1], "a short escape of another byte", quoted);
      i += 2;
      at += 1;
    } else if (letter == 'x') {
      long byte = LowerHexNumber(inner, i + 2, 2);
      Check(byte >= 0, "\\x without two lower-case hex digits", quoted);
      Check(static_cast<unsigned char>(text[at]) == byte, "\\x of another byte", quoted);
      bool control = byte < 0x20 || byte == 0x7F;
      Check(control ? kShortEscapes.find(static_cast<char>(byte)) == std::string_view::npos
                    : byte >= 0x80 && length == 0,
            "\\x for a byte that has another form", quoted);
      i += 4;
      at += 1;
    } else if (letter == 'u' || letter == 'U') {
      std::size_t digits = letter == 'u' ? 4 : 8;
      long code_point = LowerHexNumber(inner, i + 2, digits);
      Check(code_point >= 0, "\\u or \\U without its lower-case hex digits", quoted);
      Check(length > 1 && expected == static_cast<std::uint32_t>(code_point),
            "\\u or \\U of another character", quoted);
      Check((code_point > 0xFFFF) == (letter == 'U'), "\\U below U+10000 or \\u above", quoted);
      Check(!Prints(expected), "a character that prints is escaped", quoted);
      i += 2 + digits;
      at += length;
    } else {
      Violation("an unknown escape", quoted);
    }
  }
  Check(at == text.size(), "a quoted text shorter than the text", quoted);
}

// The bytes a form value carries as they are.
inline bool StaysUnescaped(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.' || byte == '~';
}

inline int UpperHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes the escaping of one form key or value and checks that it is the one
// escaping the rules allow: %XX only, in upper-case hex, for a byte that
// neither stays as it is nor is the blank, which is + instead.
inline std::string Unescape(std::string_view escaped) {
  std::string bytes;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    auto c = static_cast<unsigned char>(escaped[i]);
    if (StaysUnescaped(c)) {
      bytes.push_back(static_cast<char>(c));
    } else if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%') {
      Check(escaped.size() - i > 2, "% without two hex digits", escaped);
      int high = UpperHexValue(escaped[i + 1]);
      int low = UpperHexValue(escaped[i + 2]);
      Check(high >= 0 && low >= 0, "% not followed by two upper-case hex digits", escaped);
      auto byte = static_cast<unsigned char>(high << 4 | low);
      Check(!StaysUnescaped(byte) && byte != ' ', "a byte escaped that stays as it is", escaped);
      bytes.push_back(static_cast<char>(byte));
      i += 2;
    } else {
      Violation("a character outside the form alphabet", escaped);
    }
  }
  return bytes;
}

struct FormKey {
  std::string_view key;
  std::string_view Kunde::*field;
};

// The form keys in ascending byte order, with the fields they carry.
inline constexpr FormKey kFormKeys[] = {
    {"kugebdat", &Kunde::Gebdat}, {"kuname", &Kunde::Nachname},  {"kuort", &Kunde::Ort},
    {"kuplz", &Kunde::PLZ},       {"kusex", &Kunde::Geschlecht}, {"kustras", &Kunde::Strasse},
    {"kutel", &Kunde::Tel},       {"kuvorna", &Kunde::Vorname},
};

// Checks that `body` is the form of `kunde`: one key=value pair per
// non-empty field, in ascending key order, joined by "&", each value
// unescaping to the field's bytes.
inline void CheckFormBody(std::string_view body, const Kunde& kunde) {
  std::vector<FormKey> expected;
  for (const FormKey& form_key : kFormKeys) {
    if (!(kunde.*form_key.field).empty()) expected.push_back(form_key);
  }
  if (expected.empty()) {
    Check(body.empty(), "a form without fields is not empty", body);
    return;
  }
  std::size_t at = 0;
  for (std::size_t n = 0; n < expected.size(); ++n) {
    std::size_t pair_end = body.find('&', at);
    bool last = n + 1 == expected.size();
    Check(last == (pair_end == std::string_view::npos), "wrong number of pairs", body);
    std::string_view pair = body.substr(at, last ? std::string_view::npos : pair_end - at);
    std::size_t equals = pair.find('=');
    Check(equals != std::string_view::npos, "a pair without =", body);
    Check(pair.substr(0, equals) == expected[n].key, "a key missing, unknown or out of order",
          body);
    std::string_view value = pair.substr(equals + 1);
    Check(!value.empty(), "an empty value", body);
    Check(Unescape(value) == kunde.*expected[n].field, "a value that unescapes to other bytes",
          body);
    at = pair_end + 1;
  }
}

}  // namespace anmelden::fuzz

#endif  // ANMELDEN_TESTS_FUZZ_FUZZ_CHECKS_H_
