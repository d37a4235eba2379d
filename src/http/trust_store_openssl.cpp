// The trust store of a build whose TLS library is OpenSSL.
#include "http/trust_store.h"

#include <openssl/ssl.h>

#include "http/option_setter.h"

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
