// How the requests to one URL, with one set of header fields, reach their
// target: directly, through an HTTP proxy, a CONNECT tunnel or SOCKS5.
#ifndef ANMELDEN_HTTP_ROUTE_H_
#define ANMELDEN_HTTP_ROUTE_H_

#include <curl/curl.h>

#include <cstddef>
#include <optional>
#include <string>

#include "http/header_list.h"
#include "http/http_request.h"
#include "net/proxy_url.h"

namespace anmelden {

enum class Hop { kDirect, kHttpProxy, kTunnel, kSocks };

// Worked out once for a run of requests that differ only in their body, and
// set on the handle as a whole; the handle keeps pointing into it, so a
// route stays where it was made.
class Route {
 public:
  Route(const HttpRequest& request, std::optional<Proxy> proxy);
  Route(const Route&) = delete;
  Route& operator=(const Route&) = delete;

  // Whether `request` goes the same way with the same fields.
  bool Serves(const HttpRequest& request) const;

  // Sets the route's options on the handle.
  CURLcode Apply(CURL* curl);
  // Sets what changes from one request of the route to the next: the body
  // and its length.
  CURLcode ApplyBody(CURL* curl, const HttpRequest& request);

  Hop hop() const { return hop_; }
  const std::optional<Proxy>& proxy() const { return proxy_; }
  // The target is https: a TLS handshake with it lies on the way.
  bool target_tls() const { return target_tls_; }
  // TLS runs on the connection the library opens, to the target or to an
  // https proxy; only a connection without it shows stray bytes as they are.
  bool tls_on_connection() const { return tls_on_connection_; }

 private:
  // What the route was planned for.
  std::string url_;
  std::string authorization_;
  std::string referer_;
  bool post_;

  std::optional<Proxy> proxy_;
  Hop hop_ = Hop::kDirect;
  bool target_tls_ = false;
  bool tls_on_connection_ = false;
  std::string library_url_;
  std::string target_;  // the request line's target
  HeaderList headers_;
  std::size_t content_length_field_ = std::string::npos;
  HeaderList tunnel_headers_;
  HeaderList connect_to_;  // the target a tunnel or SOCKS5 proxy is asked for
};

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_ROUTE_H_
