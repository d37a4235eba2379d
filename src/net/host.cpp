#include "net/host.h"

#include "ascii.h"

namespace anmelden {
namespace {

// Whether `host` may stand for an IPv4 address: its last label begins with
// a digit, as in "127.0.0.1" and the shorthands "127.1" and "0x7f000001",
// which resolvers read as addresses. No top-level domain begins so.
bool MayBeIpv4Address(std::string_view host) {
  std::size_t dot = host.rfind('.');
  std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  return !last.empty() && IsDigit(last[0]);
}

}  // namespace

std::optional<int> ParsePort(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (!IsDigit(c)) return std::nullopt;
  }
  // A port is any run of digits (RFC 3986), so leading zeros do not count:
  // "028837" is 28837.
  std::size_t first = digits.find_first_not_of('0');
  std::string_view significant = first == std::string_view::npos ? "" : digits.substr(first);
  if (significant.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : significant) port = port * 10 + (c - '0');
  if (port > 65535) return std::nullopt;
  return port;
}

bool IsNameOrSubdomain(std::string_view host, std::string_view name) {
  if (host == name) return true;
  return host.size() > name.size() && host.ends_with(name) &&
         host[host.size() - name.size() - 1] == '.';
}

bool IsHostOrSubdomain(std::string_view host, std::string_view parent) {
  if (host == parent) return true;
  // A colon or a percent sign marks an IPv6 address or zone, never a name,
  // so "::1%.example.com" is no subdomain of "example.com"; and an address
  // has no subdomains: "evil.127.0.0.1" is not one of "127.0.0.1".
  if (host.find_first_of(":%") != std::string_view::npos) return false;
  if (parent.find_first_of(":%") != std::string_view::npos || MayBeIpv4Address(parent)) {
    return false;
  }
  return IsNameOrSubdomain(host, parent);
}

}  // namespace anmelden
