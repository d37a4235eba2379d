// The customer list's schema walk: the top-level object, its "kunden" list
// and each customer's text fields, filled on the one pass of the scanner,
// with the first type error in document order; whatever else the document
// holds is skipped.
#include "customers/decoder.h"

#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "customers/byte_scan.h"
#include "customers/field_match.h"
#include "customers/in_place_edits.h"
#include "customers/json_scanner.h"
#include "customers/kunde_fields.h"
#include "customers/syntax_error.h"
#include "customers/text_decode.h"
#include "customers/type_error.h"
#include "customers/value_skipper.h"
#include "result.h"

namespace anmelden {
namespace {

// How many arrays and objects are open around a value at each place of the
// list: the nesting limit counts them too.
constexpr int kDepthOfDocument = 0;
constexpr int kDepthInConfig = 1;  // a member of the top-level object
constexpr int kDepthInKunden = 2;  // an element of the list
constexpr int kDepthInKunde = 3;   // a member of a customer

class Decoder {
 public:
  explicit Decoder(ListStorage& storage)
      : storage_(storage),
        scanner_(storage.file_data(), storage.file_size()),
        skipper_(scanner_),
        edits_(storage.file_data()),
        type_error_edits_(storage.file_data()) {}

  // Fills `kunden`; fails with the syntax error, else the first type error,
  // and sets `place` to where that stands.
  [[nodiscard]] Status Decode(std::vector<Kunde>& kunden, FailurePlace& place) {
    char* p = SkipSpace(scanner_.begin());
    if (*p == '{') {
      p = DecodeConfigObject(p, kunden);
    } else if (*p == 'n') {
      p = scanner_.SkipLiteral(p);
    } else {
      TypeError(p, kIntoConfig);
      p = skipper_.SkipValue(p, kDepthOfDocument);
    }
    if (p != nullptr) {
      p = SkipSpace(p);
      if (p != scanner_.end()) p = scanner_.Fail(p, kAfterTopLevel);
    }
    if (const std::optional<Failure>& error = scanner_.syntax_error()) {
      place = {edits_.PositionOf(scanner_.begin(), scanner_.syntax_error_at()), customer_};
      return *error;
    }
    if (type_error_) {
      place = {type_error_edits_.PositionOf(scanner_.begin(), type_error_at_),
               type_error_customer_};
      return *type_error_;
    }
    return {};
  }

 private:
  // Keeps the first type error, with what its place takes: the walk goes
  // on, for a syntax error later in the document wins over it, and texts
  // after it may yet be rewritten.
  void TypeError(const char* at, std::string_view target) {
    if (!type_error_) NoteTypeError(at, TypeErrorText(*at, target));
  }

  void FieldTypeError(const char* at, const KundeField& field) {
    if (!type_error_) NoteTypeError(at, FieldTypeErrorText(*at, field.json_key));
  }

  void NoteTypeError(const char* at, std::string text) {
    type_error_ = Failure{std::move(text)};
    type_error_at_ = at;
    type_error_edits_ = edits_;
    type_error_customer_ = customer_;
  }

  // Walks the members of an object, `p` at its '{'. `read_value` reads a
  // member's value, given its key, and returns where the value ends, or
  // null after a syntax error.
  template <typename ReadValue>
  [[nodiscard]] char* DecodeObject(char* p, ReadValue read_value) {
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
        return scanner_.Fail(p, kAfterPair);
      }
    }
  }

  // `p` is at the top-level '{'.
  [[nodiscard]] char* DecodeConfigObject(char* p, std::vector<Kunde>& kunden) {
    return DecodeObject(p, [&](char* value, std::string_view key, bool matchable) -> char* {
      if (!matchable || !SelectsKunden(key)) return skipper_.SkipValue(value, kDepthInConfig);
      if (*value == '[') return DecodeKunden(value, kunden);
      if (*value == 'n') {
        kunden.clear();
        return scanner_.SkipLiteral(value);
      }
      TypeError(value, kIntoKunden);
      return skipper_.SkipValue(value, kDepthInConfig);
    });
  }

  // `p` is at the '[' of "kunden"; a later "kunden" replaces an earlier one.
  // Kept out of line: GCC then keeps each customer's walk inside this loop,
  // which takes 2% fewer instructions than the split it would choose.
  [[nodiscard, gnu::noinline]] char* DecodeKunden(char* p, std::vector<Kunde>& kunden) {
    kunden.clear();
    const char* list_begin = p;
    p = SkipSpace(p + 1);
    if (*p == ']') return p + 1;
    for (;;) {
      customer_ = kunden.size() + 1;
      storage_.MakeRoomForRecord(kunden, list_begin, p);
      // Filled on the stack, then copied: cheaper than clearing the new
      // element in place.
      Kunde kunde;
      if (*p == '{') {
        p = DecodeKunde(p, kunde);
      } else if (*p == 'n') {
        p = scanner_.SkipLiteral(p);
      } else {
        TypeError(p, kIntoKunde);
        p = skipper_.SkipValue(p, kDepthInKunden);
      }
      if (p == nullptr) return nullptr;
      kunden.push_back(kunde);
      p = SkipSpace(p);
      if (*p == ',') {
        p = SkipSpace(p + 1);
      } else if (*p == ']') {
        customer_ = 0;
        return p + 1;
      } else {
        return scanner_.Fail(p, kAfterElement);
      }
    }
  }

  // `p` is at the '{' of a customer.
  [[nodiscard]] char* DecodeKunde(char* p, Kunde& kunde) {
    return DecodeObject(p, [&](char* value, std::string_view key, bool matchable) -> char* {
      const KundeField* field = matchable ? KundeFieldFor(key) : nullptr;
      if (field == nullptr) return skipper_.SkipValue(value, kDepthInKunde);
      if (*value == '"') return ReadText(value + 1, kunde.*field->member);
      if (*value == 'n') return scanner_.SkipLiteral(value);  // null keeps what the field holds
      FieldTypeError(value, *field);
      return skipper_.SkipValue(value, kDepthInKunde);
    });
  }

  // `p` is where an object key should begin. Reads the key, decoding it in
  // place if needed, and the colon; returns the start of the value.
  // `matchable` is false for a key holding malformed UTF-8: its U+FFFD
  // could match no field.
  [[nodiscard]] char* ReadKeyAndColon(char* p, std::string_view& key, bool& matchable) {
    if (*p != '"') return scanner_.Fail(p, kBeginKey);
    char* key_begin = p + 1;
    char* key_end = nullptr;
    TextFlags flags;
    p = scanner_.ScanText(key_begin, key_end, flags);
    if (p == nullptr) return nullptr;
    matchable = !flags.malformed;
    if (flags.escaped && matchable) key_end = DecodeInPlace(key_begin, key_end, flags);
    key = std::string_view(key_begin, static_cast<std::size_t>(key_end - key_begin));
    return scanner_.SkipColon(p);
  }

  // Reads a string value from just past its opening quote into `text`.
  [[nodiscard]] char* ReadText(char* p, std::string_view& text) {
    char* body_begin = p;
    char* body_end = nullptr;
    TextFlags flags;
    p = scanner_.ScanText(body_begin, body_end, flags);
    if (p == nullptr) return nullptr;
    auto length = static_cast<std::size_t>(body_end - body_begin);
    if (flags.malformed) {
      text = DecodeGrowing(body_begin, body_end, flags);
    } else if (flags.escaped) {
      char* decoded_end = DecodeInPlace(body_begin, body_end, flags);
      text = std::string_view(body_begin, static_cast<std::size_t>(decoded_end - body_begin));
    } else {
      text = std::string_view(body_begin, length);
    }
    return p;
  }

  // Each malformed byte grows into three, so the text is decoded aside, then
  // put back in place if it fits there, else into the storage's own room.
  std::string_view DecodeGrowing(char* body_begin, char* body_end, const TextFlags& flags) {
    auto source_length = static_cast<std::size_t>(body_end - body_begin);
    if (scratch_.size() < 3 * source_length) scratch_.resize(3 * source_length);
    char* decoded_end = DecodeJsonText(body_begin, body_end, scratch_.data());
    auto length = static_cast<std::size_t>(decoded_end - scratch_.data());
    if (length > source_length) {
      char* target = storage_.Allocate(length);
      std::memcpy(target, scratch_.data(), length);
      return std::string_view(target, length);
    }
    std::memcpy(body_begin, scratch_.data(), length);
    NoteEdit(body_begin, body_end, flags);
    return std::string_view(body_begin, length);
  }

  // Decodes the well-formed body [begin, end) over itself; returns the end
  // of the decoded text.
  char* DecodeInPlace(char* begin, char* end, const TextFlags& flags) {
    char* decoded_end = DecodeJsonText(begin, end, begin);
    NoteEdit(begin, end, flags);
    return decoded_end;
  }

  void NoteEdit(const char* begin, const char* end, const TextFlags& flags) {
    auto characters = static_cast<std::size_t>(end - begin) - flags.continuation_bytes;
    edits_.Note(begin, end, characters, flags.line_feeds);
  }

  ListStorage& storage_;
  JsonScanner scanner_;
  ValueSkipper skipper_;
  std::string scratch_;  // room for decoding texts that grow
  InPlaceEdits edits_;
  // The customer whose element the walk is in or has just read; 0 outside
  // the list.
  std::size_t customer_ = 0;
  std::optional<Failure> type_error_;
  const char* type_error_at_ = nullptr;
  InPlaceEdits type_error_edits_;
  std::size_t type_error_customer_ = 0;
};

}  // namespace

Result<Config> DecodeConfig(std::unique_ptr<char[]> file, std::size_t size, FailurePlace& place) {
  Config config;
  config.storage = ListStorage(std::move(file), size);
  Decoder decoder(config.storage);
  Status decoded = decoder.Decode(config.Kunden, place);
  if (!decoded) return Failure{decoded.failure()};
  return config;
}

}  // namespace anmelden
