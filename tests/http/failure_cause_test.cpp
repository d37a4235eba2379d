#include "http/failure_cause.h"

#include <gtest/gtest.h>

#include <string>

#include "net/proxy_url.h"
#include "platform/platform.h"

namespace anmelden {
namespace {

// What libcurl 7.88 reported for a proxy or tunnel that closed or reset
// the connection, at each step (code, system error, message), and the cause.
TEST(FailureCauseTest, ABrokenConnectionNamesThePeerAndTheStepItReached) {
  Proxy proxy;
  proxy.host = "127.0.0.1";
  proxy.display = "http://127.0.0.1:3128";
  constexpr std::string_view kReset = "Recv failure: Connection reset by peer";
  constexpr std::string_view kSslEof =
      "OpenSSL SSL_connect: SSL_ERROR_SYSCALL in connection to LOCALHOST:443 ";
  struct Case {
    Hop hop;
    RequestStep step;
    CURLcode code;
    long os_error;
    std::string_view message;
    std::string cause;  // after the proxy's name
  } cases[] = {
      {Hop::kTunnel, RequestStep::kProxyHandshake, CURLE_RECV_ERROR, kConnectionReset, kReset,
       "the proxy reset the connection before answering the CONNECT"},
      {Hop::kHttpProxy, RequestStep::kProxyTls, CURLE_SSL_CONNECT_ERROR, kConnectionReset, kReset,
       "the proxy reset the connection during its TLS handshake"},
      {Hop::kSocks, RequestStep::kProxyHandshake, CURLE_PROXY, kConnectionReset, kReset,
       "the proxy reset the connection during the SOCKS5 handshake"},
      {Hop::kTunnel, RequestStep::kTargetTls, CURLE_SSL_CONNECT_ERROR, 0, kSslEof,
       "the tunnel closed before the TLS handshake with the server was done"},
      // The TLS layer's last call met a closed pipe; its message still says reset.
      {Hop::kTunnel, RequestStep::kTargetTls, CURLE_SSL_CONNECT_ERROR, kConnectionAborted,
       "Send failure: Connection reset by peer",
       "the tunnel was reset before the TLS handshake with the server was done"},
      {Hop::kSocks, RequestStep::kSending, CURLE_SEND_ERROR, kConnectionReset,
       "Send failure: Connection reset by peer",
       "the tunnel was reset while the request's body went out; it is not sent again"},
      {Hop::kHttpProxy, RequestStep::kWaiting, CURLE_GOT_NOTHING, 0, "Empty reply from server",
       "the proxy closed the connection before answering; the request had been sent, so it is "
       "not sent again"},
      {Hop::kTunnel, RequestStep::kWaiting, CURLE_RECV_ERROR, kConnectionAborted, kReset,
       "the tunnel was reset before the server answered; the request had been sent, so it is not "
       "sent again"},
      {Hop::kTunnel, RequestStep::kWaiting, CURLE_HTTP2_STREAM, 0,
       "HTTP/2 stream 25577 was not closed cleanly before end of the underlying stream",
       "the tunnel closed before the server answered; the request had been sent, so it is not "
       "sent again"},
  };
  for (const Case& c : cases) {
    FailureContext context;
    context.host = "LOCALHOST";
    context.port = 443;
    context.proxy = &proxy;
    context.connected_to_proxy = true;
    context.hop = c.hop;
    context.step = c.step;
    context.code = c.code;
    context.os_error = c.os_error;
    context.library_message = c.message;
    context.request_written = c.step == RequestStep::kSending || c.step == RequestStep::kWaiting;
    EXPECT_EQ(FailureCause(context), "proxy \"http://127.0.0.1:3128\": " + c.cause) << c.cause;
  }
}

TEST(FailureCauseTest, CodeAndContextGiveTheCause) {
  Proxy proxy;
  proxy.host = "proxy.example";
  proxy.display = "http://u:***@proxy.example:3128";

  FailureContext base;
  base.host = "service.example";
  base.port = 80;
  base.library_message = "Some library text";

  auto with = [&](CURLcode code, auto change) {
    FailureContext context = base;
    context.code = code;
    change(context);
    return context;
  };
  auto same = [](FailureContext&) {};
  struct Case {
    const char* name;
    FailureContext context;
    std::string cause;
  } cases[] = {
      {"lookup", with(CURLE_COULDNT_RESOLVE_HOST, same), "lookup service.example: no such host"},
      {"refused", with(CURLE_COULDNT_CONNECT, [](auto& c) { c.os_error = kConnectionRefused; }),
       "connect to service.example port 80: connection refused"},
      {"nothing", with(CURLE_GOT_NOTHING, same),
       "the server closed the connection before answering"},
      {"cut in the header", with(CURLE_GOT_NOTHING, [](auto& c) { c.status_line_seen = true; }),
       "the server closed the connection in the middle of the answer's header"},
      {"resend refused",
       with(CURLE_COULDNT_CONNECT,
            [](auto& c) {
              c.request_written = true;
              c.refused_resend = true;
            }),
       "the server closed the connection before answering; the request had been sent, so it "
       "is not sent again"},
      {"HTTP/2 stream refused",
       with(CURLE_COULDNT_CONNECT,
            [](auto& c) {
              c.request_written = c.refused_resend = c.sent_over_http2 = true;
              c.library_message = "Failed to connect to service.example port 80 after 0 ms";
            }),
       "the server refused the request without processing it (HTTP/2 REFUSED_STREAM); it is not "
       "sent again"},
      {"HTTP/2 resend after a broken connection",
       with(CURLE_COULDNT_CONNECT,
            [](auto& c) {
              c.request_written = c.refused_resend = c.sent_over_http2 = true;
              c.error_before_resend = true;
            }),
       "the server closed the connection before answering; the request had been sent, so it "
       "is not sent again"},
      {"status line refused",
       with(CURLE_UNSUPPORTED_PROTOCOL, [](auto& c) { c.request_written = true; }),
       "malformed HTTP status line: the HTTP library refuses it (no status line, or a status code "
       "below 100 or not of three digits)"},
      {"header too large", with(CURLE_OUT_OF_MEMORY, [](auto& c) { c.request_written = true; }),
       "the answer's header is too large for the HTTP library (at most 102400 bytes a line, 307200 "
       "in all)"},
      {"header too large in all",
       with(CURLE_RECV_ERROR,
            [](auto& c) {
              c.request_written = c.status_line_seen = true;
              c.header_bytes = 308168;
            }),
       "the answer's header is too large for the HTTP library (at most 102400 bytes a line, 307200 "
       "in all)"},
      {"out of memory before sending", with(CURLE_OUT_OF_MEMORY, same), "out of memory"},
      {"proxy refused",
       with(CURLE_COULDNT_CONNECT,
            [&](auto& c) {
              c.proxy = &proxy;
              c.os_error = kConnectionRefused;
            }),
       "proxy \"http://u:***@proxy.example:3128\": connect: connection refused"},
      {"proxy unknown", with(CURLE_COULDNT_RESOLVE_PROXY, [&](auto& c) { c.proxy = &proxy; }),
       "proxy \"http://u:***@proxy.example:3128\": lookup proxy.example: no such host"},
      {"proxy said no",
       with(CURLE_RECV_ERROR,
            [&](auto& c) {
              c.proxy = &proxy;
              c.connected_to_proxy = true;
              c.proxy_status = 403;
              c.library_message = "CONNECT tunnel failed, response 403";
            }),
       "proxy \"http://u:***@proxy.example:3128\": the proxy refused the tunnel with status 403"},
      {"beyond the proxy",
       with(CURLE_COULDNT_CONNECT,
            [&](auto& c) {
              c.proxy = &proxy;
              c.connected_to_proxy = true;
              c.os_error = kConnectionRefused;
            }),
       "connect to service.example port 80: connection refused"},
      {"unknown issuer",
       with(CURLE_PEER_FAILED_VERIFICATION,
            [&](auto& c) {
              c.proxy = &proxy;
              c.connected_to_proxy = true;
              c.certificate = {CertificateProblem::kUnknownIssuer, false, 20};
              c.trusted = "SSL_CERT_FILE \"/ca.pem\"";
              c.library_message = "SSL certificate problem: unable to get local issuer certificate";
            }),
       "certificate signed by unknown authority (trusted: SSL_CERT_FILE \"/ca.pem\")"},
      {"the proxy's issuer unknown",
       with(CURLE_PEER_FAILED_VERIFICATION,
            [&](auto& c) {
              c.proxy = &proxy;
              c.certificate = {CertificateProblem::kUnknownIssuer, true, 20};
              c.trusted = "the system's store";
            }),
       "proxy \"http://u:***@proxy.example:3128\": certificate signed by unknown authority "
       "(trusted: the system's store)"},
      {"weird reply",
       with(CURLE_WEIRD_SERVER_REPLY, [](auto& c) { c.library_message = "Invalid status line"; }),
       "malformed HTTP answer"},
      // libcurl 8 refuses other status lines, and words some of it otherwise.
      {"status line refused by libcurl 8",
       with(CURLE_UNSUPPORTED_PROTOCOL,
            [](auto& c) {
              c.library = LibcurlGeneration::k8;
              c.request_written = true;
            }),
       "malformed HTTP status line: the HTTP library refuses it (no status line, or not HTTP/1.0 "
       "or HTTP/1.1, one blank and three digits)"},
      {"no status line on a connection of HTTP/1.1",
       with(CURLE_WEIRD_SERVER_REPLY,
            [](auto& c) {
              c.library = LibcurlGeneration::k8;
              c.request_written = true;
              c.library_message = "Invalid status line";
            }),
       "malformed HTTP status line: the HTTP library refuses it (no status line, or not HTTP/1.0 "
       "or HTTP/1.1, one blank and three digits)"},
      {"a status line the library read a code from, with a NUL byte",
       with(CURLE_WEIRD_SERVER_REPLY,
            [](auto& c) {
              c.library = LibcurlGeneration::k8;
              c.request_written = true;
              c.response_code = 200;
              c.library_message = "Nul byte in header";
            }),
       "malformed HTTP answer"},
      {"header line too large for libcurl 8",
       with(static_cast<CURLcode>(100),
            [](auto& c) {
              c.library = LibcurlGeneration::k8;
              c.request_written = c.status_line_seen = true;
              c.header_bytes = 17;
              c.library_message = "A value or data field grew larger than allowed";
            }),
       "the answer's header is too large for the HTTP library (at most 102400 bytes a line, 307200 "
       "in all)"},
  };
  for (const Case& c : cases) EXPECT_EQ(FailureCause(c.context), c.cause) << c.name;
}

// What the certificate check refused, by whose certificate, and the cause:
// the tool's words whatever the library's message said.
TEST(FailureCauseTest, ARefusedCertificateIsNamedInTheToolsWords) {
  Proxy proxy;
  proxy.host = "proxy.example";
  proxy.display = "https://proxy.example:3129";
  const std::string at_proxy = "proxy \"https://proxy.example:3129\": ";
  struct Case {
    CertificateCheck check;
    RequestStep step;
    std::string cause;
  } cases[] = {
      {{CertificateProblem::kUnknownIssuer, false, 20},
       RequestStep::kTargetTls,
       "certificate signed by unknown authority (trusted: the system's store)"},
      {{CertificateProblem::kSelfSigned, false, 18},
       RequestStep::kTargetTls,
       "self-signed certificate (trusted: the system's store)"},
      {{CertificateProblem::kExpired, false, 10},
       RequestStep::kTargetTls,
       "certificate has expired"},
      {{CertificateProblem::kNotYetValid, false, 9},
       RequestStep::kTargetTls,
       "certificate is not valid yet"},
      {{CertificateProblem::kNotValidNow, false, 0},
       RequestStep::kTargetTls,
       "certificate is not valid at this time (expired or not valid yet)"},
      {{CertificateProblem::kRevoked, false, 23},
       RequestStep::kTargetTls,
       "certificate has been revoked"},
      {{CertificateProblem::kNameMismatch, false, 0},
       RequestStep::kTargetTls,
       "certificate is not valid for \"127.0.0.1\""},
      {{CertificateProblem::kWeak, false, 66},
       RequestStep::kTargetTls,
       "certificate's key or signature is too weak"},
      {{CertificateProblem::kUnverified, false, 24},
       RequestStep::kTargetTls,
       "certificate could not be verified (verify result 24)"},
      {{CertificateProblem::kUnverified, false, 0},
       RequestStep::kTargetTls,
       "certificate could not be verified"},
      // The proxy's, as the TLS library tells, or as the step tells where it
      // does not (a name the library checks itself, Schannel).
      {{CertificateProblem::kExpired, true, 10},
       RequestStep::kProxyTls,
       at_proxy + "certificate has expired"},
      {{CertificateProblem::kNameMismatch, false, 0},
       RequestStep::kProxyTls,
       at_proxy + "certificate is not valid for \"proxy.example\""},
      {{CertificateProblem::kUnknownIssuer, false, 0},
       RequestStep::kProxyTls,
       at_proxy + "certificate signed by unknown authority (trusted: the system's store)"},
  };
  for (const Case& c : cases) {
    FailureContext context;
    context.code = CURLE_PEER_FAILED_VERIFICATION;
    context.host = "127.0.0.1";
    context.port = 8443;
    context.proxy = &proxy;
    context.connected_to_proxy = true;
    context.hop = Hop::kTunnel;
    context.step = c.step;
    context.certificate = c.check;
    context.trusted = "the system's store";
    context.library_message =
        "SSL: no alternative certificate subject name matches target host name '127.0.0.1'";
    EXPECT_EQ(FailureCause(context), c.cause) << c.cause;
  }
}

// The codes an http or https request can end with, where nothing else said
// more: the tool's own text, never the library's message.
TEST(FailureCauseTest, EachCodeHasTheToolsWords) {
  Proxy proxy;
  proxy.host = "127.0.0.1";
  proxy.display = "socks5h://127.0.0.1:1080";
  constexpr std::string_view kMessage = "Some library text";
  struct Case {
    CURLcode code;
    bool through_proxy;
    RequestStep step;
    long proxy_error;
    std::string cause;
  } cases[] = {
      {CURLE_SSL_CONNECT_ERROR, false, RequestStep::kTargetTls, 0,
       "TLS handshake with the server failed"},
      {CURLE_SSL_CLIENTCERT, false, RequestStep::kTargetTls, 0,
       "the server asks for a client certificate, which the tool does not send"},
      {CURLE_COULDNT_CONNECT, false, RequestStep::kConnecting, 0,
       "connect to service.example port 443 failed"},
      {CURLE_WEIRD_SERVER_REPLY, false, RequestStep::kWaiting, 0, "malformed HTTP answer"},
      {CURLE_HTTP2, false, RequestStep::kWaiting, 0, "HTTP/2 protocol error on the connection"},
      {CURLE_HTTP2_STREAM, false, RequestStep::kWaiting, 0,
       "the server reset the HTTP/2 stream before answering"},
      {CURLE_PARTIAL_FILE, false, RequestStep::kWaiting, 0,
       "the connection ended before the answer was complete"},
      // Before the request went out (a closed connection after that is worded above).
      {CURLE_RECV_ERROR, false, RequestStep::kTargetTls, 0, "reading the answer failed"},
      {CURLE_SEND_ERROR, false, RequestStep::kTargetTls, 0, "sending the request failed"},
      {CURLE_PEER_FAILED_VERIFICATION, false, RequestStep::kTargetTls, 0,
       "certificate could not be verified"},
      {CURLE_SSL_CACERT_BADFILE, false, RequestStep::kTargetTls, 0,
       "the trusted certificates cannot be loaded"},
      {CURLE_BAD_CONTENT_ENCODING, false, RequestStep::kWaiting, 0,
       "the answer's content encoding cannot be decoded"},
      {CURLE_SSL_CIPHER, false, RequestStep::kTargetTls, 0, "the HTTP library failed (code 59)"},
      {static_cast<CURLcode>(120), false, RequestStep::kWaiting, 0,
       "the HTTP library failed (code 120)"},
      {CURLE_PROXY, true, RequestStep::kProxyHandshake, CURLPX_USER_REJECTED,
       "proxy \"socks5h://127.0.0.1:1080\": the SOCKS5 proxy refused the user name and password"},
      {CURLE_PROXY, true, RequestStep::kProxyHandshake, CURLPX_REPLY_CONNECTION_REFUSED,
       "proxy \"socks5h://127.0.0.1:1080\": the SOCKS5 proxy could not connect to the server: "
       "connection refused"},
      {CURLE_PROXY, true, RequestStep::kProxyHandshake, CURLPX_NO_AUTH,
       "proxy \"socks5h://127.0.0.1:1080\": the SOCKS5 proxy accepts none of the login methods "
       "offered"},
      {CURLE_PROXY, true, RequestStep::kProxyHandshake, CURLPX_UNKNOWN_FAIL,
       "proxy \"socks5h://127.0.0.1:1080\": the SOCKS5 handshake failed (proxy error " +
           std::to_string(CURLPX_UNKNOWN_FAIL) + ")"},
  };
  for (const Case& c : cases) {
    FailureContext context;
    context.code = c.code;
    context.host = "service.example";
    context.port = 443;
    context.step = c.step;
    if (c.through_proxy) {
      context.proxy = &proxy;
      context.hop = Hop::kSocks;
      context.connected_to_proxy = true;
    }
    context.proxy_error = c.proxy_error;
    context.library_message = kMessage;
    const std::string cause = FailureCause(context);
    EXPECT_EQ(cause, c.cause) << c.code;
    EXPECT_EQ(cause.find("ibrary text"), std::string::npos) << cause;
  }
}

}  // namespace
}  // namespace anmelden
