// The texts of the customer list's type errors: a value of one JSON kind
// where the list wants another.
#ifndef ANMELDEN_CUSTOMERS_TYPE_ERROR_H_
#define ANMELDEN_CUSTOMERS_TYPE_ERROR_H_

#include <string>
#include <string_view>

namespace anmelden {

// What a value of the wrong kind was meant to become, as the texts name it.
inline constexpr std::string_view kIntoConfig = "value of type Config";
inline constexpr std::string_view kIntoKunden = "field kunden of type []Kunde";
inline constexpr std::string_view kIntoKunde = "field kunden of type Kunde";

// "json: cannot unmarshal <kind> into <target>" for the value whose first
// byte is `first`: an object, array, string, bool or number.
std::string TypeErrorText(char first, std::string_view target);

// The same for the text field of a customer whose JSON key is `json_key`.
std::string FieldTypeErrorText(char first, std::string_view json_key);

}  // namespace anmelden

#endif  // ANMELDEN_CUSTOMERS_TYPE_ERROR_H_
