// The way the requests to one URL take to their target, worked out from the
// request and the proxy alone: what goes on the wire, to whom, as plain values.
#ifndef ANMELDEN_HTTP_ROUTE_PLAN_H_
#define ANMELDEN_HTTP_ROUTE_PLAN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http/http_request.h"
#include "net/proxy_url.h"

namespace anmelden {

// The first hop: the target itself, an HTTP proxy that gets the request in
// absolute form, an HTTP proxy asked for a CONNECT tunnel, or SOCKS5.
enum class Hop : std::uint8_t { kDirect, kHttpProxy, kTunnel, kSocks };

enum class HttpVersion : std::uint8_t {
  kHttp11,        // plain http
  kHttp2OverTls,  // https: h2 offered first, HTTP/1.1 where the server declines
};

struct ProxyLogin {
  std::string user;
  std::string password;
};

struct RoutePlan {
  Hop hop = Hop::kDirect;
  HttpVersion http_version = HttpVersion::kHttp11;
  // The target is https: a TLS handshake with it lies on the way.
  bool target_tls = false;
  // TLS runs on the connection the library opens, to the target or to an
  // https proxy; only a connection without it shows stray bytes as they are.
  bool tls_on_connection = false;
  std::string library_url;  // what the library is told to fetch
  std::string target;       // the request line's target
  // The request's header fields, as RequestFields writes them; an HTTP
  // proxy's Proxy-Authorization among them where it takes the request itself.
  std::vector<std::string> fields;
  // The CONNECT's header fields; empty but for a tunnel.
  std::vector<std::string> tunnel_fields;
  // "::host:port", the target a tunnel or SOCKS5 proxy is asked for, the
  // host as written; empty where the library connects to the URL's host.
  std::string connect_to;
  // The proxy as the library names it; empty for none.
  std::string proxy;
  // The SOCKS5 proxy's login, where its URL gives user information.
  std::optional<ProxyLogin> socks_login;
};

[[nodiscard]] RoutePlan PlanRoute(const HttpRequest& request, const std::optional<Proxy>& proxy);

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_ROUTE_PLAN_H_
