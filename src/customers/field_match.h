// Which customer field, if any, an object key of the customer list selects,
// and whether a key selects the list itself: keys match without regard to
// ASCII case, the Kelvin sign standing for k and the long s for s.
#ifndef ANMELDEN_CUSTOMERS_FIELD_MATCH_H_
#define ANMELDEN_CUSTOMERS_FIELD_MATCH_H_

#include <array>
#include <cstddef>
#include <string_view>

#include "ascii.h"
#include "customers/kunde.h"
#include "customers/short_key.h"

namespace anmelden {

// The fields of a Kunde in their declared order, with their JSON keys.
struct KundeField {
  std::string_view key;
  std::string_view Kunde::*member;
};
inline constexpr std::array<KundeField, 8> kKundeFields = {{
    {"vorname", &Kunde::Vorname},
    {"nachname", &Kunde::Nachname},
    {"strasse", &Kunde::Strasse},
    {"plz", &Kunde::PLZ},
    {"ort", &Kunde::Ort},
    {"tel", &Kunde::Tel},
    {"gebdat", &Kunde::Gebdat},
    {"geschlecht", &Kunde::Geschlecht},
}};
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

inline constexpr auto kFieldShortKeys = [] {
  std::array<ShortKey, kKundeFields.size()> keys;
  for (std::size_t i = 0; i < kKundeFields.size(); ++i) keys[i] = ShortKey::Of(kKundeFields[i].key);
  return keys;
}();

// For each key length and initial, the one field whose key could be meant,
// or -1. The initial counts by its low five bits, which are the same for
// both cases of a letter; no two field keys have both length and initial alike.
inline constexpr auto kCandidateField = [] {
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

}  // namespace field_match_internal

// The index of the Kunde field that `key` selects, or -1. `key` lies in the
// file buffer, whose padding keeps ShortKey::kMaxSize bytes from its start
// readable.
inline int KundeFieldFor(std::string_view key) {
  using namespace field_match_internal;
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

inline bool SelectsKunden(std::string_view key) {
  return key == kKundenKey || FoldEqual(kKundenKey, key);
}

}  // namespace anmelden

#endif  // ANMELDEN_CUSTOMERS_FIELD_MATCH_H_
