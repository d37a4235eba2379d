/*
 * Turns a proxy value into a Proxy. ParseProxyUrl matches the leading scheme against kSchemes, and
 * ParseAfterScheme takes the authority apart and builds two strings from it: one to show, with the
 * password masked, and one for the library, without user information. A value without a known
 * scheme is read as an http proxy's authority.
 */
#include "net/proxy_url.h"

#include <string>
#include <utility>

#include "ascii.h"
#include "net/authority.h"
#include "net/url_reference.h"

namespace anmelden {
namespace {

struct Scheme {
  std::string_view name;
  ProxyKind kind;
  int default_port;
  std::string_view library_name;
};

// The first entry is the fallback of ParseProxyUrl, so http must stay first. With "socks5h" the
// proxy resolves host names, not the client.
constexpr Scheme kSchemes[] = {
    {"http", ProxyKind::kHttp, 80, "http"},
    {"https", ProxyKind::kHttps, 443, "https"},
    {"socks5", ProxyKind::kSocks5, 1080, "socks5h"},
};

// The scheme that `value` starts with, in lower case; empty where it has
// none.
std::string SchemeOf(std::string_view value) {
  std::size_t colon = value.find(':');
  if (colon == std::string_view::npos || !IsScheme(value.substr(0, colon))) return {};
  return ToLower(value.substr(0, colon));
}

// Parses what follows "scheme:".
[[nodiscard]] Result<Proxy> ParseAfterScheme(const Scheme& scheme, std::string_view rest) {
  if (!rest.starts_with("//")) return Failure{"missing \"//\" after the scheme"};
  rest.remove_prefix(2);
  Result<Authority> authority =
      ParseAuthority(rest.substr(0, rest.find_first_of("/?#")), kProxyAuthority);
  if (!authority) return Failure{authority.failure()};

  Proxy proxy;
  proxy.kind = scheme.kind;
  proxy.host = authority->host;
  proxy.port = authority->port_number.value_or(scheme.default_port);
  proxy.has_user_info = authority->has_user_info;
  proxy.user = std::move(authority->user);
  proxy.password = std::move(authority->password);
  proxy.display =
      std::string(scheme.name) + "://" + authority->shown_user_info + authority->written_host;
  if (!authority->port.empty()) proxy.display += ":" + authority->port;
  proxy.for_library = std::string(scheme.library_name) + "://" + authority->written_host + ":" +
                      std::to_string(proxy.port);
  return proxy;
}

}  // namespace

Result<Proxy> ParseProxyUrl(std::string_view value) {
  if (HasControlCharacter(value)) return Failure{"invalid control character"};
  std::string scheme = SchemeOf(value);
  for (const Scheme& known : kSchemes) {
    if (scheme == known.name) return ParseAfterScheme(known, value.substr(scheme.size() + 1));
  }
  // "proxy:8080" arrives here, as "proxy" is no known scheme.
  return ParseAfterScheme(kSchemes[0], "//" + std::string(value));
}

}  // namespace anmelden
