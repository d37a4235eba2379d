#include "registration/trust_store.h"

#include "registration/option_setter.h"

// The one place where the builds differ beyond src/platform/: the TLS library.
#ifdef _WIN32

#include <cstdlib>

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

#else

#include <openssl/ssl.h>

namespace anmelden {
namespace {

// OpenSSL's default verify locations are the system's trust store, and
// honour SSL_CERT_FILE and SSL_CERT_DIR.
CURLcode UseSystemTrustStore(CURL*, void* ssl_context, void*) {
  if (SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(ssl_context)) != 1) {
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

}  // namespace

CURLcode ApplyTrustStore(CURL* curl) {
  OptionSetter set(curl);
  set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  set(CURLOPT_SSL_CTX_FUNCTION, &UseSystemTrustStore);
  return set.code();
}

}  // namespace anmelden

#endif
