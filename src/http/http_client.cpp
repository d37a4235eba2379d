/*
 * Sends requests one after another over a single libcurl handle that is set up once and reused.
 * Setup installs what lasts for the whole run; each send then keeps or replaces the route, sets
 * the body length and runs a fresh Transfer on the handle. Failures come back as values, and a
 * failed setup yields no client.
 */
#include "http/http_client.h"

#include <optional>
#include <utility>

#include "http/libcurl_generation.h"
#include "http/library_defaults.h"
#include "http/library_memory.h"
#include "http/option_setter.h"
#include "http/transfer.h"
#include "quote.h"

namespace anmelden {

Result<std::unique_ptr<HttpClient>> HttpClient::Create(ProxyEnvironment proxy_environment,
                                                       std::unique_ptr<const Clock> clock) {
  if (!clock) clock = std::make_unique<SteadyTime>();
  auto client = std::make_unique<HttpClient>(Key(), std::move(proxy_environment), std::move(clock));
  if (Status setup = client->Setup(); !setup) return Failure{setup.failure()};
  return client;
}

HttpClient::HttpClient(Key, ProxyEnvironment proxy_environment, std::unique_ptr<const Clock> clock)
    : proxy_choice_(std::move(proxy_environment)), clock_(std::move(clock)) {}

HttpClient::~HttpClient() {
  // The route goes first, taking its lists off the handle; then the handle:
  // closing its connections still calls into the watch and may write the
  // error buffer.
  route_.reset();
  curl_.reset();
  // Comes last, since the handle must be closed before the library's global state goes.
  curl_global_cleanup();
}

Status HttpClient::Setup() {
  if (InitLibrary() != CURLE_OK) {
    return Failure{"the HTTP library could not be initialised"};
  }
  curl_.reset(curl_easy_init());
  if (!curl_) return Failure{"the HTTP library could not be initialised"};
  // Sized before its address goes to the handle: libcurl keeps that pointer, so the string must
  // not be resized later.
  error_buffer_.assign(CURL_ERROR_SIZE, '\0');
  library_ = RunningLibcurlGeneration();
  CURL* curl = curl_.get();
  CURLcode code = ApplyLibraryDefaults(curl);
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer_.data());
  if (code == CURLE_OK) code = Transfer::InstallCallbacks(curl, watch_);
  return SetupStatus(code, kClientSetup);
}

Result<HttpAnswer> HttpClient::Send(const HttpRequest& request) {
  const Url& url = *request.url;
  if (url.scheme() != "http" && url.scheme() != "https") {
    return Failure{"unsupported protocol scheme " + Quote(url.scheme())};
  }
  if (Status routed = UseRouteFor(request); !routed) {
    return Failure{routed.failure()};
  }
  // A kept route may still hold the previous request's length, so this runs for each request sent,
  // even with an empty body.
  route_->SetBodyLength(request.body.size());
  Transfer transfer(curl_.get(), request, *route_, watch_, library_, error_buffer_.data(), *clock_);
  return transfer.Run();
}

Status HttpClient::UseRouteFor(const HttpRequest& request) {
  if (route_ && route_->Serves(request)) return {};
  // The old route leaves the handle before a new one is set on it. If a step below fails, route_
  // stays empty and the next request starts afresh.
  route_.reset();
  const Url& url = *request.url;
  Result<std::optional<Proxy>> proxy =
      proxy_choice_.For(url.scheme(), url.written_host(), url.port());
  if (!proxy) return Failure{proxy.failure()};
  Result<std::unique_ptr<Route>> route = Route::Set(curl_.get(), request, std::move(*proxy));
  if (!route) return Failure{route.failure()};
  route_ = std::move(*route);
  return {};
}

}  // namespace anmelden
