#include "http/route.h"

#include <charconv>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "http/option_setter.h"

namespace anmelden {
namespace {

constexpr std::string_view kContentLengthPrefix = "Content-Length: ";

}  // namespace

Route::Route(const HttpRequest& request, std::optional<Proxy> proxy)
    : url_(request.url->text()),
      authorization_(request.authorization),
      referer_(request.referer),
      post_(request.post),
      proxy_(std::move(proxy)),
      plan_(PlanRoute(request, proxy_)) {
  headers_.Assign(plan_.fields);
  content_length_field_ = headers_.Find(kContentLengthPrefix);
  tunnel_headers_.Assign(plan_.tunnel_fields);
  connect_to_.Assign(plan_.connect_to.empty() ? std::vector<std::string>()
                                              : std::vector<std::string>{plan_.connect_to});
}

bool Route::Serves(const HttpRequest& request) const {
  return request.url->text() == url_ && request.post == post_ &&
         request.authorization == authorization_ && request.referer == referer_;
}

CURLcode Route::Apply(CURL* curl) {
  OptionSetter set(curl);
  set(CURLOPT_HTTP_VERSION, plan_.http_version == HttpVersion::kHttp2OverTls
                                ? long{CURL_HTTP_VERSION_2TLS}
                                : long{CURL_HTTP_VERSION_1_1});
  set(CURLOPT_URL, plan_.library_url.c_str());
  set(CURLOPT_REQUEST_TARGET, plan_.target.c_str());
  set(CURLOPT_HTTPHEADER, headers_.get());
  set(CURLOPT_PROXY, plan_.proxy.c_str());
  bool tunnel = plan_.hop == Hop::kTunnel;
  set(CURLOPT_HTTPPROXYTUNNEL, tunnel ? 1L : 0L);
  set(CURLOPT_PROXYHEADER, tunnel_headers_.get());
  set(CURLOPT_CONNECT_TO, connect_to_.get());
  set(CURLOPT_HEADEROPT, tunnel ? long{CURLHEADER_SEPARATE} : long{CURLHEADER_UNIFIED});
  const std::optional<ProxyLogin>& login = plan_.socks_login;
  set(CURLOPT_PROXYUSERNAME, login ? login->user.c_str() : nullptr);
  set(CURLOPT_PROXYPASSWORD, login ? login->password.c_str() : nullptr);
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
