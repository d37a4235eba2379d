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

// Whose certificate chain, after a failed request, led to no trusted
// certificate.
enum class UnknownIssuer : std::uint8_t { kNone, kTarget, kProxy };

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
// `message`) failed for a certificate whose issuer is not trusted.
[[nodiscard]] UnknownIssuer FindUnknownIssuer(CURL* curl, CURLcode code, std::string_view message);

// The certificates trusted, as a cause names them: the system's store, or the
// file and directory the environment names instead.
[[nodiscard]] std::string TrustedCertificates();

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_TRUST_STORE_H_
