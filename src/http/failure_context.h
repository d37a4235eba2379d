// What the cause of a failed request is worded from: what libcurl reported
// and what the request's tracker saw, gathered once the library has
// returned; and the prefix that names a proxy before a cause of its own.
#ifndef ANMELDEN_HTTP_FAILURE_CONTEXT_H_
#define ANMELDEN_HTTP_FAILURE_CONTEXT_H_

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "http/libcurl_generation.h"
#include "http/request_step.h"
#include "http/route_plan.h"
#include "http/trust_store.h"

namespace anmelden {

struct Proxy;

// Everything the cause depends on, gathered once the library has returned.
struct FailureContext {
  CURLcode code = CURLE_OK;
  long os_error = 0;      // CURLINFO_OS_ERRNO, 0 where none
  std::string_view host;  // the target's
  int port = 0;
  const Proxy* proxy = nullptr;  // the proxy in between, if any
  Hop hop = Hop::kDirect;
  RequestStep step = RequestStep::kConnecting;  // the step the request had reached
  // A TLS record came from the server once the way to it stood.
  bool target_tls_answered = false;
  bool connected_to_proxy = false;
  long proxy_status = 0;  // the proxy's answer to CONNECT, 0 where none
  long proxy_error = 0;   // CURLINFO_PROXY_ERROR: the SOCKS5 handshake's failure, 0 where none
  bool request_written = false;
  bool status_line_seen = false;
  long response_code = 0;  // CURLINFO_RESPONSE_CODE: the code the library read, 0 where none
  long header_bytes = 0;   // CURLINFO_HEADER_SIZE: the answer's header bytes taken
  // The library wanted to send the written POST again on a new connection.
  bool refused_resend = false;
  // How much of the request's body went out, of how much.
  long long body_bytes_sent = 0;
  long long body_size = 0;
  // The server's HTTP/2 GOAWAY said it did not process the request.
  bool unprocessed_by_goaway = false;
  // The request went out on an HTTP/2 connection.
  bool sent_over_http2 = false;
  // The library had reported an error in its error buffer by the time it
  // wanted that new connection.
  bool error_before_resend = false;
  // What the check of a certificate refused, and what is trusted.
  CertificateCheck certificate;
  std::string_view trusted;
  // The libcurl that ran the request.
  LibcurlGeneration library = LibcurlGeneration::k7;
  // The library's own message: its error buffer, else its text for the code.
  // It is looked at for what no code tells (a reset under its TLS layer), and
  // never shown: a release that words it otherwise changes no cause.
  std::string_view library_message;
};

// A failure of the proxy's own: `proxy "<proxy, password as ***>": <cause>`.
std::string ProxyFailure(const Proxy& proxy, std::string_view cause);

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_FAILURE_CONTEXT_H_
