// Which certificates the client's TLS connections are checked against: the
// system's trust store, by the means of the TLS library the build has.
#ifndef ANMELDEN_HTTP_TRUST_STORE_H_
#define ANMELDEN_HTTP_TRUST_STORE_H_

#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "result.h"

namespace anmelden {

// What the check of a certificate found wrong, in the tool's terms: the TLS
// library's own codes map to these, so its wording never reaches a cause.
enum class CertificateProblem : std::uint8_t {
  kNone,
  kUnknownIssuer,  // its chain leads to no trusted certificate
  kSelfSigned,     // it is its own issuer, and not trusted
  kExpired,
  kNotYetValid,
  kNotValidNow,  // expired or not valid yet, where the library does not tell which
  kRevoked,
  kNameMismatch,  // it is not made for the host the URL names
  kWeak,          // its key or signature is too weak to be accepted
  kUnverified,    // any other reason, or one the library does not give
};

// The failed check: whose certificate, where the TLS library tells (else the
// step the request had reached does), and the library's own number for it
// where the tool has no word (OpenSSL's verify result; 0 where none).
struct CertificateCheck {
  CertificateProblem problem = CertificateProblem::kNone;
  bool proxy = false;
  long library_code = 0;
};

// Sets where the handle's TLS connections, to the server and to an https
// proxy, find the certificates they trust. Verification itself is never off.
[[nodiscard]] CURLcode ApplyTrustStore(CURL* curl);

// Whether the file and directory that the environment names in place of the
// system's (SSL_CERT_FILE, SSL_CERT_DIR) can work: a failure that says what is
// wrong with the first that cannot, such as a file that is missing, is a
// directory or holds no certificate in PEM form. An empty value names no
// place and is no failure.
[[nodiscard]] Status CheckTrustStore();

// Whether the failed request `code` on `curl` (whose library message is
// `message`) failed for a certificate the check refused, and why.
[[nodiscard]] CertificateCheck FindCertificateProblem(CURL* curl, CURLcode code,
                                                      std::string_view message);

// The certificates trusted, as a cause names them: the system's store, or the
// file and directory the environment names instead.
[[nodiscard]] std::string TrustedCertificates();

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_TRUST_STORE_H_
