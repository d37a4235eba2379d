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
      {"out of memory before sending", with(CURLE_OUT_OF_MEMORY, same), "some library text"},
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
       "proxy \"http://u:***@proxy.example:3128\": CONNECT tunnel failed, response 403"},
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
              c.unknown_issuer = UnknownIssuer::kTarget;
              c.trusted = "SSL_CERT_FILE \"/ca.pem\"";
              c.library_message = "SSL certificate problem: unable to get local issuer certificate";
            }),
       "certificate signed by unknown authority (trusted: SSL_CERT_FILE \"/ca.pem\")"},
      {"the proxy's issuer unknown",
       with(CURLE_PEER_FAILED_VERIFICATION,
            [&](auto& c) {
              c.proxy = &proxy;
              c.unknown_issuer = UnknownIssuer::kProxy;
              c.trusted = "the system's store";
            }),
       "proxy \"http://u:***@proxy.example:3128\": certificate signed by unknown authority "
       "(trusted: the system's store)"},
      {"weird reply",
       with(CURLE_WEIRD_SERVER_REPLY, [](auto& c) { c.library_message = "Invalid status line"; }),
       "malformed HTTP answer: invalid status line"},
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
       "malformed HTTP answer: nul byte in header"},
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

TEST(FailureCauseTest, LowersOnlyAnOrdinaryFirstWord) {
  struct Case {
    const char* message;
    const char* cause;
  } cases[] = {
      {"Connection refused", "connection refused"},
      {"OpenSSL SSL_connect: Connection reset", "OpenSSL SSL_connect: Connection reset"},
      {"SSL certificate problem: unable to get local issuer certificate",
       "SSL certificate problem: unable to get local issuer certificate"},
      {"TLS handshake", "TLS handshake"},
      {"Recv failure: Connection reset by peer", "recv failure: Connection reset by peer"},
      {"A", "A"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(AsCause(c.message), c.cause) << c.message;
}

}  // namespace
}  // namespace anmelden
