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

std::string SetupFailure(CURLcode code) {
  return std::string("setting up the request: ") + curl_easy_strerror(code);
}

}  // namespace

HttpClient::HttpClient(ProxyEnvironment proxy_environment)
    : proxy_environment_(std::move(proxy_environment)) {
  setup_failure_ = Setup();
  if (!setup_failure_.empty()) curl_.reset();
}

HttpClient::~HttpClient() {
  // The handle goes first: closing its connections still calls into the
  // watch and may write the error buffer.
  curl_.reset();
  curl_global_cleanup();
}

std::string HttpClient::Setup() {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return "the HTTP library could not be initialised";
  }
  curl_.reset(curl_easy_init());
  if (!curl_) return "the HTTP library could not be initialised";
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
  if (set.code() != CURLE_OK) {
    return std::string("setting up the HTTP client: ") + curl_easy_strerror(set.code());
  }
  return {};
}

ExchangeResult HttpClient::Send(const HttpRequest& request) {
  if (!setup_failure_.empty()) return ExchangeResult::Failed(setup_failure_);
  const Url& url = *request.url;
  if (url.scheme() != "http" && url.scheme() != "https") {
    return ExchangeResult::Failed("unsupported protocol scheme " + Quote(url.scheme()));
  }
  if (std::string cause = UseRouteFor(request); !cause.empty()) {
    return ExchangeResult::Failed(std::move(cause));
  }
  CURL* curl = curl_.get();
  if (CURLcode code = route_->ApplyBody(curl, request); code != CURLE_OK) {
    route_.reset();
    return ExchangeResult::Failed(SetupFailure(code));
  }
  Transfer transfer(curl, request, *route_, watch_, error_buffer_.data());
  if (transfer.bound() != CURLE_OK) return ExchangeResult::Failed(SetupFailure(transfer.bound()));
  error_buffer_[0] = '\0';
  CURLcode code = curl_easy_perform(curl);
  return transfer.Outcome(code);
}

std::string HttpClient::UseRouteFor(const HttpRequest& request) {
  if (route_ && route_->Serves(request)) return {};
  route_.reset();
  const Url& url = *request.url;
  Result<std::optional<Proxy>> proxy =
      ChooseProxy(proxy_environment_, url.scheme(), url.written_host(), url.port());
  if (!proxy) return proxy.failure();
  route_.emplace(request, std::move(*proxy));
  if (CURLcode code = route_->Apply(curl_.get()); code != CURLE_OK) {
    route_.reset();
    return SetupFailure(code);
  }
  return {};
}

}  // namespace anmelden
