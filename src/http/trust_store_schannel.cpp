// The trust store of a build whose TLS library is Schannel (Windows).
#include "http/trust_store.h"

#include <cstdlib>

#include "http/option_setter.h"

namespace anmelden {

// Schannel checks against the system's store. A deployment may name a CA file
// of its own in SSL_CERT_FILE, as with OpenSSL; the library then checks the
// chain against that file instead (Schannel has no CA directory). Where no revocation list can be
// reached for a certificate, as for most private CAs, the check goes on without it.
CURLcode ApplyTrustStore(CURL* curl) {
  OptionSetter set(curl);
  const char* ca_file = std::getenv("SSL_CERT_FILE");
  if (ca_file != nullptr && *ca_file == '\0') ca_file = nullptr;
  set(CURLOPT_CAINFO, ca_file);
  set(CURLOPT_PROXY_CAINFO, ca_file);
  set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  set(CURLOPT_PROXY_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  return set.code();
}

}  // namespace anmelden
