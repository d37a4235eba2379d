#include "http/broken_connection.h"

#include <cstdint>
#include <utility>

#include "ascii.h"
#include "platform/platform.h"

namespace anmelden {

bool RefusedStream(const FailureContext& context) {
  return context.refused_resend && context.sent_over_http2 && !context.error_before_resend;
}

namespace {

// How the connection failed under the request, as far as the library's code
// and the system's error tell.
enum class Fault : std::uint8_t { kClosed, kReset, kOther };

// How libcurl words an HTTP/2 stream whose connection ended under it
// (7.88 and 8 alike).
constexpr std::string_view kEndOfConnection = "before end of the underlying";

// Whether the library's message names a reset connection: its TLS layer
// reports the system's error in its words alone ("... errno 104", or the
// system's text), not as CURLINFO_OS_ERRNO.
bool MessageNamesReset(std::string_view message) {
  if (message.find("errno " + std::to_string(kConnectionReset)) != std::string_view::npos) {
    return true;
  }
  const std::string reset = ErrorText(kConnectionReset);
  if (reset.empty() || message.size() < reset.size()) return false;
  for (std::size_t at = 0; at + reset.size() <= message.size(); ++at) {
    if (EqualsIgnoringCase(message.substr(at, reset.size()), reset)) return true;
  }
  return false;
}

Fault FaultOf(const FailureContext& context) {
  if (context.os_error == kConnectionReset) return Fault::kReset;
  const bool aborted = context.os_error == kConnectionAborted;
  if ((context.os_error == 0 || aborted) && MessageNamesReset(context.library_message)) {
    return Fault::kReset;
  }
  if (aborted) return Fault::kClosed;
  if (context.os_error != 0) return Fault::kOther;
  switch (context.code) {
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_SSL_CONNECT_ERROR:
      return Fault::kClosed;
    default:
      break;
  }
  // The library's one word for a connection that ended under an HTTP/2
  // stream (CURLE_HTTP2_STREAM, or CURLE_PARTIAL_FILE after a GOAWAY),
  // unlike a stream the server reset.
  if (context.library_message.find(kEndOfConnection) != std::string_view::npos) {
    return Fault::kClosed;
  }
  // The library wanted to send the request again: its connection died.
  return context.refused_resend && !RefusedStream(context) ? Fault::kClosed : Fault::kOther;
}

// Who the request was talking to when its connection broke: the server
// itself, the proxy, or the server through a CONNECT or SOCKS5 tunnel.
enum class Peer : std::uint8_t { kServer, kProxy, kTunnel };

// The stage the request had reached, as far as it changes the cause.
enum class Stage : std::uint8_t { kProxyTls, kConnect, kSocks, kTargetTls, kSending, kWaiting };

struct BrokenCause {
  Peer peer;
  Stage stage;
  Fault fault;
  std::string_view text;  // after `proxy "<proxy>": ` but for the server's
};

// The one table of what a connection closed or reset under the request
// means, by whom and when.
constexpr BrokenCause kBrokenCauses[] = {
    {Peer::kServer, Stage::kSending, Fault::kClosed,
     "the server closed the connection while the request's body went out; it is not sent again"},
    {Peer::kServer, Stage::kSending, Fault::kReset,
     "sending the request: connection reset by peer"},
    {Peer::kServer, Stage::kWaiting, Fault::kClosed,
     "the server closed the connection before answering; the request had been sent, so it is "
     "not sent again"},
    {Peer::kProxy, Stage::kProxyTls, Fault::kClosed,
     "the proxy closed the connection during its TLS handshake"},
    {Peer::kProxy, Stage::kProxyTls, Fault::kReset,
     "the proxy reset the connection during its TLS handshake"},
    {Peer::kProxy, Stage::kConnect, Fault::kClosed,
     "the proxy closed the connection before answering the CONNECT"},
    {Peer::kProxy, Stage::kConnect, Fault::kReset,
     "the proxy reset the connection before answering the CONNECT"},
    {Peer::kProxy, Stage::kSocks, Fault::kClosed,
     "the proxy closed the connection during the SOCKS5 handshake"},
    {Peer::kProxy, Stage::kSocks, Fault::kReset,
     "the proxy reset the connection during the SOCKS5 handshake"},
    {Peer::kProxy, Stage::kSending, Fault::kClosed,
     "the proxy closed the connection while the request's body went out; it is not sent again"},
    {Peer::kProxy, Stage::kSending, Fault::kReset,
     "the proxy reset the connection while the request's body went out; it is not sent again"},
    {Peer::kProxy, Stage::kWaiting, Fault::kClosed,
     "the proxy closed the connection before answering; the request had been sent, so it is not "
     "sent again"},
    {Peer::kProxy, Stage::kWaiting, Fault::kReset,
     "the proxy reset the connection before answering; the request had been sent, so it is not "
     "sent again"},
    {Peer::kTunnel, Stage::kTargetTls, Fault::kClosed,
     "the tunnel closed before the TLS handshake with the server was done"},
    {Peer::kTunnel, Stage::kTargetTls, Fault::kReset,
     "the tunnel was reset before the TLS handshake with the server was done"},
    {Peer::kTunnel, Stage::kSending, Fault::kClosed,
     "the tunnel closed while the request's body went out; it is not sent again"},
    {Peer::kTunnel, Stage::kSending, Fault::kReset,
     "the tunnel was reset while the request's body went out; it is not sent again"},
    {Peer::kTunnel, Stage::kWaiting, Fault::kClosed,
     "the tunnel closed before the server answered; the request had been sent, so it is not "
     "sent again"},
    {Peer::kTunnel, Stage::kWaiting, Fault::kReset,
     "the tunnel was reset before the server answered; the request had been sent, so it is not "
     "sent again"},
};

// Where the request stood, for the table: none where the table has no say
// (nothing of an answer read is the only case it knows).
std::optional<std::pair<Peer, Stage>> PlaceOf(const FailureContext& context) {
  // A kept connection that died under the request, which the library then
  // wanted to send again: how much of a small body was out by then is a
  // race of no meaning; the request's head was.
  const RequestStep step = context.refused_resend && context.step == RequestStep::kSending
                               ? RequestStep::kWaiting
                               : context.step;
  if (context.proxy == nullptr || context.hop == Hop::kDirect) {
    if (step == RequestStep::kSending) return std::pair{Peer::kServer, Stage::kSending};
    if (step == RequestStep::kWaiting) return std::pair{Peer::kServer, Stage::kWaiting};
    return std::nullopt;
  }
  const bool tunnel = context.hop == Hop::kTunnel || context.hop == Hop::kSocks;
  switch (step) {
    case RequestStep::kProxyTls:
      return std::pair{Peer::kProxy, Stage::kProxyTls};
    case RequestStep::kProxyHandshake:
      return std::pair{Peer::kProxy, context.hop == Hop::kSocks ? Stage::kSocks : Stage::kConnect};
    case RequestStep::kTargetTls:
      // A TLS record from the server says the tunnel stood and the server spoke.
      if (!tunnel || context.target_tls_answered) return std::nullopt;
      return std::pair{Peer::kTunnel, Stage::kTargetTls};
    case RequestStep::kSending:
      return std::pair{tunnel ? Peer::kTunnel : Peer::kProxy, Stage::kSending};
    case RequestStep::kWaiting:
      return std::pair{tunnel ? Peer::kTunnel : Peer::kProxy, Stage::kWaiting};
    default:
      return std::nullopt;
  }
}

// The cause where the connection closed or was reset under the request on
// its way through a proxy, or while its body went out: the step and the peer
// it reached say whose doing it was.
}  // namespace

std::optional<std::string> BrokenOnTheWay(const FailureContext& context) {
  // A proxy that refused the CONNECT says so in its status.
  if (context.proxy_status != 0 && context.proxy_status / 100 != 2) return std::nullopt;
  const Fault fault = FaultOf(context);
  if (fault == Fault::kOther) return std::nullopt;
  // An empty reply on a new connection, and a reset once the request is out,
  // keep the causes of the library's codes below.
  if (context.proxy == nullptr &&
      (context.code == CURLE_GOT_NOTHING ||
       (fault == Fault::kReset && context.step == RequestStep::kWaiting &&
        !context.refused_resend))) {
    return std::nullopt;
  }
  const std::optional<std::pair<Peer, Stage>> place = PlaceOf(context);
  if (!place) return std::nullopt;
  for (const BrokenCause& cause : kBrokenCauses) {
    if (cause.peer != place->first || cause.stage != place->second || cause.fault != fault) {
      continue;
    }
    if (cause.peer == Peer::kServer) return std::string(cause.text);
    return ProxyFailure(*context.proxy, cause.text);
  }
  return std::nullopt;
}

}  // namespace anmelden
