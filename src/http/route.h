// A route set on the libcurl handle: the options of a route plan, and the
// header lists the handle points into while the route stands.
#ifndef ANMELDEN_HTTP_ROUTE_H_
#define ANMELDEN_HTTP_ROUTE_H_

#include <curl/curl.h>

#include <cstddef>
#include <optional>
#include <string>

#include "http/header_list.h"
#include "http/http_request.h"
#include "http/route_plan.h"
#include "net/proxy_url.h"

namespace anmelden {

// Worked out once for a run of requests that differ only in their body, and
// set on the handle as a whole; the handle keeps pointing into it, so a
// route stays where it was made.
class Route {
 public:
  Route(const HttpRequest& request, std::optional<Proxy> proxy);
  Route(const Route&) = delete;
  Route& operator=(const Route&) = delete;

  // Whether `request` goes the same way with the same fields.
  [[nodiscard]] bool Serves(const HttpRequest& request) const;

  // Sets the route's options on the handle.
  [[nodiscard]] CURLcode Apply(CURL* curl);
  // Sets what changes from one request of the route to the next: the body
  // and its length.
  [[nodiscard]] CURLcode ApplyBody(CURL* curl, const HttpRequest& request);

  Hop hop() const { return plan_.hop; }
  const std::optional<Proxy>& proxy() const { return proxy_; }
  bool target_tls() const { return plan_.target_tls; }
  bool tls_on_connection() const { return plan_.tls_on_connection; }

 private:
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
