#ifndef ANMELDEN_REGISTRATION_EXCHANGE_H_
#define ANMELDEN_REGISTRATION_EXCHANGE_H_

#include <optional>
#include <string>
#include <vector>

#include "registration/connection_watch.h"
#include "registration/curl_handles.h"
#include "registration/proxy.h"
#include "registration/request_header.h"

namespace anmelden {

// What a registration uses of an answer.
struct HttpAnswer {
  int status = 0;
  std::string location;  // the first Location field, empty where none
};

// The HTTP client of a run: one handle whose connection pool all
// registrations share. It writes the header fields itself, never follows
// redirects, and never sends a written POST again on its own.
class HttpClient {
 public:
  HttpClient() = default;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends `request` and waits for the final answer's status line and
  // header. On failure returns false with the cause in `cause`.
  bool Send(const HttpRequest& request, HttpAnswer& answer, std::string& cause);

  // Reports and ends idle connections on which a server sent something.
  void CheckIdleConnections() { watch_.CheckIdle(); }

 private:
  class Transfer;
  bool Start(std::string& cause);
  // How the requests to one URL, with one set of fields, reach their
  // target: directly or through a proxy. Worked out once for a run of such
  // requests; only the body's length changes between them.
  struct Route {
    std::string url;  // what the route was planned for
    std::string authorization;
    std::string referer;
    bool post = false;
    std::optional<Proxy> proxy;
    std::string target;  // the request line's target
    HeaderList headers;
    std::size_t content_length_field = std::string::npos;
    HeaderList tunnel_headers;
    bool applied = false;  // the handle holds its options

    bool Serves(const HttpRequest& request) const {
      return applied && request.url->text() == url && request.post == post &&
             request.authorization == authorization && request.referer == referer;
    }
  };
  bool PlanRoute(const HttpRequest& request, std::string& cause);
  bool ApplyBody(const HttpRequest& request, std::string& cause);
  bool Perform(Transfer& transfer, const HttpRequest& request, HttpAnswer& answer,
               std::string& cause);

  // Read once, at the first request of the run.
  std::optional<ProxyEnvironment> proxy_environment_;

  // The handle goes first: closing its connections still calls into the
  // watch and may write the error buffer.
  Route route_;
  ConnectionWatch watch_;
  std::string error_buffer_;
  EasyHandle curl_;
};

}  // namespace anmelden

#endif  // ANMELDEN_REGISTRATION_EXCHANGE_H_
