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

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// encoded surrogates, nothing above U+10FFFF, no sequence cut short.
inline bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code_point = 0;
    if (lead < 0x80) {
      ++i;
      continue;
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
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code_point = code_point << 6 | (next & 0x3F);
    }
    constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < kSmallest[length]) return false;
    if (code_point >= 0xD800 && code_point <= 0xDFFF) return false;
    if (code_point > 0x10FFFF) return false;
    i += length;
  }
  return true;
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
