/*
 * Joins user and password with a colon into one string, then encodes it as a whole.
 */
#include "http/credentials.h"

#include "http/base64.h"

namespace anmelden {

std::string BasicCredentials(std::string_view user, std::string_view password) {
  std::string pair;
  pair.reserve(user.size() + 1 + password.size());
  pair.append(user).append(":").append(password);
  return "Basic " + Base64(pair);
}

}  // namespace anmelden
