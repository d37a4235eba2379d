// The trust store of a build whose TLS library is OpenSSL.
#include "http/trust_store.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>

#include "http/option_setter.h"
#include "quote.h"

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

// The verification results of a chain that reaches no trusted certificate.
bool IssuerUnknown(long result) {
  return result == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT ||
         result == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY ||
         result == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE ||
         result == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT ||
         result == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN;
}

bool VerifyResultIs(CURL* curl, CURLINFO info) {
  long result = 0;
  return curl_easy_getinfo(curl, info, &result) == CURLE_OK && IssuerUnknown(result);
}

// One of the two places OpenSSL's default paths take certificates from: the
// variable's value where it is set (even empty, as OpenSSL reads it), else
// the system's.
struct TrustPlace {
  const char* variable;
  const char* value;  // nullptr where the variable is not set
  const char* system;
};

std::string Named(const TrustPlace& place) {
  if (place.value == nullptr) return std::string("the system's ") + place.system;
  return std::string(place.variable) + " " + Quote(place.value);
}

}  // namespace

CURLcode ApplyTrustStore(CURL* curl) {
  OptionSetter set(curl);
  set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  set(CURLOPT_SSL_CTX_FUNCTION, &UseSystemTrustStore);
  return set.code();
}

UnknownIssuer FindUnknownIssuer(CURL* curl, CURLcode code, std::string_view) {
  if (code != CURLE_PEER_FAILED_VERIFICATION) return UnknownIssuer::kNone;
  if (VerifyResultIs(curl, CURLINFO_PROXY_SSL_VERIFYRESULT)) return UnknownIssuer::kProxy;
  if (VerifyResultIs(curl, CURLINFO_SSL_VERIFYRESULT)) return UnknownIssuer::kTarget;
  return UnknownIssuer::kNone;
}

std::string TrustedCertificates() {
  const TrustPlace file{X509_get_default_cert_file_env(),
                        std::getenv(X509_get_default_cert_file_env()),
                        X509_get_default_cert_file()};
  const TrustPlace directory{X509_get_default_cert_dir_env(),
                             std::getenv(X509_get_default_cert_dir_env()),
                             X509_get_default_cert_dir()};
  if (file.value == nullptr && directory.value == nullptr) {
    return std::string("the system's store ") + file.system + " and " + directory.system;
  }
  return Named(file) + " and " + Named(directory);
}

}  // namespace anmelden
