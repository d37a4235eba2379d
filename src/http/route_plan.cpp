#include "http/route_plan.h"

#include <string_view>
#include <utility>

#include "http/credentials.h"
#include "http/request_header.h"

namespace anmelden {
namespace {

Hop HopFor(const std::optional<Proxy>& proxy, bool target_tls) {
  if (!proxy) return Hop::kDirect;
  if (proxy->kind == ProxyKind::kSocks5) return Hop::kSocks;
  return target_tls ? Hop::kTunnel : Hop::kHttpProxy;
}

}  // namespace

RoutePlan PlanRoute(const HttpRequest& request, const std::optional<Proxy>& proxy) {
  const Url& url = *request.url;
  RoutePlan plan;
  plan.target_tls = url.scheme() == "https";
  plan.hop = HopFor(proxy, plan.target_tls);
  plan.http_version = plan.target_tls ? HttpVersion::kHttp2OverTls : HttpVersion::kHttp11;
  plan.tls_on_connection = plan.target_tls || (proxy && proxy->kind == ProxyKind::kHttps);
  plan.library_url = url.for_library();
  // The proxy is always named, so the library reads no proxy variables of
  // its own.
  plan.proxy = proxy ? proxy->for_library : "";

  // The proxy's credentials, where it is given any.
  const Proxy* login = proxy && proxy->has_user_info ? &*proxy : nullptr;
  std::string proxy_authorization;
  bool tunnel = plan.hop == Hop::kTunnel;
  if ((plan.hop == Hop::kHttpProxy || tunnel) && login != nullptr) {
    proxy_authorization = BasicCredentials(login->user, login->password);
  }
  // An HTTP proxy gets the absolute URL in the request line, and its
  // credentials with the request itself; a tunnel gets them with CONNECT.
  plan.target = plan.hop == Hop::kHttpProxy ? url.scheme() + "://" + url.host_field() + url.target()
                                            : url.target();
  plan.fields = RequestFields(request, tunnel ? std::string_view() : proxy_authorization);
  if (tunnel) plan.tunnel_fields = TunnelFields(proxy_authorization);

  // The library writes a host that spells an IPv4 address in short ("127.1")
  // in full; a tunnel or SOCKS5 proxy gets it as written, as the choice of
  // the proxy read it.
  if (tunnel || plan.hop == Hop::kSocks) {
    const std::string& host = url.hostname();
    bool ipv6 = host.find(':') != std::string::npos;
    plan.connect_to = "::" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(url.port());
  }
  if (plan.hop == Hop::kSocks && login != nullptr) {
    plan.socks_login = ProxyLogin{login->user, login->password};
  }
  return plan;
}

}  // namespace anmelden
