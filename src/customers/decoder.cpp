#include "customers/decoder.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "customers/byte_scan.h"
#include "customers/syntax_error.h"
#include "customers/text_decode.h"
#include "customers/utf8.h"
#include "platform/platform.h"

namespace anmelden {
namespace {

constexpr int kMaxDepth = 10000;

// The fields of a Kunde in their declared order, with their JSON keys.
constexpr std::array<std::string_view Kunde::*, 8> kFields = {
    &Kunde::Vorname, &Kunde::Nachname, &Kunde::Strasse, &Kunde::PLZ,
    &Kunde::Ort,     &Kunde::Tel,      &Kunde::Gebdat,  &Kunde::Geschlecht,
};
constexpr std::array<std::string_view, 8> kFieldKeys = {
    "vorname", "nachname", "strasse", "plz", "ort", "tel", "gebdat", "geschlecht",
};
constexpr std::string_view kKundenKey = "kunden";

// What a value with a type error was meant for: a field index of Kunde, or one of these.
constexpr int kForConfig = -1;
constexpr int kForKunden = -2;
constexpr int kForKundenElement = -3;

// Equal without regard to the case of ASCII letters, the Kelvin sign standing
// for k and the long s for s. `name` is a JSON key of lower-case letters.
bool FoldEqual(std::string_view name, std::string_view key) {
  constexpr std::string_view kKelvin = "\xE2\x84\xAA";
  constexpr std::string_view kLongS = "\xC5\xBF";
  std::size_t at = 0;
  for (char letter : name) {
    if (at == key.size()) return false;
    char c = key[at];
    if (static_cast<unsigned char>(c) < 0x80) {
      if ((c | 0x20) != letter) return false;
      ++at;
    } else if (letter == 'k' && key.substr(at, kKelvin.size()) == kKelvin) {
      at += kKelvin.size();
    } else if (letter == 's' && key.substr(at, kLongS.size()) == kLongS) {
      at += kLongS.size();
    } else {
      return false;
    }
  }
  return at == key.size();
}

// The index of the Kunde field that `key` selects, or -1.
int KundeFieldFor(std::string_view key) {
  // Every field key is ASCII letters, and `c | 0x20` equals a lower-case
  // letter only where c is that letter in either case: an ASCII key is
  // folded once and compared at its fixed length, which compiles to a load
  // or two, not a library call. Only keys with other bytes (the Kelvin
  // sign, the long s) need the full comparison.
  constexpr std::size_t kShortestKey = 3;
  constexpr std::size_t kLongestKey = 10;
  if (key.size() < kShortestKey) return -1;
  char k[kLongestKey];
  unsigned char high = key.size() > kLongestKey ? 0x80 : 0;
  for (std::size_t i = 0; i < key.size() && high < 0x80; ++i) {
    high |= static_cast<unsigned char>(key[i]);
    k[i] = static_cast<char>(key[i] | 0x20);
  }
  if (high >= 0x80) {
    for (std::size_t i = 0; i < kFieldKeys.size(); ++i) {
      if (FoldEqual(kFieldKeys[i], key)) return static_cast<int>(i);
    }
    return -1;
  }
  switch (key.size()) {
    case 3:
      if (std::memcmp(k, "plz", 3) == 0) return 3;
      if (std::memcmp(k, "ort", 3) == 0) return 4;
      if (std::memcmp(k, "tel", 3) == 0) return 5;
      break;
    case 6:
      if (std::memcmp(k, "gebdat", 6) == 0) return 6;
      break;
    case 7:
      if (std::memcmp(k, "vorname", 7) == 0) return 0;
      if (std::memcmp(k, "strasse", 7) == 0) return 2;
      break;
    case 8:
      if (std::memcmp(k, "nachname", 8) == 0) return 1;
      break;
    case 10:
      if (std::memcmp(k, "geschlecht", 10) == 0) return 7;
      break;
  }
  return -1;
}

bool SelectsKunden(std::string_view key) { return key == kKundenKey || FoldEqual(kKundenKey, key); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) { return IsDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

const char* KindOf(char first) {
  switch (first) {
    case '{':
      return "object";
    case '[':
      return "array";
    case '"':
      return "string";
    case 't':
    case 'f':
      return "bool";
    default:
      return "number";  // anything else fails the syntax check anyway
  }
}

// What a string scan found besides plain text.
struct TextFlags {
  bool escaped = false;
  bool malformed = false;  // holds bytes that are not well-formed UTF-8
};

// One pass over the document that checks its whole syntax and fills the list
// on the way. Nesting is followed with an explicit stack, never by recursion
// that deep input could overflow.
class Decoder {
 public:
  explicit Decoder(TextStorage& storage)
      : storage_(storage), begin_(storage.file_data()), end_(begin_ + storage.file_size()) {}

  // The syntax error, else the first type error, else empty.
  std::string Decode(std::vector<Kunde>& kunden) {
    char* p = SkipSpace(begin_);
    if (*p == '{') {
      p = DecodeConfigObject(p, kunden);
    } else if (*p == 'n') {
      p = SkipLiteral(p);
    } else {
      TypeError(*p, kForConfig);
      p = SkipValue(p, 0);
    }
    if (p != nullptr) {
      p = SkipSpace(p);
      if (p != end_) Fail(p, kAfterTopLevel);
    }
    if (!syntax_error_.empty()) return std::move(syntax_error_);
    return std::move(type_error_);
  }

 private:
  // Records a syntax error at `at` and returns null, which every step passes up.
  char* Fail(const char* at, const SyntaxPlace& place) {
    syntax_error_ = SyntaxErrorText(static_cast<unsigned char>(*at), at >= end_, place);
    return nullptr;
  }

  void TypeError(char first, int meant_for) {
    if (!type_error_.empty()) return;
    type_error_ = "json: cannot unmarshal ";
    type_error_ += KindOf(first);
    switch (meant_for) {
      case kForConfig:
        type_error_ += " into value of type Config";
        return;
      case kForKunden:
        type_error_ += " into field kunden of type []Kunde";
        return;
      case kForKundenElement:
        type_error_ += " into field kunden of type Kunde";
        return;
      default:
        type_error_ += " into field kunden.";
        type_error_ += kFieldKeys[static_cast<std::size_t>(meant_for)];
        type_error_ += " of type string";
    }
  }

  // Walks the members of an object, `p` at its '{'. `read_value` reads a
  // member's value, given its key, and returns where the value ends, or
  // nullptr after a syntax error.
  template <typename ReadValue>
  char* DecodeObject(char* p, ReadValue read_value) {
    p = SkipSpace(p + 1);
    if (*p == '}') return p + 1;
    for (;;) {
      std::string_view key;
      bool matchable = false;
      p = ReadKeyAndColon(p, key, matchable);
      if (p == nullptr) return nullptr;
      p = read_value(p, key, matchable);
      if (p == nullptr) return nullptr;
      p = SkipSpace(p);
      if (*p == ',') {
        p = SkipSpace(p + 1);
      } else if (*p == '}') {
        return p + 1;
      } else {
        return Fail(p, kAfterPair);
      }
    }
  }

  // `p` is at the top-level '{'.
  char* DecodeConfigObject(char* p, std::vector<Kunde>& kunden) {
    return DecodeObject(p, [&](char* value, std::string_view key, bool matchable) -> char* {
      if (!matchable || !SelectsKunden(key)) return SkipValue(value, 1);
      if (*value == '[') return DecodeKunden(value, kunden);
      if (*value == 'n') {
        kunden.clear();
        return SkipLiteral(value);
      }
      TypeError(*value, kForKunden);
      return SkipValue(value, 1);
    });
  }

  // `p` is at the '[' of "kunden"; a later "kunden" replaces an earlier one.
  char* DecodeKunden(char* p, std::vector<Kunde>& kunden) {
    kunden.clear();
    const char* list_begin = p;
    p = SkipSpace(p + 1);
    if (*p == ']') return p + 1;
    for (;;) {
      if (kunden.size() == kunden.capacity()) Grow(kunden, list_begin, p);
      // Filled on the stack, then copied: cheaper than clearing the new
      // element in place.
      Kunde kunde;
      if (*p == '{') {
        p = DecodeKunde(p, kunde);
      } else if (*p == 'n') {
        p = SkipLiteral(p);
      } else {
        TypeError(*p, kForKundenElement);
        p = SkipValue(p, 2);
      }
      if (p == nullptr) return nullptr;
      kunden.push_back(kunde);
      p = SkipSpace(p);
      if (*p == ',') {
        p = SkipSpace(p + 1);
      } else if (*p == ']') {
        return p + 1;
      } else {
        return Fail(p, kAfterElement);
      }
    }
  }

  // Makes room before the list outgrows its vector. Records of one list are
  // much alike, so the bytes read per record so far tell how many the rest
  // of the buffer holds: the vector is then moved once, not doubled again and
  // again, and a new page is written only once (fresh pages are slow).
  void Grow(std::vector<Kunde>& kunden, const char* list_begin, const char* p) {
    std::size_t count = kunden.size();
    if (count < 64) {
      kunden.reserve(count < 8 ? 16 : count * 4);
      return;
    }
    double bytes_per_record = static_cast<double>(p - list_begin) / static_cast<double>(count);
    double rest = static_cast<double>(end_ - p) / bytes_per_record;
    std::size_t wanted = count + static_cast<std::size_t>(rest * 1.05) + 64;
    if (wanted < count + count / 4) wanted = count + count / 4;
    try {
      kunden.reserve(wanted);
      AdviseLargePages(kunden.data(), kunden.capacity() * sizeof(Kunde));
    } catch (const std::bad_alloc&) {
      // An estimate misled by a huge tail: let the vector grow by itself.
    }
  }

  // `p` is at the '{' of a customer.
  char* DecodeKunde(char* p, Kunde& kunde) {
    return DecodeObject(p, [&](char* value, std::string_view key, bool matchable) -> char* {
      int field = matchable ? KundeFieldFor(key) : -1;
      if (field < 0) return SkipValue(value, 3);
      if (*value == '"')
        return ReadText(value + 1, kunde.*kFields[static_cast<std::size_t>(field)]);
      if (*value == 'n') return SkipLiteral(value);  // null keeps what the field holds
      TypeError(*value, field);
      return SkipValue(value, 3);
    });
  }

  // `p` is where an object key should begin. Reads the key, decoding it in
  // place if needed, and the colon; returns the start of the value.
  // `matchable` is false for a key holding malformed UTF-8: its U+FFFD
  // could match no field.
  char* ReadKeyAndColon(char* p, std::string_view& key, bool& matchable) {
    if (*p != '"') return Fail(p, kBeginKey);
    char* key_begin = p + 1;
    char* key_end = nullptr;
    TextFlags flags;
    p = ScanText(key_begin, key_end, flags);
    if (p == nullptr) return nullptr;
    matchable = !flags.malformed;
    if (flags.escaped && matchable) key_end = DecodeJsonText(key_begin, key_end, key_begin);
    key = std::string_view(key_begin, static_cast<std::size_t>(key_end - key_begin));
    p = SkipSpace(p);
    if (*p != ':') return Fail(p, kAfterKey);
    return SkipSpace(p + 1);
  }

  // Scans a string body from `p`, just past its opening quote, checking its
  // syntax and noting what decoding it needs. Returns the position past the
  // closing quote and sets `body_end` to that quote.
  char* ScanText(char* p, char*& body_end, TextFlags& flags) {
    p = FindStringSpecial<true>(p);
    if (*p == '"') {  // plain ASCII text, the common case
      body_end = p;
      return p + 1;
    }
    return ScanTextRest(p, body_end, flags);
  }

  // ScanText from the first byte that is not plain ASCII text.
  char* ScanTextRest(char* p, char*& body_end, TextFlags& flags) {
    for (;;) {
      p = FindStringSpecial<true>(p);
      auto c = static_cast<unsigned char>(*p);
      if (c == '"') break;
      if (c == '\\') {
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
        }
      } while (static_cast<unsigned char>(*p) >= 0x80);  // non-Latin text runs on
    }
    body_end = p;
    return p + 1;
  }

  // Reads a string value from just past its opening quote into `text`.
  char* ReadText(char* p, std::string_view& text) {
    char* body_begin = p;
    char* body_end = nullptr;
    TextFlags flags;
    p = ScanText(body_begin, body_end, flags);
    if (p == nullptr) return nullptr;
    auto length = static_cast<std::size_t>(body_end - body_begin);
    if (flags.malformed) {
      text = DecodeGrowing(body_begin, body_end);
    } else if (flags.escaped) {
      char* decoded_end = DecodeJsonText(body_begin, body_end, body_begin);
      text = std::string_view(body_begin, static_cast<std::size_t>(decoded_end - body_begin));
    } else {
      text = std::string_view(body_begin, length);
    }
    return p;
  }

  // Each malformed byte grows into three, so the text is decoded aside, then
  // put back in place if it fits there, else into the storage's own room.
  std::string_view DecodeGrowing(char* body_begin, char* body_end) {
    auto source_length = static_cast<std::size_t>(body_end - body_begin);
    if (scratch_.size() < 3 * source_length) scratch_.resize(3 * source_length);
    char* decoded_end = DecodeJsonText(body_begin, body_end, scratch_.data());
    auto length = static_cast<std::size_t>(decoded_end - scratch_.data());
    char* target = length <= source_length ? body_begin : storage_.Allocate(length);
    std::memcpy(target, scratch_.data(), length);
    return std::string_view(target, length);
  }

  // `p` is at a backslash inside a string; returns the position past the escape.
  char* CheckEscape(char* p) {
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

  // Skips a string body from just past its opening quote, checking its syntax
  // only: any byte of 0x80 and above may stand in it.
  char* SkipString(char* p) {
    for (;;) {
      p = FindStringSpecial<false>(p);
      if (*p == '"') return p + 1;
      if (*p != '\\') return Fail(p, kInString);
      p = CheckEscape(p);
      if (p == nullptr) return nullptr;
    }
  }

  // `p` is at the 't', 'f' or 'n' of a literal.
  char* SkipLiteral(char* p) {
    std::string_view word = *p == 't' ? "true" : *p == 'f' ? "false" : "null";
    // The padding after the buffer keeps the compare inside it.
    if (std::memcmp(p, word.data(), word.size()) == 0) return p + word.size();
    std::size_t index = 1;
    while (p[index] == word[index]) ++index;
    syntax_error_ =
        LiteralErrorText(static_cast<unsigned char>(p[index]), p + index >= end_, word, index);
    return nullptr;
  }

  // `p` is at the '-' or first digit of a number.
  char* SkipNumber(char* p) {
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

  // `p` is where a value should begin; returns the position past a string,
  // number or literal.
  char* SkipScalar(char* p) {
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

  // Skips the value that should begin at `p`, checking its syntax, inside
  // `depth` open arrays and objects. Builds nothing.
  char* SkipValue(char* p, int depth) {
    const int outer_depth = depth;
    for (;;) {
      // A value begins at `p`.
      char c = *p;
      if (c == '{' || c == '[') {
        if (depth == kMaxDepth) return Fail(p, kTooDeep);
        SetIsObject(depth, c == '{');
        ++depth;
        p = SkipSpace(p + 1);
        if (*p != (c == '{' ? '}' : ']')) {
          if (c == '{') {
            p = SkipKeyAndColon(p);
            if (p == nullptr) return nullptr;
          }
          continue;  // the first member's value
        }
        ++p;
        --depth;
      } else {
        p = SkipScalar(p);
        if (p == nullptr) return nullptr;
      }
      // A value ended before `p`: close what it ends, find the next value.
      for (;;) {
        if (depth == outer_depth) return p;
        p = SkipSpace(p);
        bool object = IsObject(depth - 1);
        if (*p == ',') {
          p = SkipSpace(p + 1);
          if (object) {
            p = SkipKeyAndColon(p);
            if (p == nullptr) return nullptr;
          }
          break;
        }
        if (*p != (object ? '}' : ']')) return Fail(p, object ? kAfterPair : kAfterElement);
        ++p;
        --depth;
      }
    }
  }

  char* SkipKeyAndColon(char* p) {
    if (*p != '"') return Fail(p, kBeginKey);
    p = SkipString(p + 1);
    if (p == nullptr) return nullptr;
    p = SkipSpace(p);
    if (*p != ':') return Fail(p, kAfterKey);
    return SkipSpace(p + 1);
  }

  void SetIsObject(int depth, bool object) {
    std::uint64_t bit = std::uint64_t{1} << (depth % 64);
    std::uint64_t& word = is_object_[static_cast<std::size_t>(depth / 64)];
    word = object ? word | bit : word & ~bit;
  }

  bool IsObject(int depth) const {
    return (is_object_[static_cast<std::size_t>(depth / 64)] >> (depth % 64)) & 1;
  }

  TextStorage& storage_;
  char* begin_;
  char* end_;
  // One bit per open array or object of a skipped value: set for an object.
  std::array<std::uint64_t, (kMaxDepth + 63) / 64> is_object_{};
  std::string scratch_;  // room for decoding texts that grow
  std::string syntax_error_;
  std::string type_error_;
};

}  // namespace

DecodeResult DecodeConfig(std::unique_ptr<char[]> file, std::size_t size) {
  DecodeResult result;
  result.config.storage = TextStorage(std::move(file), size);
  try {
    Decoder decoder(result.config.storage);
    result.error = decoder.Decode(result.config.Kunden);
  } catch (const std::bad_alloc&) {
    result.error = "out of memory";
  }
  if (!result.error.empty()) result.config.Kunden.clear();
  return result;
}

}  // namespace anmelden
