#include "http/library_defaults.h"

#include "http/option_setter.h"
#include "http/time_limits.h"
#include "http/trust_store.h"

namespace anmelden {

CURLcode ApplyLibraryDefaults(CURL* curl) {
  OptionSetter set(curl);
  // Signals stay with the process (a closed pipe is ignored once, at start).
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  set(CURLOPT_PROXY, "");
  // An empty list of exemptions keeps the library from reading NO_PROXY.
  set(CURLOPT_NOPROXY, "");
  // The answer to a CONNECT is the proxy's, never the registration's.
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  set(CURLOPT_MAXCONNECTS, 100L);
  set(CURLOPT_MAXAGE_CONN, 90L);
  // The connect phase includes the TLS handshakes for the library; the
  // transfer's progress check keeps the tool's limits apart, and this is its
  // backstop.
  set(CURLOPT_CONNECTTIMEOUT_MS,
      static_cast<long>(std::chrono::milliseconds(kLibraryConnectBackstop).count()));
  set(CURLOPT_HAPPY_EYEBALLS_TIMEOUT_MS, 300L);
  // A name lookup given up on at the connect limit must not hold the run
  // until the system's resolver returns: its thread is left to end alone
  // (the run ends with the failure anyway).
  set(CURLOPT_QUICK_EXIT, 1L);
  set(CURLOPT_TCP_KEEPALIVE, 1L);
  set(CURLOPT_TCP_KEEPIDLE, 30L);
  set(CURLOPT_TCP_KEEPINTVL, 30L);

  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (set.code() != CURLE_OK) return set.code();
  return ApplyTrustStore(curl);
}

}  // namespace anmelden
