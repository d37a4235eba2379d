// The syntax of JSON's tokens in the customer list buffer: strings and their
// escapes, numbers, literals, an object key with its colon, and the first
// syntax error with the place where it stood. The scanning steps are inline,
// so that the decoder's one pass inlines its hot loops.
#ifndef ANMELDEN_CUSTOMERS_JSON_SCANNER_H_
#define ANMELDEN_CUSTOMERS_JSON_SCANNER_H_

#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

#include "ascii.h"
#include "customers/byte_scan.h"
#include "customers/syntax_error.h"
#include "result.h"
#include "utf8.h"

namespace anmelden {

// What a string scan found besides plain text.
struct TextFlags {
  bool escaped = false;
  bool malformed = false;  // holds bytes that are not well-formed UTF-8
  // For the position arithmetic after the text is decoded in place (see
  // InPlaceEdits), counted on the way at the cost of an addition: the bytes
  // after the first of each well-formed multibyte sequence, and the escapes
  // that decode to a line feed.
  std::size_t continuation_bytes = 0;
  std::size_t line_feeds = 0;
};

// Each step takes the position where its token should begin and returns the
// position past it, or null after a syntax error, which it records and which
// every caller passes up: a position per step keeps the scan in registers,
// where a Result would not. The buffer is `size` bytes followed by zero
// padding (platform/platform.h), which ends every scan.
class JsonScanner {
 public:
  JsonScanner(char* begin, std::size_t size) : begin_(begin), end_(begin + size) {}

  char* begin() const { return begin_; }
  char* end() const { return end_; }

  // The syntax error recorded, if any, and the byte it stands at (the end
  // when the input ended too early).
  const std::optional<Failure>& syntax_error() const { return syntax_error_; }
  const char* syntax_error_at() const { return syntax_error_at_; }

  // Records a syntax error at `at` and returns null. Out of line, as it is
  // rare: the scanning loops that call it stay small.
  [[nodiscard]] char* Fail(const char* at, const SyntaxPlace& place);

  // Scans a string body from `p`, just past its opening quote, checking its
  // syntax and noting what decoding it needs. Returns the position past the
  // closing quote and sets `body_end` to that quote.
  [[nodiscard]] char* ScanText(char* p, char*& body_end, TextFlags& flags) {
    p = FindStringSpecial<true>(p);
    if (*p == '"') {  // plain ASCII text, the common case
      body_end = p;
      return p + 1;
    }
    return ScanTextRest(p, body_end, flags);
  }

  // Skips a string body from just past its opening quote, checking its syntax
  // only: any byte of 0x80 and above may stand in it.
  [[nodiscard]] char* SkipString(char* p) {
    for (;;) {
      p = FindStringSpecial<false>(p);
      if (*p == '"') return p + 1;
      if (*p != '\\') return Fail(p, kInString);
      p = CheckEscape(p);
      if (p == nullptr) return nullptr;
    }
  }

  // `p` is at the 't', 'f' or 'n' of a literal.
  [[nodiscard]] char* SkipLiteral(char* p) {
    std::string_view word = *p == 't' ? "true" : *p == 'f' ? "false" : "null";
    // The padding after the buffer keeps the compare inside it.
    if (std::memcmp(p, word.data(), word.size()) == 0) return p + word.size();
    return FailInLiteral(p, word);
  }

  // `p` is where a value should begin; returns the position past a string,
  // number or literal.
  [[nodiscard]] char* SkipScalar(char* p) {
    switch (*p) {
      case '"':
        return SkipString(p + 1);
      case 't':
      case 'f':
      case 'n':
        return SkipLiteral(p);
      case '-':
        return SkipNumber(p);
      default:
        if (IsDigit(*p)) return SkipNumber(p);
        return Fail(p, kBeginValue);
    }
  }

  // `p` is where an object key should begin; returns the start of its value.
  [[nodiscard]] char* SkipKeyAndColon(char* p) {
    if (*p != '"') return Fail(p, kBeginKey);
    p = SkipString(p + 1);
    if (p == nullptr) return nullptr;
    return SkipColon(p);
  }

  // `p` is past an object key; returns the start of its value.
  [[nodiscard]] char* SkipColon(char* p) {
    p = SkipSpace(p);
    if (*p != ':') return Fail(p, kAfterKey);
    return SkipSpace(p + 1);
  }

 private:
  // Records the syntax error of the misspelt literal `word` at `p`; returns null.
  [[nodiscard]] char* FailInLiteral(const char* p, std::string_view word);

  // ScanText from the first byte that is not plain ASCII text.
  [[nodiscard]] char* ScanTextRest(char* p, char*& body_end, TextFlags& flags) {
    for (;;) {
      p = FindStringSpecial<true>(p);
      auto c = static_cast<unsigned char>(*p);
      if (c == '"') break;
      if (c == '\\') {
        if (DecodesToLineFeed(p)) ++flags.line_feeds;
        p = CheckEscape(p);
        if (p == nullptr) return nullptr;
        flags.escaped = true;
        continue;
      }
      if (c < 0x80) return Fail(p, kInString);  // a control character or the end
      do {
        int length = Utf8SequenceLength(p);
        if (length == 0) {
          flags.malformed = true;
          ++p;
        } else {
          p += length;
          flags.continuation_bytes += static_cast<std::size_t>(length - 1);
        }
      } while (static_cast<unsigned char>(*p) >= 0x80);  // non-Latin text runs on
    }
    body_end = p;
    return p + 1;
  }

  // `p` is at a backslash inside a string: \n or \u000A (either case).
  static bool DecodesToLineFeed(const char* p) {
    return p[1] == 'n' ||
           (p[1] == 'u' && p[2] == '0' && p[3] == '0' && p[4] == '0' && (p[5] | 0x20) == 'a');
  }

  // `p` is at a backslash inside a string; returns the position past the escape.
  [[nodiscard]] char* CheckEscape(char* p) {
    switch (p[1]) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        return p + 2;
      case 'u':
        for (int i = 2; i < 6; ++i) {
          if (!IsHexDigit(p[i])) return Fail(p + i, kInUnicodeEscape);
        }
        return p + 6;
      default:
        return Fail(p + 1, kInEscape);
    }
  }

  // `p` is at the '-' or first digit of a number.
  [[nodiscard]] char* SkipNumber(char* p) {
    if (*p == '-') {
      ++p;
      if (!IsDigit(*p)) return Fail(p, kInNumber);
    }
    if (*p == '0') {
      ++p;  // a leading zero ends the integer part
    } else {
      while (IsDigit(*p)) ++p;
    }
    if (*p == '.') {
      ++p;
      if (!IsDigit(*p)) return Fail(p, kAfterDecimalPoint);
      while (IsDigit(*p)) ++p;
    }
    if (*p == 'e' || *p == 'E') {
      ++p;
      if (*p == '+' || *p == '-') ++p;
      if (!IsDigit(*p)) return Fail(p, kInExponent);
      while (IsDigit(*p)) ++p;
    }
    return p;
  }

  char* begin_;
  char* end_;
  std::optional<Failure> syntax_error_;
  const char* syntax_error_at_ = nullptr;
};

}  // namespace anmelden

#endif  // ANMELDEN_CUSTOMERS_JSON_SCANNER_H_
