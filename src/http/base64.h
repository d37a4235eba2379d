// Base64, the encoding of Basic credentials.
#ifndef ANMELDEN_HTTP_BASE64_H_
#define ANMELDEN_HTTP_BASE64_H_

#include <string>
#include <string_view>

namespace anmelden {

// Base64 with the standard alphabet and padding.
std::string Base64(std::string_view bytes);

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_BASE64_H_
