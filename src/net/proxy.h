// Which proxy, if any, a request takes: the proxy variables of the process
// read by the tool's own rules.
#ifndef ANMELDEN_NET_PROXY_H_
#define ANMELDEN_NET_PROXY_H_

#include <optional>
#include <string>
#include <string_view>

#include "net/proxy_url.h"
#include "result.h"

namespace anmelden {

// The environment variables that choose a proxy, as one snapshot. The
// members are named as the variables they hold; an unset variable is empty.
// (The initializers let designated initializers leave members out quietly.)
struct ProxyEnvironment {
  std::string HTTP_PROXY = {};
  std::string http_proxy = {};
  std::string HTTPS_PROXY = {};
  std::string https_proxy = {};
  std::string NO_PROXY = {};
  std::string no_proxy = {};
  std::string REQUEST_METHOD = {};

  // Reads the variables of this process.
  static ProxyEnvironment FromProcess();
};

// Under CGI, HTTP_PROXY may come from the client's "Proxy:" request field.
inline constexpr std::string_view kCgiProxyRefusal =
    "refusing to use HTTP_PROXY value in CGI environment";

// The proxy for a request to `scheme` ("http" or "https", in lower case; any
// other scheme goes direct), `host` as written in the URL (an IPv6 address
// with or without brackets) and `port` (the written one, else 80 or 443).
//
// An http target takes HTTP_PROXY, where that is empty http_proxy; an https
// target HTTPS_PROXY, else https_proxy, else the value the http target would
// take. A proxy taken from HTTP_PROXY while REQUEST_METHOD is not empty is
// refused, before the exemptions: the host "localhost" (written so), a
// loopback IP address, and the hosts that NO_PROXY (where empty no_proxy)
// lists (see ListedInNoProxy). A value that does not parse is refused unless
// the host is exempt, which goes direct: the cause names the variable, the
// parser's reason and the value, its user information hidden.
//
// The proxy, or no value to connect directly; a failure (kCgiProxyRefusal,
// or the value that does not parse) is the cause the request fails with,
// sent nowhere.
[[nodiscard]] Result<std::optional<Proxy>> ChooseProxy(const ProxyEnvironment& environment,
                                                       std::string_view scheme,
                                                       std::string_view host, int port);

// The same choice with the proxy variables parsed once, for a whole run:
// every request then takes its proxy without reading a value again.
class ProxyChoice {
 public:
  explicit ProxyChoice(ProxyEnvironment environment);

  // As ChooseProxy with the environment given at construction.
  [[nodiscard]] Result<std::optional<Proxy>> For(std::string_view scheme, std::string_view host,
                                                 int port) const;

 private:
  ProxyEnvironment environment_;
  // The values that http and https targets take, parsed.
  std::optional<Result<Proxy>> http_;
  std::optional<Result<Proxy>> https_;
};

}  // namespace anmelden

#endif  // ANMELDEN_NET_PROXY_H_
