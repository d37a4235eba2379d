// The steps one request passes on its way, which the tracker follows and the
// causes of a failure name.
#ifndef ANMELDEN_HTTP_REQUEST_STEP_H_
#define ANMELDEN_HTTP_REQUEST_STEP_H_

#include <cstdint>

namespace anmelden {

// The step a request has reached, in the order it passes them.
enum class RequestStep : std::uint8_t {
  kConnecting,      // the name lookup and the TCP connection to the first hop
  kProxyTls,        // the TLS handshake with an https proxy
  kProxyHandshake,  // the CONNECT tunnel or the SOCKS5 handshake
  kTargetTls,       // the TLS handshake with the server
  kSending,         // the request's head written, part of its body still to go
  kWaiting,         // the whole request written, nothing of an answer yet
  kHeader,          // an answer's status line read, the final header not complete
  kBody,            // the final answer's header complete
};

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_REQUEST_STEP_H_
