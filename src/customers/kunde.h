// The customer record.
#ifndef ANMELDEN_CUSTOMERS_KUNDE_H_
#define ANMELDEN_CUSTOMERS_KUNDE_H_

#include <string_view>

namespace anmelden {

// One customer. Every field is UTF-8 text, empty when absent. The texts are
// views into the storage of the Config the record came from, so copying a
// Kunde is cheap and the record stays valid as long as its Config lives.
struct Kunde {
  std::string_view Vorname;
  std::string_view Nachname;
  std::string_view Strasse;
  std::string_view PLZ;
  std::string_view Ort;
  std::string_view Tel;
  std::string_view Gebdat;
  std::string_view Geschlecht;
};

}  // namespace anmelden

#endif  // ANMELDEN_CUSTOMERS_KUNDE_H_
