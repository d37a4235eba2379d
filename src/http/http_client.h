// The HTTP client of a run: one libcurl handle whose connection pool all
// registrations share, sending one request at a time.
#ifndef ANMELDEN_HTTP_HTTP_CLIENT_H_
#define ANMELDEN_HTTP_HTTP_CLIENT_H_

#include <optional>
#include <string>

#include "http/connection_watch.h"
#include "http/easy_handle.h"
#include "http/http_request.h"
#include "http/request_sender.h"
#include "http/route.h"
#include "net/proxy.h"

namespace anmelden {

// It writes the header fields itself, never follows redirects, chooses the
// proxy by the tool's own rules, and never sends a written POST again.
class HttpClient final : public RequestSender {
 public:
  // The proxy variables are taken as they stand now, for the whole run.
  explicit HttpClient(ProxyEnvironment proxy_environment);
  ~HttpClient() override;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Why the client cannot send anything; empty when it can.
  const std::string& setup_failure() const { return setup_failure_; }

  // Sends `request` and waits for the final answer's status line and header.
  [[nodiscard]] ExchangeResult Send(const HttpRequest& request) override;

  // Reports and ends idle connections on which a server sent something.
  void CheckIdleConnections() override { watch_.CheckIdle(); }

 private:
  std::string Setup();
  // The cause why the route of `request` cannot be set, or empty.
  std::string UseRouteFor(const HttpRequest& request);

  ProxyEnvironment proxy_environment_;
  // Outlives the handle: closing the handle's connections reports to it.
  ConnectionWatch watch_;
  std::string error_buffer_;
  // The route the handle is set up with, kept for the next request that
  // goes the same way; only the body's length changes between them.
  std::optional<Route> route_;
  EasyHandle curl_;
  std::string setup_failure_;
};

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_HTTP_CLIENT_H_
