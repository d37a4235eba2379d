// The HTTP client of a run: one libcurl handle whose connection pool all
// registrations share, sending one request at a time.
#ifndef ANMELDEN_HTTP_HTTP_CLIENT_H_
#define ANMELDEN_HTTP_HTTP_CLIENT_H_

#include <memory>
#include <string>

#include "http/clock.h"
#include "http/connection_watch.h"
#include "http/easy_handle.h"
#include "http/http_request.h"
#include "http/libcurl_generation.h"
#include "http/request_sender.h"
#include "http/route.h"
#include "net/proxy.h"
#include "result.h"

namespace anmelden {

// It writes the header fields itself, never follows redirects, chooses the
// proxy by the tool's own rules, and never sends a written POST again.
class HttpClient final : public RequestSender {
 public:
  // Only Create makes a client.
  class Key {
    friend class HttpClient;
    Key() = default;
  };

  // The client, set up, or why it cannot send anything. The proxy variables
  // are taken as they stand now, for the whole run. Every time limit reads
  // `clock`, the system's steady clock where none is given. The handle
  // points into the client, so it stays where it was made.
  [[nodiscard]] static Result<std::unique_ptr<HttpClient>> Create(
      ProxyEnvironment proxy_environment, std::unique_ptr<const Clock> clock = nullptr);

  HttpClient(Key, ProxyEnvironment proxy_environment, std::unique_ptr<const Clock> clock);
  ~HttpClient() override;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends `request` and waits for the final answer's status line and header.
  [[nodiscard]] Result<HttpAnswer> Send(const HttpRequest& request) override;

  // Reports and ends idle connections on which a server sent something.
  void CheckIdleConnections() override { watch_.CheckIdle(); }

 private:
  [[nodiscard]] Status Setup();
  // Sets the route of `request` on the handle, unless it stands already.
  [[nodiscard]] Status UseRouteFor(const HttpRequest& request);

  ProxyChoice proxy_choice_;
  std::unique_ptr<const Clock> clock_;
  // Outlives the handle: closing the handle's connections reports to it.
  ConnectionWatch watch_;
  std::string error_buffer_;
  EasyHandle curl_;
  // The libcurl the process runs on: it reads some answers differently.
  LibcurlGeneration library_ = LibcurlGeneration::k7;
  // The route the handle is set up with, kept for the next request that
  // goes the same way; only the body's length changes between them.
  std::unique_ptr<Route> route_;
};

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_HTTP_CLIENT_H_
