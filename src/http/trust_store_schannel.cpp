// The trust store of a build whose TLS library is Schannel (Windows).
#include "http/trust_store.h"

#include <cstdlib>

#include "http/option_setter.h"
#include "quote.h"

namespace anmelden {
namespace {

// The CA file named in SSL_CERT_FILE; nullptr where none is.
const char* CaFile() {
  const char* ca_file = std::getenv("SSL_CERT_FILE");
  return ca_file != nullptr && *ca_file != '\0' ? ca_file : nullptr;
}

}  // namespace

// Schannel checks against the system's store. A deployment may name a CA file
// of its own in SSL_CERT_FILE, as with OpenSSL; the library then checks the
// chain against that file instead (Schannel has no CA directory). Where no revocation list can be
// reached for a certificate, as for most private CAs, the check goes on without it.
CURLcode ApplyTrustStore(CURL* curl) {
  OptionSetter set(curl);
  const char* ca_file = CaFile();
  set(CURLOPT_CAINFO, ca_file);
  set(CURLOPT_PROXY_CAINFO, ca_file);
  set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  set(CURLOPT_PROXY_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  return set.code();
}

// Schannel reports an unknown issuer only in its message: the system's check
// with SEC_E_UNTRUSTED_ROOT, the library's check against a CA file with the
// chain's trust error.
UnknownIssuer FindUnknownIssuer(CURL*, CURLcode code, std::string_view message) {
  if (code == CURLE_OK) return UnknownIssuer::kNone;
  for (std::string_view mark :
       {"SEC_E_UNTRUSTED_ROOT", "CERT_TRUST_IS_UNTRUSTED_ROOT", "CERT_TRUST_IS_PARTIAL_CHAIN"}) {
    if (message.find(mark) != std::string_view::npos) return UnknownIssuer::kTarget;
  }
  return UnknownIssuer::kNone;
}

std::string TrustedCertificates() {
  const char* ca_file = CaFile();
  if (ca_file == nullptr) return "the system's store";
  return "SSL_CERT_FILE " + Quote(ca_file);
}

}  // namespace anmelden
