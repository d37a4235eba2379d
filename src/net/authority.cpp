#include "net/authority.h"

#include <utility>

#include "ascii.h"
#include "net/host.h"
#include "net/ip_address.h"
#include "net/url_reference.h"
#include "platform/platform.h"

namespace anmelden {
namespace {

bool IsAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// A name outside ASCII in its IDNA ASCII form; an ASCII name unchanged.
[[nodiscard]] std::optional<std::string> AsciiName(std::string_view name) {
  bool ascii = true;
  for (char c : name) ascii = ascii && IsAscii(c);
  if (ascii) return std::string(name);
  return AsciiHostName(name);
}

// The helpers below fill in the Authority that ParseAuthority builds, which
// is returned only once the whole of it has parsed.

// user[:password], percent-decoded.
Status ParseUserInfo(std::string_view user_info, Authority& out) {
  for (char c : user_info) {
    if (!IsUnreserved(c) && !IsSubDelim(c) && c != ':' && c != '@' && c != '%') {
      return Failure{"invalid character in user information"};
    }
  }
  std::size_t colon = user_info.find(':');
  std::optional<std::string> user = PercentDecode(user_info.substr(0, colon));
  std::optional<std::string> password =
      colon == std::string_view::npos ? std::string() : PercentDecode(user_info.substr(colon + 1));
  if (!user || !password) return Failure{"invalid percent escape in user information"};
  out.has_user_info = true;
  out.user = std::move(*user);
  out.password = std::move(*password);
  out.shown_user_info = ShownUserInfo(user_info);
  return {};
}

// "[address]", or where the rules allow "[address%25zone]", at the start of
// `host_port`; returns what follows it.
Result<std::string_view> ParseBracketedHost(std::string_view host_port, const AuthorityRules& rules,
                                            Authority& out) {
  std::size_t close = host_port.find(']');
  std::string_view inside = host_port.substr(1, close == std::string_view::npos ? 0 : close - 1);
  std::size_t zone_start = rules.ipv6_zone ? inside.find("%25") : std::string_view::npos;
  std::string_view address = inside.substr(0, zone_start);
  std::string_view zone =
      zone_start == std::string_view::npos ? std::string_view() : inside.substr(zone_start + 3);
  bool zone_ok = zone_start == std::string_view::npos || !zone.empty();
  for (char c : zone) zone_ok = zone_ok && (IsUnreserved(c) || c == '%');
  if (close == std::string_view::npos || address.find(':') == std::string_view::npos ||
      !ParseIpAddress(address) || !zone_ok) {
    return Failure{"invalid IPv6 address"};
  }
  out.host = std::string(address);
  out.written_host = "[" + out.host + "]";
  out.ipv6 = true;
  out.zone = std::string(zone);
  return host_port.substr(close + 1);
}

// A host name (or an IPv4 address) at the start of `host_port`; returns
// what follows it.
Result<std::string_view> ParseNamedHost(std::string_view host_port, const AuthorityRules& rules,
                                        Authority& out) {
  std::string_view name = host_port.substr(0, host_port.find(':'));
  for (char c : name) {
    // Bytes outside ASCII are a name in UTF-8, for the conversion or the library.
    if (!IsUnreserved(c) && IsAscii(c) && !(rules.sub_delims_in_name && IsSubDelim(c))) {
      return Failure{"invalid character in host name"};
    }
  }
  std::optional<std::string> host = rules.name_to_ascii ? AsciiName(name) : std::string(name);
  if (!host) return Failure{"invalid international host name"};
  out.host = std::move(*host);
  out.written_host = std::string(name);
  return host_port.substr(name.size());
}

}  // namespace

std::string Authority::BracketedHost() const { return ipv6 ? "[" + host + "]" : host; }

Result<Authority> ParseAuthority(std::string_view text, const AuthorityRules& rules) {
  Authority authority;
  std::string_view host_port = text;
  if (std::size_t at = text.rfind('@'); at != std::string_view::npos) {
    if (Status user_info = ParseUserInfo(text.substr(0, at), authority); !user_info) {
      return Failure{user_info.failure()};
    }
    host_port = text.substr(at + 1);
  }
  Result<std::string_view> after_host = host_port.starts_with('[')
                                            ? ParseBracketedHost(host_port, rules, authority)
                                            : ParseNamedHost(host_port, rules, authority);
  if (!after_host) return Failure{after_host.failure()};
  if (rules.host_required && authority.host.empty()) return Failure{"missing host"};
  // Only ":" and a port can follow the host; an empty port counts as none.
  std::string_view rest = *after_host;
  if (!rest.empty() && rest != ":") {
    std::optional<int> port = rest.front() == ':' ? ParsePort(rest.substr(1)) : std::nullopt;
    if (!port) return Failure{"invalid port"};
    authority.port = std::string(rest.substr(1));
    authority.port_number = port;
  }
  return authority;
}

std::string ShownUserInfo(std::string_view user_info) {
  std::size_t colon = user_info.find(':');
  if (colon == std::string_view::npos) return std::string(user_info) + "@";
  return std::string(user_info.substr(0, colon)) + ":***@";
}

}  // namespace anmelden
