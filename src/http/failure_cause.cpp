#include "http/failure_cause.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "ascii.h"
#include "http/broken_connection.h"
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
