// The trust store of a build whose TLS library is OpenSSL.
#include "http/trust_store.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "http/option_setter.h"
#include "platform/platform.h"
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

// `what`: what is wrong with the place `path` that `variable` names.
Failure TrustFailure(const char* variable, const char* path, const std::string& what) {
  return Failure{std::string("environment variable ") + variable + " names " + Quote(path) + ", " +
                 what};
}

// A file OpenSSL would load nothing from: it takes the certificates of a
// file only where the whole file reads as PEM and holds one at least.
Status CheckCertificateFile(const char* variable, const char* path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error)
    return TrustFailure(variable, path, "which cannot be opened: " + ErrorText(error.value()));
  if (std::filesystem::is_directory(status)) {
    return TrustFailure(variable, path, "which is a directory, not a file");
  }
  const std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(path, "r"), &BIO_free);
  if (!file) return TrustFailure(variable, path, "which cannot be opened: " + ErrorText(errno));
  // One certificate is enough to tell: reading a system's whole bundle at
  // every start would cost more than the run's first registrations.
  const std::unique_ptr<X509, decltype(&X509_free)> first(
      PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr), &X509_free);
  const bool certificate = first != nullptr;
  ERR_clear_error();
  if (!certificate) return TrustFailure(variable, path, "which holds no certificate in PEM form");
  return {};
}

// OpenSSL reads the variable as a list of directories, separated as PATH is.
Status CheckCertificateDirectories(const char* variable, std::string_view list) {
  while (!list.empty()) {
    const std::string directory(list.substr(0, list.find(':')));
    list.remove_prefix(std::min(list.size(), directory.size() + 1));
    if (directory.empty()) continue;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(directory, error);
    if (error) {
      return TrustFailure(variable, directory.c_str(),
                          "which cannot be opened: " + ErrorText(error.value()));
    }
    if (!std::filesystem::is_directory(status)) {
      return TrustFailure(variable, directory.c_str(), "which is not a directory");
    }
  }
  return {};
}

}  // namespace

Status CheckTrustStore() {
  const char* file = std::getenv(X509_get_default_cert_file_env());
  if (file != nullptr && *file != '\0') {
    if (Status checked = CheckCertificateFile(X509_get_default_cert_file_env(), file); !checked) {
      return checked;
    }
  }
  const char* directories = std::getenv(X509_get_default_cert_dir_env());
  if (directories == nullptr) return {};
  return CheckCertificateDirectories(X509_get_default_cert_dir_env(), directories);
}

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
