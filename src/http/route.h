// A route set on the libcurl handle: the options of a route plan, and the
// header lists the handle points into while the route stands.
#ifndef ANMELDEN_HTTP_ROUTE_H_
#define ANMELDEN_HTTP_ROUTE_H_

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "http/header_list.h"
#include "http/http_request.h"
#include "http/route_plan.h"
#include "net/proxy_url.h"
#include "result.h"

namespace anmelden {

// Set once for a run of requests that differ only in their body. The handle
// points into the route, so a route stays where it was made, and one route
// stands on a handle at a time.
class Route {
 public:
  // Only Set makes a route.
  class Key {
    friend class Route;
    Key() = default;
  };

  // Plans the way of `request` through `proxy` and sets it on `curl`.
  [[nodiscard]] static Result<std::unique_ptr<Route>> Set(CURL* curl, const HttpRequest& request,
                                                          std::optional<Proxy> proxy);

  Route(Key, CURL* curl, const HttpRequest& request, std::optional<Proxy> proxy);
  // Takes the lists off the handle, so that it keeps no pointer into the
  // route (the library copies the route's strings, but not its lists).
  ~Route();
  Route(const Route&) = delete;
  Route& operator=(const Route&) = delete;

  // Whether `request` goes the same way with the same fields.
  [[nodiscard]] bool Serves(const HttpRequest& request) const;

  // Writes the length of the next request's body into its Content-Length
  // field, where it has one: the one field that changes between requests.
  void SetBodyLength(std::size_t length);

  Hop hop() const { return plan_.hop; }
  const std::optional<Proxy>& proxy() const { return proxy_; }
  bool target_tls() const { return plan_.target_tls; }
  bool tls_on_connection() const { return plan_.tls_on_connection; }

 private:
  [[nodiscard]] CURLcode Apply();

  CURL* curl_;
  // What the route was planned for.
  std::string url_;
  std::string authorization_;
  std::string referer_;
  bool post_;

  std::optional<Proxy> proxy_;
  RoutePlan plan_;
  HeaderList headers_;
  std::size_t content_length_field_ = std::string::npos;
  HeaderList tunnel_headers_;
  HeaderList connect_to_;
};

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_ROUTE_H_
