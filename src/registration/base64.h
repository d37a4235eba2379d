#ifndef ANMELDEN_REGISTRATION_BASE64_H_
#define ANMELDEN_REGISTRATION_BASE64_H_

#include <string>
#include <string_view>

namespace anmelden {

// Base64 with the standard alphabet and padding.
std::string Base64(std::string_view bytes);

// The value of a Basic credentials field: "Basic " and Base64 of user:password.
std::string BasicCredentials(std::string_view user, std::string_view password);

}  // namespace anmelden

#endif  // ANMELDEN_REGISTRATION_BASE64_H_
