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

// What OpenSSL's verification result says, in the tool's terms; kUnverified
// for the results the tool has no word for.
CertificateProblem ProblemOf(long result) {
  switch (result) {
    case X509_V_OK:
      return CertificateProblem::kNone;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return CertificateProblem::kUnknownIssuer;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      return CertificateProblem::kSelfSigned;
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return CertificateProblem::kExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return CertificateProblem::kNotYetValid;
    case X509_V_ERR_CERT_REVOKED:
      return CertificateProblem::kRevoked;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return CertificateProblem::kNameMismatch;
    case X509_V_ERR_EE_KEY_TOO_SMALL:
    case X509_V_ERR_CA_KEY_TOO_SMALL:
    case X509_V_ERR_CA_MD_TOO_WEAK:
      return CertificateProblem::kWeak;
    default:
      return CertificateProblem::kUnverified;
  }
}

// The verification result of one of the handle's TLS connections; OK where
// the library has none.
long VerifyResult(CURL* curl, CURLINFO info) {
  long result = X509_V_OK;
  if (curl_easy_getinfo(curl, info, &result) != CURLE_OK) return X509_V_OK;
  return result;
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

// The result is OpenSSL's by construction: a chain it refuses ends the
// handshake, and the library reads the result then. A chain that passed
// with the code still CURLE_PEER_FAILED_VERIFICATION failed the library's own
// check of the host name, the one other check it makes where no pinned key or
// certificate status is asked for; that check comes before the library reads
// the result, which then still holds the value it starts each handshake with
// (X509_V_ERR_UNSPECIFIED, 7.88 and 8 alike), or OK where it read it first.
CertificateCheck FindCertificateProblem(CURL* curl, CURLcode code, std::string_view) {
  if (code != CURLE_PEER_FAILED_VERIFICATION) return {};
  for (const bool proxy : {true, false}) {
    const long result =
        VerifyResult(curl, proxy ? CURLINFO_PROXY_SSL_VERIFYRESULT : CURLINFO_SSL_VERIFYRESULT);
    if (result == X509_V_ERR_UNSPECIFIED) return {CertificateProblem::kNameMismatch, proxy, 0};
    if (result != X509_V_OK) return {ProblemOf(result), proxy, result};
  }
  return {CertificateProblem::kNameMismatch, false, 0};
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
