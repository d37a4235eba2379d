#include "http/http_client.h"

#include <utility>

#include "http/library_defaults.h"
#include "http/option_setter.h"
#include "http/transfer.h"
#include "platform/platform.h"
#include "quote.h"

namespace anmelden {
namespace {

int OnCloseSocket(void* watch, curl_socket_t socket) {
  static_cast<ConnectionWatch*>(watch)->Closed(socket);
  CloseSocket(socket);
  return 0;
}

}  // namespace

Result<std::unique_ptr<HttpClient>> HttpClient::Create(ProxyEnvironment proxy_environment) {
  auto client = std::make_unique<HttpClient>(Key(), std::move(proxy_environment));
  if (Status setup = client->Setup(); !setup) return Failure{setup.failure()};
  return client;
}

HttpClient::HttpClient(Key, ProxyEnvironment proxy_environment)
    : proxy_environment_(std::move(proxy_environment)) {}

HttpClient::~HttpClient() {
  // The handle goes first: closing its connections still calls into the
  // watch and may write the error buffer.
  curl_.reset();
  curl_global_cleanup();
}

Status HttpClient::Setup() {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return Failure{"the HTTP library could not be initialised"};
  }
  curl_.reset(curl_easy_init());
  if (!curl_) return Failure{"the HTTP library could not be initialised"};
  error_buffer_.assign(CURL_ERROR_SIZE, '\0');
  CURL* curl = curl_.get();
  OptionSetter set(curl, ApplyLibraryDefaults(curl));
  set(CURLOPT_ERRORBUFFER, error_buffer_.data());
  set(CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  set(CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  // The debug stream is the one place that tells when the request went out.
  set(CURLOPT_VERBOSE, 1L);
  set(CURLOPT_DEBUGFUNCTION, &Transfer::OnDebug);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
  set(CURLOPT_OPENSOCKETFUNCTION, &Transfer::OnOpenSocket);
  set(CURLOPT_CLOSESOCKETFUNCTION, &OnCloseSocket);
  set(CURLOPT_CLOSESOCKETDATA, static_cast<void*>(&watch_));
  // An empty list of exemptions keeps the library from reading NO_PROXY.
  set(CURLOPT_NOPROXY, "");
  return SetupStatus(set.code(), kClientSetup);
}

ExchangeResult HttpClient::Send(const HttpRequest& request) {
  const Url& url = *request.url;
  if (url.scheme() != "http" && url.scheme() != "https") {
    return ExchangeResult::Failed("unsupported protocol scheme " + Quote(url.scheme()));
  }
  if (Status routed = UseRouteFor(request); !routed) {
    return ExchangeResult::Failed(routed.failure());
  }
  CURL* curl = curl_.get();
  if (Status body = SetupStatus(route_->ApplyBody(curl, request), kRequestSetup); !body) {
    route_.reset();
    return ExchangeResult::Failed(body.failure());
  }
  Transfer transfer(curl, request, *route_, watch_);
  if (Status bound = SetupStatus(transfer.bound(), kRequestSetup); !bound) {
    return ExchangeResult::Failed(bound.failure());
  }
  error_buffer_[0] = '\0';
  CURLcode code = curl_easy_perform(curl);
  return transfer.Outcome(code, error_buffer_.data());
}

Status HttpClient::UseRouteFor(const HttpRequest& request) {
  if (route_ && route_->Serves(request)) return {};
  route_.reset();
  const Url& url = *request.url;
  ProxyChoice choice =
      ChooseProxy(proxy_environment_, url.scheme(), url.written_host(), url.port());
  if (!choice.failure.empty()) return Failure{std::move(choice.failure)};
  route_.emplace(request, std::move(choice.proxy));
  if (Status applied = SetupStatus(route_->Apply(curl_.get()), kRequestSetup); !applied) {
    route_.reset();
    return applied;
  }
  return {};
}

}  // namespace anmelden
