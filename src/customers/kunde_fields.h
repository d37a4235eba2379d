// The one table of a customer's fields: the member of Kunde, its key in the
// customer list and its key in the registration form, one row per field in
// the order of the registration form's fields. The form key belongs to the
// registration request, yet the table lives here with Kunde: registration
// builds on the customers layer, never the other way round. A new field is
// one row here (and its tests); the decoder's key matching and the form's
// key order are derived from the rows when the tool is compiled.
#ifndef ANMELDEN_CUSTOMERS_KUNDE_FIELDS_H_
#define ANMELDEN_CUSTOMERS_KUNDE_FIELDS_H_

#include <array>
#include <cstddef>
#include <string_view>

#include "customers/kunde.h"

namespace anmelden {

struct KundeField {
  std::string_view Kunde::*member;
  std::string_view json_key;  // lower-case letters; the list may write them in any case
  std::string_view form_key;
};

inline constexpr std::array<KundeField, 8> kKundeFields = {{
    {&Kunde::Nachname, "nachname", "kuname"},
    {&Kunde::Vorname, "vorname", "kuvorna"},
    {&Kunde::Strasse, "strasse", "kustras"},
    {&Kunde::PLZ, "plz", "kuplz"},
    {&Kunde::Ort, "ort", "kuort"},
    {&Kunde::Tel, "tel", "kutel"},
    {&Kunde::Gebdat, "gebdat", "kugebdat"},
    {&Kunde::Geschlecht, "geschlecht", "kusex"},
}};

// A member of Kunde added without its row, or a row twice, fails here.
static_assert(sizeof(Kunde) == kKundeFields.size() * sizeof(std::string_view),
              "every member of Kunde has one row in kKundeFields");
static_assert(
    [] {
      for (std::size_t i = 0; i < kKundeFields.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
          if (kKundeFields[i].member == kKundeFields[j].member) return false;
        }
      }
      return true;
    }(),
    "no member of Kunde has two rows in kKundeFields");

}  // namespace anmelden

#endif  // ANMELDEN_CUSTOMERS_KUNDE_FIELDS_H_
