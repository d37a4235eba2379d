// Which customer field, if any, an object key of the customer list selects,
// and whether a key selects the list itself: keys match without regard to
// ASCII case, the Kelvin sign standing for k and the long s for s. The
// matching is derived from kKundeFields when the tool is compiled.
#ifndef ANMELDEN_CUSTOMERS_FIELD_MATCH_H_
#define ANMELDEN_CUSTOMERS_FIELD_MATCH_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ascii.h"
#include "customers/kunde_fields.h"
#include "customers/short_key.h"

namespace anmelden {

inline constexpr std::string_view kKundenKey = "kunden";

// Equal without regard to the case of ASCII letters, the Kelvin sign standing
// for k and the long s for s. `name` is a JSON key of lower-case letters.
inline bool FoldEqual(std::string_view name, std::string_view key) {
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

namespace field_match_internal {

// Whether the matching below can find `key`: lower-case ASCII letters only,
// which ShortKey::Load gives for any case, and short enough to load as one.
constexpr bool IsMatchableKey(std::string_view key) {
  if (key.empty() || key.size() > ShortKey::kMaxSize) return false;
  for (char c : key) {
    if (!IsLowerAlpha(c)) return false;
  }
  return true;
}

inline constexpr auto kFieldShortKeys = [] {
  std::array<ShortKey, kKundeFields.size()> keys;
  for (std::size_t i = 0; i < kKundeFields.size(); ++i) {
    keys[i] = ShortKey::Of(kKundeFields[i].json_key);
  }
  return keys;
}();

// For each key length and initial, the one field whose key could be meant,
// or kNoField. The initial counts by its low five bits, which are the same for
// both cases of a letter.
inline constexpr std::uint8_t kNoField = 0xFF;
struct CandidateTable {
  std::array<std::array<std::uint8_t, 32>, ShortKey::kMaxSize + 1> field;
  bool keys_fit = true;  // every key matchable, none alike in length and initial with another
};

inline constexpr CandidateTable kCandidates = [] {
  CandidateTable table{};
  for (auto& row : table.field) row.fill(kNoField);
  for (std::size_t i = 0; i < kKundeFields.size(); ++i) {
    std::string_view key = kKundeFields[i].json_key;
    if (!IsMatchableKey(key)) return CandidateTable{{}, false};
    std::uint8_t& slot = table.field[key.size()][static_cast<unsigned char>(key[0]) & 31U];
    if (slot != kNoField) table.keys_fit = false;
    slot = static_cast<std::uint8_t>(i);
  }
  return table;
}();

// A row whose JSON key this matching cannot tell apart fails here: the key
// would need another way to match.
static_assert(kCandidates.keys_fit,
              "every JSON key in kKundeFields is of lower-case letters, at most "
              "ShortKey::kMaxSize long, and differs from the others in length or initial");

}  // namespace field_match_internal

// The field that `key` selects, or null. `key` lies in the file buffer,
// whose padding keeps ShortKey::kMaxSize bytes from its start readable.
inline const KundeField* KundeFieldFor(std::string_view key) {
  using namespace field_match_internal;
  if (key.size() <= ShortKey::kMaxSize) {
    ShortKey folded = ShortKey::Load(key.data(), key.size());
    if (folded.ascii()) {
      // The byte after an empty key is its closing quote.
      std::size_t index =
          kCandidates.field[key.size()][static_cast<unsigned char>(key.data()[0]) & 31U];
      if (index == kNoField) return nullptr;
      return folded == kFieldShortKeys[index] ? &kKundeFields[index] : nullptr;
    }
  }
  // Only keys with other bytes (the Kelvin sign, the long s) need the full comparison.
  for (const KundeField& field : kKundeFields) {
    if (FoldEqual(field.json_key, key)) return &field;
  }
  return nullptr;
}

inline bool SelectsKunden(std::string_view key) {
  return key == kKundenKey || FoldEqual(kKundenKey, key);
}

}  // namespace anmelden

#endif  // ANMELDEN_CUSTOMERS_FIELD_MATCH_H_
