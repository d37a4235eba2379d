#include "net/proxy_url.h"

#include <string>

#include "ascii.h"
#include "net/host.h"
#include "net/ip_address.h"
#include "net/url_reference.h"

namespace anmelden {
namespace {

struct Scheme {
  std::string_view name;
  ProxyKind kind;
  int default_port;
  std::string_view library_name;
};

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

// Fills in the user information of `authority` (up to its last "@").
// Returns the rest, or no value where the user information is malformed.
std::optional<std::string_view> TakeUserInfo(std::string_view authority, Proxy& proxy,
                                             std::string& display) {
  std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return authority;
  std::string_view user_info = authority.substr(0, at);
  for (char c : user_info) {
    if (!IsUnreserved(c) && !IsSubDelim(c) && c != ':' && c != '@' && c != '%') {
      return std::nullopt;
    }
  }
  std::size_t colon = user_info.find(':');
  std::optional<std::string> user = PercentDecode(user_info.substr(0, colon));
  std::optional<std::string> password =
      colon == std::string_view::npos ? std::string() : PercentDecode(user_info.substr(colon + 1));
  if (!user || !password) return std::nullopt;
  proxy.has_user_info = true;
  proxy.user = std::move(*user);
  proxy.password = std::move(*password);
  display.append(user_info.substr(0, colon));
  if (colon != std::string_view::npos) display += ":***";
  display += "@";
  return authority.substr(at + 1);
}

// Parses what follows "scheme:".
std::optional<Proxy> ParseAfterScheme(const Scheme& scheme, std::string_view rest) {
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));

  Proxy proxy;
  proxy.kind = scheme.kind;
  std::string display = std::string(scheme.name) + "://";
  std::optional<std::string_view> host_and_port = TakeUserInfo(authority, proxy, display);
  if (!host_and_port) return std::nullopt;

  std::string_view host;
  std::string_view after_host;
  bool bracketed = host_and_port->starts_with('[');
  if (bracketed) {
    std::size_t close = host_and_port->find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = host_and_port->substr(1, close - 1);
    if (host.find(':') == std::string_view::npos || !ParseIpAddress(host)) return std::nullopt;
    after_host = host_and_port->substr(close + 1);
  } else {
    std::size_t colon = host_and_port->find(':');
    host = host_and_port->substr(0, colon);
    after_host = host_and_port->substr(host.size());
    if (host.empty()) return std::nullopt;
    for (char c : host) {
      // Names outside ASCII are left to the library.
      if (!IsUnreserved(c) && !IsSubDelim(c) && static_cast<unsigned char>(c) < 0x80) {
        return std::nullopt;
      }
    }
  }
  if (!after_host.empty() && after_host.front() != ':') return std::nullopt;
  std::string_view port_text = after_host.empty() ? after_host : after_host.substr(1);
  proxy.port = scheme.default_port;
  if (!port_text.empty()) {
    std::optional<int> port = ParsePort(port_text);
    if (!port) return std::nullopt;
    proxy.port = *port;
  }

  proxy.host = std::string(host);
  std::string written_host = bracketed ? "[" + proxy.host + "]" : proxy.host;
  display += written_host;
  if (!port_text.empty()) display.append(":").append(port_text);
  proxy.display = std::move(display);
  proxy.for_library =
      std::string(scheme.library_name) + "://" + written_host + ":" + std::to_string(proxy.port);
  return proxy;
}

}  // namespace

std::optional<Proxy> ParseProxyUrl(std::string_view value) {
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return std::nullopt;
  }
  std::string scheme = SchemeOf(value);
  for (const Scheme& known : kSchemes) {
    if (scheme == known.name) return ParseAfterScheme(known, value.substr(scheme.size() + 1));
  }
  return ParseAfterScheme(kSchemes[0], "//" + std::string(value));
}

}  // namespace anmelden
