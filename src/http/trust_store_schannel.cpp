// The trust store of a build whose TLS library is Schannel (Windows).
#include "http/trust_store.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "http/option_setter.h"
#include "platform/platform.h"
#include "quote.h"

namespace anmelden {
namespace {

// The CA file named in SSL_CERT_FILE; nullptr where none is.
const char* CaFile() {
  const char* ca_file = std::getenv("SSL_CERT_FILE");
  return ca_file != nullptr && *ca_file != '\0' ? ca_file : nullptr;
}

// `what`: what is wrong with the file `path` that SSL_CERT_FILE names.
Failure TrustFailure(const char* variable, const char* path, const std::string& what) {
  return Failure{std::string("environment variable ") + variable + " names " + Quote(path) + ", " +
                 what};
}

}  // namespace

// The library reads the file's PEM certificates itself; a file it can find
// none in is told by their opening line.
Status CheckTrustStore() {
  const char* ca_file = CaFile();
  if (ca_file == nullptr) return {};
  std::error_code error;
  const std::filesystem::path path(ca_file);
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error) {
    return TrustFailure("SSL_CERT_FILE", ca_file,
                        "which cannot be opened: " + ErrorText(error.value()));
  }
  if (std::filesystem::is_directory(status)) {
    return TrustFailure("SSL_CERT_FILE", ca_file, "which is a directory, not a file");
  }
  FileContents contents = ReadWholeFile(ca_file);
  if (!contents.ok())
    return contents.interrupted() ? Status() : Status(Failure{contents.failure()});
  const std::string_view text(contents.value().data.get(), contents.value().size);
  if (text.find("-----BEGIN CERTIFICATE-----") == std::string_view::npos) {
    return TrustFailure("SSL_CERT_FILE", ca_file, "which holds no certificate in PEM form");
  }
  return {};
}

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

// Schannel gives no verification result to ask for: its problem shows only
// as the name of the system's code in the library's message (the system's
// check with SEC_E_ and CERT_E_ codes, the library's check against a CA file
// with the chain's trust error), and may come with the code of a failed
// handshake. The names are the system's, not the library's wording.
CertificateCheck FindCertificateProblem(CURL*, CURLcode code, std::string_view message) {
  struct Mark {
    std::string_view name;
    CertificateProblem problem;
  };
  static constexpr Mark kMarks[] = {
      {"SEC_E_UNTRUSTED_ROOT", CertificateProblem::kUnknownIssuer},
      {"CERT_E_UNTRUSTEDROOT", CertificateProblem::kUnknownIssuer},
      {"CERT_TRUST_IS_UNTRUSTED_ROOT", CertificateProblem::kUnknownIssuer},
      {"CERT_TRUST_IS_PARTIAL_CHAIN", CertificateProblem::kUnknownIssuer},
      {"SEC_E_CERT_EXPIRED", CertificateProblem::kExpired},
      {"CERT_E_EXPIRED", CertificateProblem::kNotValidNow},
      {"CERT_TRUST_IS_NOT_TIME_VALID", CertificateProblem::kNotValidNow},
      {"SEC_E_WRONG_PRINCIPAL", CertificateProblem::kNameMismatch},
      {"CERT_E_CN_NO_MATCH", CertificateProblem::kNameMismatch},
      {"CRYPT_E_REVOKED", CertificateProblem::kRevoked},
      {"CERT_TRUST_IS_REVOKED", CertificateProblem::kRevoked},
  };
  if (code == CURLE_OK) return {};
  for (const Mark& mark : kMarks) {
    if (message.find(mark.name) != std::string_view::npos) return {mark.problem, false, 0};
  }
  if (code == CURLE_PEER_FAILED_VERIFICATION) return {CertificateProblem::kUnverified, false, 0};
  return {};
}

std::string TrustedCertificates() {
  const char* ca_file = CaFile();
  if (ca_file == nullptr) return "the system's store";
  return "SSL_CERT_FILE " + Quote(ca_file);
}

}  // namespace anmelden
