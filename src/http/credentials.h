// HTTP Basic credentials, as the value of an Authorization field.
#ifndef ANMELDEN_HTTP_CREDENTIALS_H_
#define ANMELDEN_HTTP_CREDENTIALS_H_

#include <string>
#include <string_view>

namespace anmelden {

// "Basic " and the Base64 of user, ":" and password.
std::string BasicCredentials(std::string_view user, std::string_view password);

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_CREDENTIALS_H_
