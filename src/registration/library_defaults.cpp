#include "registration/library_defaults.h"

#include <openssl/ssl.h>
#include "registration/option_setter.h"
#include "registration/time_limits.h"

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

CURLcode ApplyLibraryDefaults(CURL* curl) {
  OptionSetter set(curl);
  // Signals stay with the process (a closed pipe is ignored once, at start).
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  set(CURLOPT_PROXY, "");
  // The answer to a CONNECT is the proxy's, never the registration's.
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  set(CURLOPT_MAXCONNECTS, 100L);
  set(CURLOPT_MAXAGE_CONN, 90L);
  // The connect phase includes the TLS handshake for the library; the two
  // limits are kept apart by the transfer's progress check.
  set(CURLOPT_CONNECTTIMEOUT_MS,
      static_cast<long>(std::chrono::milliseconds(kConnectLimit + kTlsHandshakeLimit).count()));
  set(CURLOPT_HAPPY_EYEBALLS_TIMEOUT_MS, 300L);
  set(CURLOPT_TCP_KEEPALIVE, 1L);
  set(CURLOPT_TCP_KEEPIDLE, 30L);
  set(CURLOPT_TCP_KEEPINTVL, 30L);

  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  set(CURLOPT_SSL_CTX_FUNCTION, &UseSystemTrustStore);
  return set.code();
}

}  // namespace anmelden
