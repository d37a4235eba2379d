/*
 * Turns a route plan into options on a curl handle and keeps the header lists those options point
 * to. Set builds the route, whose constructor plans and fills the lists, and then applies it.
 * Later requests that Serves accepts need only a new body length, until the destructor detaches
 * the lists.
 */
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

Result<std::unique_ptr<Route>> Route::Set(CURL* curl, const HttpRequest& request,
                                          std::optional<Proxy> proxy) {
  auto route = std::make_unique<Route>(Key(), curl, request, std::move(proxy));
  // On failure the route is destroyed here, and its destructor takes off whatever lists were
  // already set.
  if (Status applied = SetupStatus(route->Apply(), kRequestSetup); !applied) {
    return Failure{applied.failure()};
  }
  return route;
}

// The plan reads the member proxy_, which is declared before plan_ and so already filled; the
// parameter has been moved from by then.
Route::Route(Key, CURL* curl, const HttpRequest& request, std::optional<Proxy> proxy)
    : curl_(curl),
      url_(request.url->text()),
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

// This clears the lists whichever route set them, so an old route must be gone before the next is
// set on the same handle.
Route::~Route() {
  OptionSetter set(curl_);
  set(CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  set(CURLOPT_PROXYHEADER, static_cast<curl_slist*>(nullptr));
  set(CURLOPT_CONNECT_TO, static_cast<curl_slist*>(nullptr));
  // Taking a list off never fails; there is nothing else to undo.
  static_cast<void>(set.code());
}

// The proxy is not compared, nor is the body.
bool Route::Serves(const HttpRequest& request) const {
  return request.url->text() == url_ && request.post == post_ &&
         request.authorization == authorization_ && request.referer == referer_;
}

void Route::SetBodyLength(std::size_t length) {
  if (content_length_field_ == std::string::npos) return;
  char field[64];
  // The prefix takes 16 characters and a 64-bit length at most 20 digits; a length of 42 gives
  // "Content-Length: 42".
  std::size_t prefix = kContentLengthPrefix.copy(field, kContentLengthPrefix.size());
  // The buffer holds any size_t.
  char* end = std::to_chars(field + prefix, std::end(field), length).ptr;
  headers_.Replace(content_length_field_,
                   std::string_view(field, static_cast<std::size_t>(end - field)));
}

CURLcode Route::Apply() {
  OptionSetter set(curl_);
  set(CURLOPT_HTTP_VERSION, plan_.http_version == HttpVersion::kHttp2OverTls
                                ? long{CURL_HTTP_VERSION_2TLS}
                                : long{CURL_HTTP_VERSION_1_1});
  set(CURLOPT_URL, plan_.library_url.c_str());
  set(CURLOPT_REQUEST_TARGET, plan_.target.c_str());
  set(CURLOPT_HTTPHEADER, headers_.get());
  set(CURLOPT_PROXY, plan_.proxy.c_str());
  // Separate headers keep the request's own fields out of the CONNECT that the proxy reads.
  bool tunnel = plan_.hop == Hop::kTunnel;
  set(CURLOPT_HTTPPROXYTUNNEL, tunnel ? 1L : 0L);
  set(CURLOPT_PROXYHEADER, tunnel_headers_.get());
  set(CURLOPT_CONNECT_TO, connect_to_.get());
  set(CURLOPT_HEADEROPT, tunnel ? long{CURLHEADER_SEPARATE} : long{CURLHEADER_UNIFIED});
  // Null clears a login left by an earlier route.
  const std::optional<ProxyLogin>& login = plan_.socks_login;
  set(CURLOPT_PROXYUSERNAME, login ? login->user.c_str() : nullptr);
  set(CURLOPT_PROXYPASSWORD, login ? login->password.c_str() : nullptr);
  return set.code();
}

}  // namespace anmelden
