#include "customers/decoder.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "ascii.h"
#include "customers/byte_scan.h"
#include "customers/short_key.h"
#include "customers/syntax_error.h"
#include "customers/text_decode.h"
#include "utf8.h"

namespace anmelden {
namespace {

constexpr int kMaxDepth = 10000;

// How many arrays and objects are open around a value at each place of the
// list: the nesting limit counts them too.
constexpr int kDepthOfDocument = 0;
constexpr int kDepthInConfig = 1;  // a member of the top-level object
constexpr int kDepthInKunden = 2;  // an element of the list
constexpr int kDepthInKunde = 3;   // a member of a customer

// The fields of a Kunde in their declared order, with their JSON keys.
struct KundeField {
  std::string_view key;
  std::string_view Kunde::*member;
};
constexpr std::array<KundeField, 8> kKundeFields = {{
    {"vorname", &Kunde::Vorname},
    {"nachname", &Kunde::Nachname},
    {"strasse", &Kunde::Strasse},
    {"plz", &Kunde::PLZ},
    {"ort", &Kunde::Ort},
    {"tel", &Kunde::Tel},
    {"gebdat", &Kunde::Gebdat},
    {"geschlecht", &Kunde::Geschlecht},
}};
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
      if (ToLower(c) != letter) return false;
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

constexpr auto kFieldShortKeys = [] {
  std::array<ShortKey, kKundeFields.size()> keys;
  for (std::size_t i = 0; i < kKundeFields.size(); ++i) keys[i] = ShortKey::Of(kKundeFields[i].key);
  return keys;
}();

// For each key length and initial, the one field whose key could be meant,
// or -1. The initial counts by its low five bits, which are the same for
// both cases of a letter; no two field keys have both length and initial alike.
constexpr auto kCandidateField = [] {
  std::array<std::array<signed char, 32>, ShortKey::kMaxSize + 1> table;
  for (auto& row : table) row.fill(-1);
  for (std::size_t i = 0; i < kKundeFields.size(); ++i) {
    std::string_view key = kKundeFields[i].key;
    signed char& slot = table[key.size()][key[0] & 31];
    if (slot != -1) throw "two field keys alike in length and initial";
    slot = static_cast<signed char>(i);
  }
  return table;
}();

// The index of the Kunde field that `key` selects, or -1. `key` lies in the
// file buffer, whose padding keeps ShortKey::kMaxSize bytes from its start
// readable.
int KundeFieldFor(std::string_view key) {
  if (key.size() <= ShortKey::kMaxSize) {
    ShortKey folded = ShortKey::Load(key.data(), key.size());
    if (folded.ascii()) {
      // The byte after an empty key is its closing quote.
      int field = kCandidateField[key.size()][key.data()[0] & 31];
      return field >= 0 && folded == kFieldShortKeys[static_cast<std::size_t>(field)] ? field : -1;
    }
  }
  // Only keys with other bytes (the Kelvin sign, the long s) need the full comparison.
  for (std::size_t i = 0; i < kKundeFields.size(); ++i) {
    if (FoldEqual(kKundeFields[i].key, key)) return static_cast<int>(i);
  }
  return -1;
}

bool SelectsKunden(std::string_view key) { return key == kKundenKey || FoldEqual(kKundenKey, key); }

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
  explicit Decoder(ListStorage& storage)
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
      p = SkipValue(p, kDepthOfDocument);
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
        type_error_ += kKundeFields[static_cast<std::size_t>(meant_for)].key;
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
      if (!matchable || !SelectsKunden(key)) return SkipValue(value, kDepthInConfig);
      if (*value == '[') return DecodeKunden(value, kunden);
      if (*value == 'n') {
        kunden.clear();
        return SkipLiteral(value);
      }
      TypeError(*value, kForKunden);
      return SkipValue(value, kDepthInConfig);
    });
  }

  // `p` is at the '[' of "kunden"; a later "kunden" replaces an earlier one.
  char* DecodeKunden(char* p, std::vector<Kunde>& kunden) {
    kunden.clear();
    const char* list_begin = p;
    p = SkipSpace(p + 1);
    if (*p == ']') return p + 1;
    for (;;) {
      storage_.MakeRoomForRecord(kunden, list_begin, p);
      // Filled on the stack, then copied: cheaper than clearing the new
      // element in place.
      Kunde kunde;
      if (*p == '{') {
        p = DecodeKunde(p, kunde);
      } else if (*p == 'n') {
        p = SkipLiteral(p);
      } else {
        TypeError(*p, kForKundenElement);
        p = SkipValue(p, kDepthInKunden);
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

  // `p` is at the '{' of a customer.
  char* DecodeKunde(char* p, Kunde& kunde) {
    return DecodeObject(p, [&](char* value, std::string_view key, bool matchable) -> char* {
      int field = matchable ? KundeFieldFor(key) : -1;
      if (field < 0) return SkipValue(value, kDepthInKunde);
      if (*value == '"')
        return ReadText(value + 1, kunde.*kKundeFields[static_cast<std::size_t>(field)].member);
      if (*value == 'n') return SkipLiteral(value);  // null keeps what the field holds
      TypeError(*value, field);
      return SkipValue(value, kDepthInKunde);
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

  // Skips the value that should begin at `p`, checking its syntax; `depth`
  // arrays and objects are open around it. Builds nothing.
  char* SkipValue(char* p, int depth) {
    // Most skipped values are numbers and strings, which open nothing.
    if (*p != '{' && *p != '[') return SkipScalar(p);
    const int outer_depth = depth;
    for (;;) {
      p = SkipFirstLeaf(p, depth);
      if (p == nullptr) return nullptr;
      p = CloseToNextValue(p, depth, outer_depth);
      if (p == nullptr || depth == outer_depth) return p;
    }
  }

  // From where a value begins, opens its arrays and objects down to the
  // first value in them without members (a scalar, or an empty array or
  // object) and steps past that one; `depth` counts the open levels.
  char* SkipFirstLeaf(char* p, int& depth) {
    for (;;) {
      char open = *p;
      if (open != '{' && open != '[') return SkipScalar(p);
      if (depth == kMaxDepth) return Fail(p, kTooDeep);
      p = SkipSpace(p + 1);
      if (*p == (open == '{' ? '}' : ']')) return p + 1;
      SetIsObject(depth, open == '{');
      ++depth;
      if (open == '{') {
        p = SkipKeyAndColon(p);
        if (p == nullptr) return nullptr;
      }
    }
  }

  // From just past a value inside the skipped one: closes the arrays and
  // objects that end there, down to `outer_depth`, and steps to the next
  // value when a comma follows.
  char* CloseToNextValue(char* p, int& depth, int outer_depth) {
    while (depth > outer_depth) {
      p = SkipSpace(p);
      bool object = IsObject(depth - 1);
      if (*p == ',') {
        p = SkipSpace(p + 1);
        return object ? SkipKeyAndColon(p) : p;
      }
      if (*p != (object ? '}' : ']')) return Fail(p, object ? kAfterPair : kAfterElement);
      ++p;
      --depth;
    }
    return p;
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

  ListStorage& storage_;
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
  result.config.storage = ListStorage(std::move(file), size);
  Decoder decoder(result.config.storage);
  result.error = decoder.Decode(result.config.Kunden);
  if (!result.error.empty()) result.config.Kunden.clear();
  return result;
}

}  // namespace anmelden
