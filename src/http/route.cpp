#include "http/route.h"

#include <charconv>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "http/credentials.h"
#include "http/option_setter.h"
#include "http/request_header.h"

namespace anmelden {
namespace {

constexpr std::string_view kContentLengthPrefix = "Content-Length: ";

Hop HopFor(const std::optional<Proxy>& proxy, bool target_tls) {
  if (!proxy) return Hop::kDirect;
  if (proxy->kind == ProxyKind::kSocks5) return Hop::kSocks;
  return target_tls ? Hop::kTunnel : Hop::kHttpProxy;
}

}  // namespace

Route::Route(const HttpRequest& request, std::optional<Proxy> proxy)
    : url_(request.url->text()),
      authorization_(request.authorization),
      referer_(request.referer),
      post_(request.post),
      proxy_(std::move(proxy)) {
  const Url& url = *request.url;
  target_tls_ = url.scheme() == "https";
  hop_ = HopFor(proxy_, target_tls_);
  tls_on_connection_ = target_tls_ || (proxy_ && proxy_->kind == ProxyKind::kHttps);
  library_url_ = url.for_library();

  std::string proxy_authorization;
  bool through_http_proxy = hop_ == Hop::kHttpProxy || hop_ == Hop::kTunnel;
  if (through_http_proxy && proxy_->has_user_info) {
    proxy_authorization = BasicCredentials(proxy_->user, proxy_->password);
  }
  // An HTTP proxy gets the absolute URL in the request line, and its
  // credentials with the request itself; a tunnel gets them with CONNECT.
  target_ = hop_ == Hop::kHttpProxy ? url.scheme() + "://" + url.host_field() + url.target()
                                    : url.target();
  bool tunnel = hop_ == Hop::kTunnel;
  headers_.Assign(RequestFields(request, tunnel ? std::string_view() : proxy_authorization));
  content_length_field_ = headers_.Find(kContentLengthPrefix);
  tunnel_headers_.Assign(tunnel ? TunnelFields(proxy_authorization) : std::vector<std::string>());
  // The library writes a host that spells an IPv4 address in short ("127.1")
  // in full; a tunnel or SOCKS5 proxy gets it as written, as the choice of
  // the proxy read it.
  std::vector<std::string> connect_to;
  if (tunnel || hop_ == Hop::kSocks) {
    const std::string& host = url.hostname();
    bool ipv6 = host.find(':') != std::string::npos;
    connect_to.push_back("::" + (ipv6 ? "[" + host + "]" : host) + ":" +
                         std::to_string(url.port()));
  }
  connect_to_.Assign(std::move(connect_to));
}

bool Route::Serves(const HttpRequest& request) const {
  return request.url->text() == url_ && request.post == post_ &&
         request.authorization == authorization_ && request.referer == referer_;
}

CURLcode Route::Apply(CURL* curl) {
  OptionSetter set(curl);
  // Plain http stays HTTP/1.1; https offers h2 first.
  set(CURLOPT_HTTP_VERSION,
      target_tls_ ? long{CURL_HTTP_VERSION_2TLS} : long{CURL_HTTP_VERSION_1_1});
  set(CURLOPT_URL, library_url_.c_str());
  set(CURLOPT_REQUEST_TARGET, target_.c_str());
  set(CURLOPT_HTTPHEADER, headers_.get());
  // The proxy is always named explicitly, so the library reads no proxy
  // variables of its own.
  set(CURLOPT_PROXY, proxy_ ? proxy_->for_library.c_str() : "");
  set(CURLOPT_HTTPPROXYTUNNEL, hop_ == Hop::kTunnel ? 1L : 0L);
  set(CURLOPT_PROXYHEADER, tunnel_headers_.get());
  set(CURLOPT_CONNECT_TO, connect_to_.get());
  set(CURLOPT_HEADEROPT,
      hop_ == Hop::kTunnel ? long{CURLHEADER_SEPARATE} : long{CURLHEADER_UNIFIED});
  bool socks_login = hop_ == Hop::kSocks && proxy_->has_user_info;
  set(CURLOPT_PROXYUSERNAME, socks_login ? proxy_->user.c_str() : nullptr);
  set(CURLOPT_PROXYPASSWORD, socks_login ? proxy_->password.c_str() : nullptr);
  return set.code();
}

CURLcode Route::ApplyBody(CURL* curl, const HttpRequest& request) {
  OptionSetter set(curl);
  if (request.post) {
    if (content_length_field_ != std::string::npos) {
      char field[64];
      std::size_t prefix = kContentLengthPrefix.copy(field, kContentLengthPrefix.size());
      // The buffer holds any size_t.
      char* end = std::to_chars(field + prefix, std::end(field), request.body.size()).ptr;
      headers_.Replace(content_length_field_,
                       std::string_view(field, static_cast<std::size_t>(end - field)));
    }
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    set(CURLOPT_POSTFIELDS, request.body.data());
  } else {
    set(CURLOPT_HTTPGET, 1L);
  }
  return set.code();
}

}  // namespace anmelden
