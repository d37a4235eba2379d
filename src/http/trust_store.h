// Which certificates the client's TLS connections are checked against: the
// system's trust store, by the means of the TLS library the build has.
#ifndef ANMELDEN_HTTP_TRUST_STORE_H_
#define ANMELDEN_HTTP_TRUST_STORE_H_

#include <curl/curl.h>

namespace anmelden {

// Sets where the handle's TLS connections, to the server and to an https
// proxy, find the certificates they trust. Verification itself is never off.
[[nodiscard]] CURLcode ApplyTrustStore(CURL* curl);

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_TRUST_STORE_H_
