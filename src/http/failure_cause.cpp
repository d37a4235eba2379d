#include "http/failure_cause.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "ascii.h"
#include "net/proxy_url.h"
#include "platform/platform.h"
#include "quote.h"

namespace anmelden {
namespace {

// The most header bytes libcurl takes of one answer, interim answers
// included (7.88 and 8.14 alike).
constexpr long kLibraryHeaderLimit = 300L * 1024;

// CURLE_TOO_LARGE: libcurl 8.6 and later end a header line longer than its
// limit so, where earlier ones ran out of memory. A tool built against an
// older libcurl meets it too where it runs with a newer one (a package built
// on Debian 12, installed on Debian 13).
constexpr auto kTooLarge = static_cast<CURLcode>(100);
#if LIBCURL_VERSION_NUM >= 0x080600
static_assert(kTooLarge == CURLE_TOO_LARGE);
#endif

// What each libcurl refuses of a status line before any callback sees it.
std::string RefusedStatusLine(LibcurlGeneration library) {
  if (library == LibcurlGeneration::k7) {
    return "malformed HTTP status line: the HTTP library refuses it (no status line, or a status "
           "code below 100 or not of three digits)";
  }
  return "malformed HTTP status line: the HTTP library refuses it (no status line, or not "
         "HTTP/1.0 or HTTP/1.1, one blank and three digits)";
}

// How the connection failed under the request, as far as the library's code
// and the system's error tell.
enum class Fault : std::uint8_t { kClosed, kReset, kOther };

// How libcurl words an HTTP/2 stream whose connection ended under it
// (7.88 and 8 alike).
constexpr std::string_view kEndOfConnection = "before end of the underlying";

bool RefusedStream(const FailureContext& context) {
  return context.refused_resend && context.sent_over_http2 && !context.error_before_resend;
}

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

// The library's code where the tool has no better word: a fixed text with its
// number, never the library's message, which each release may word otherwise.
std::string LibraryFailed(CURLcode code) {
  return "the HTTP library failed (code " + std::to_string(static_cast<int>(code)) + ")";
}

struct SocksCause {
  CURLproxycode code;
  std::string_view text;  // after `proxy "<proxy>": `
};

// What a SOCKS5 handshake that the proxy refused means (CURLINFO_PROXY_ERROR);
// a closed connection the table of broken connections words already.
constexpr SocksCause kSocksCauses[] = {
    {CURLPX_BAD_VERSION, "the proxy does not answer as a SOCKS5 proxy"},
    {CURLPX_NO_AUTH, "the SOCKS5 proxy accepts none of the login methods offered"},
    {CURLPX_USER_REJECTED, "the SOCKS5 proxy refused the user name and password"},
    {CURLPX_LONG_USER, "the user name or password is too long for SOCKS5, at most 255 bytes each"},
    {CURLPX_LONG_PASSWD,
     "the user name or password is too long for SOCKS5, at most 255 bytes each"},
    {CURLPX_LONG_HOSTNAME, "the server's host name is too long for SOCKS5, at most 255 bytes"},
    {CURLPX_CLOSED, "the proxy closed the connection during the SOCKS5 handshake"},
    {CURLPX_REPLY_GENERAL_SERVER_FAILURE,
     "the SOCKS5 proxy could not connect to the server: general failure"},
    {CURLPX_REPLY_NOT_ALLOWED, "the SOCKS5 proxy does not allow the connection to the server"},
    {CURLPX_REPLY_NETWORK_UNREACHABLE,
     "the SOCKS5 proxy could not connect to the server: network unreachable"},
    {CURLPX_REPLY_HOST_UNREACHABLE,
     "the SOCKS5 proxy could not connect to the server: host unreachable"},
    {CURLPX_REPLY_CONNECTION_REFUSED,
     "the SOCKS5 proxy could not connect to the server: connection refused"},
    {CURLPX_REPLY_TTL_EXPIRED, "the SOCKS5 proxy could not connect to the server: TTL expired"},
    {CURLPX_REPLY_COMMAND_NOT_SUPPORTED, "the SOCKS5 proxy does not support CONNECT"},
    {CURLPX_REPLY_ADDRESS_TYPE_NOT_SUPPORTED,
     "the SOCKS5 proxy does not support the server's address type"},
};

std::string SocksFailure(long proxy_error) {
  for (const SocksCause& cause : kSocksCauses) {
    if (cause.code == proxy_error) return std::string(cause.text);
  }
  return "the SOCKS5 handshake failed (proxy error " + std::to_string(proxy_error) + ")";
}

std::string ProxyCause(const FailureContext& context) {
  const Proxy& proxy = *context.proxy;
  if (context.code == CURLE_COULDNT_CONNECT && context.os_error != 0) {
    return ProxyFailure(proxy, "connect: " + ErrorText(static_cast<int>(context.os_error)));
  }
  if (context.code == CURLE_COULDNT_RESOLVE_PROXY) {
    return ProxyFailure(proxy, "lookup " + proxy.host + ": no such host");
  }
  if (context.proxy_status != 0 && context.proxy_status / 100 != 2) {
    return ProxyFailure(
        proxy, "the proxy refused the tunnel with status " + std::to_string(context.proxy_status));
  }
  if (context.code == CURLE_PROXY) return ProxyFailure(proxy, SocksFailure(context.proxy_error));
  if (context.code == CURLE_COULDNT_CONNECT) return ProxyFailure(proxy, "connect failed");
  return ProxyFailure(proxy, LibraryFailed(context.code));
}

// Whether the failure lies with the proxy rather than beyond it: the
// library reports the proxy's own failures with these codes.
bool ProxyFailed(const FailureContext& context) {
  if (context.proxy == nullptr) return false;
  return context.code == CURLE_PROXY || context.code == CURLE_COULDNT_RESOLVE_PROXY ||
         (context.code == CURLE_COULDNT_CONNECT && !context.connected_to_proxy) ||
         (context.proxy_status != 0 && context.proxy_status / 100 != 2);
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

// Whether the request was at the https proxy's own TLS handshake.
bool AtProxyTls(const FailureContext& context) {
  return context.proxy != nullptr && context.step == RequestStep::kProxyTls;
}

// A refusal the tool has no word for: OpenSSL's number for it, for the
// operator, where the TLS library gives one.
std::string Unverified(long library_code) {
  if (library_code == 0) return "certificate could not be verified";
  return "certificate could not be verified (verify result " + std::to_string(library_code) + ")";
}

// The tool's words for a certificate the check refused: the server's, or the
// proxy's where the TLS library says so or the request was at the proxy's
// handshake. The two that a trusted certificate would make good name what is
// trusted.
std::string CertificateFailure(const FailureContext& context) {
  const CertificateCheck& check = context.certificate;
  const bool proxy = context.proxy != nullptr && (check.proxy || AtProxyTls(context));
  const std::string trusted = " (trusted: " + std::string(context.trusted) + ")";
  std::string cause;
  switch (check.problem) {
    case CertificateProblem::kUnknownIssuer:
      cause = "certificate signed by unknown authority" + trusted;
      break;
    case CertificateProblem::kSelfSigned:
      cause = "self-signed certificate" + trusted;
      break;
    case CertificateProblem::kExpired:
      cause = "certificate has expired";
      break;
    case CertificateProblem::kNotYetValid:
      cause = "certificate is not valid yet";
      break;
    case CertificateProblem::kNotValidNow:
      cause = "certificate is not valid at this time (expired or not valid yet)";
      break;
    case CertificateProblem::kRevoked:
      cause = "certificate has been revoked";
      break;
    case CertificateProblem::kNameMismatch:
      cause = "certificate is not valid for " +
              Quote(proxy ? std::string_view(context.proxy->host) : context.host);
      break;
    case CertificateProblem::kWeak:
      cause = "certificate's key or signature is too weak";
      break;
    case CertificateProblem::kNone:
    case CertificateProblem::kUnverified:
      cause = Unverified(check.library_code);
      break;
  }
  return proxy ? ProxyFailure(*context.proxy, cause) : cause;
}

struct CodeCause {
  CURLcode code;
  std::string_view text;
};

// The tool's words for each code of libcurl that an http or https request,
// straight or through a proxy, can end with, where the system's error, the
// request's step and the library's other answers said nothing more (the
// causes above and in FailureCause's switch come first). The codes of other
// protocols (FTP, SMTP, ...), of options the tool never sets (client
// certificates, pinned keys, CRL files, engines, ranges) and of what the
// tool's callbacks stop on purpose are not here: they end as
// "the HTTP library failed (code N)", as any code a later libcurl adds.
constexpr CodeCause kCodeCauses[] = {
    {CURLE_UNSUPPORTED_PROTOCOL, "the HTTP library does not support the request's protocol"},
    {CURLE_FAILED_INIT, "the HTTP library could not start the request"},
    {CURLE_URL_MALFORMAT, "the HTTP library refuses the URL"},
    {CURLE_NOT_BUILT_IN, "the HTTP library lacks a feature the request needs"},
    {CURLE_HTTP2, "HTTP/2 protocol error on the connection"},
    {CURLE_PARTIAL_FILE, "the connection ended before the answer was complete"},
    {CURLE_OUT_OF_MEMORY, "out of memory"},
    {CURLE_OPERATION_TIMEDOUT, "the HTTP library's time limit ran out"},
    {CURLE_SEND_ERROR, "sending the request failed"},
    {CURLE_RECV_ERROR, "reading the answer failed"},
    {CURLE_PEER_FAILED_VERIFICATION, "certificate could not be verified"},
    {CURLE_BAD_CONTENT_ENCODING, "the answer's content encoding cannot be decoded"},
    {CURLE_SEND_FAIL_REWIND, "the request's body cannot be sent again"},
    {CURLE_SSL_CACERT_BADFILE, "the trusted certificates cannot be loaded"},
    {CURLE_HTTP2_STREAM, "the server reset the HTTP/2 stream before answering"},
};

}  // namespace

std::string ProxyFailure(const Proxy& proxy, std::string_view cause) {
  std::string failure = "proxy " + Quote(proxy.display) + ": ";
  failure.append(cause);
  return failure;
}

std::string FailureCause(const FailureContext& context) {
  const CURLcode code = context.code;
  // The library's limits on an answer's header: a line too long shows as
  // lack of memory (libcurl 7) or as too large (libcurl 8), a header too
  // large in all in the size it counted. (A real lack of memory never comes
  // here: the transfer ends the run for it.)
  if (((code == CURLE_OUT_OF_MEMORY || code == kTooLarge) && context.request_written) ||
      context.header_bytes > kLibraryHeaderLimit) {
    return "the answer's header is too large for the HTTP library (at most " +
           std::to_string(CURL_MAX_HTTP_HEADER) + " bytes a line, " +
           std::to_string(kLibraryHeaderLimit) + " in all)";
  }
  if (context.status_line_seen && (code == CURLE_OK || code == CURLE_GOT_NOTHING)) {
    return "the server closed the connection in the middle of the answer's header";
  }
  if (context.unprocessed_by_goaway && !context.status_line_seen) {
    return "the server refused the request without processing it (HTTP/2 GOAWAY); it is not sent "
           "again";
  }
  if (std::optional<std::string> cause = BrokenOnTheWay(context)) return *std::move(cause);
  if (code == CURLE_HTTP2_STREAM && context.step == RequestStep::kSending &&
      context.library_message == curl_easy_strerror(code)) {
    // The server ended the stream while the body went out; libcurl 7.88
    // drops an answer that came with that end unread.
    return "the server ended the HTTP/2 stream before taking the whole request body (" +
           std::to_string(context.body_bytes_sent) + " of " + std::to_string(context.body_size) +
           " body bytes sent); it is not sent again";
  }
  if (context.refused_resend) {
    // libcurl 7.88 gives a refused HTTP/2 stream no code of its own: it
    // wants to send the request again on a new connection and reports no
    // error, as for a reused connection found dead (its one message about it
    // comes only where the connection was new). Over HTTP/2 each other way
    // to that new connection reports an error first (a reset connection,
    // HTTP_1_1_REQUIRED), and a closed one ends the transfer instead.
    if (RefusedStream(context)) {
      return "the server refused the request without processing it (HTTP/2 REFUSED_STREAM); it "
             "is not sent again";
    }
    return "the server closed the connection before answering; the request had been sent, so "
           "it is not sent again";
  }
  if (context.certificate.problem != CertificateProblem::kNone) return CertificateFailure(context);
  if (ProxyFailed(context)) return ProxyCause(context);
  std::string where = std::string(context.host) + " port " + std::to_string(context.port);
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "lookup " + std::string(context.host) + ": no such host";
    case CURLE_COULDNT_CONNECT:
      if (context.os_error != 0) {
        return "connect to " + where + ": " + ErrorText(static_cast<int>(context.os_error));
      }
      return "connect to " + where + " failed";
    case CURLE_GOT_NOTHING:
      return "the server closed the connection before answering";
    case CURLE_SEND_ERROR:
      if (context.os_error != 0) {
        return "sending the request: " + ErrorText(static_cast<int>(context.os_error));
      }
      break;
    case CURLE_RECV_ERROR:
      if (context.os_error != 0) {
        return "reading the answer: " + ErrorText(static_cast<int>(context.os_error));
      }
      break;
    case CURLE_UNSUPPORTED_PROTOCOL:
      // Only http and https are ever sent, so after the request went out this
      // is the library refusing the answer's first line before any callback
      // saw it, with one code for all of these.
      if (context.request_written) return RefusedStatusLine(context.library);
      break;
    case CURLE_WEIRD_SERVER_REPLY:
      // libcurl 8 refuses so a first line that is no status line on a
      // connection known to speak HTTP/1.x, and a status line of another
      // version than the connection's, before it reads any code; a line it
      // has read a code from it refuses for what follows (a NUL byte).
      if (context.request_written && !context.status_line_seen && context.response_code == 0) {
        return RefusedStatusLine(context.library);
      }
      return "malformed HTTP answer";
    case CURLE_SSL_CONNECT_ERROR:
      if (AtProxyTls(context))
        return ProxyFailure(*context.proxy, "TLS handshake with the proxy failed");
      return "TLS handshake with the server failed";
    case CURLE_SSL_CLIENTCERT:
      if (AtProxyTls(context)) {
        return ProxyFailure(
            *context.proxy,
            "the proxy asks for a client certificate, which the tool does not send");
      }
      return "the server asks for a client certificate, which the tool does not send";
    default:
      break;
  }
  for (const CodeCause& cause : kCodeCauses) {
    if (cause.code == code) return std::string(cause.text);
  }
  return LibraryFailed(code);
}

}  // namespace anmelden
