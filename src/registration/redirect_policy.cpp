#include "registration/redirect_policy.h"

#include <string_view>

#include "net/host.h"

namespace anmelden {
namespace {

// Whether `host` may stand for an IPv4 address: its last label begins with
// a digit, as in "127.0.0.1" and the shorthands "127.1" and "0x7f000001",
// which resolvers read as addresses. No top-level domain begins so.
bool MayBeIpv4Address(std::string_view host) {
  std::size_t dot = host.rfind('.');
  std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  return !last.empty() && last[0] >= '0' && last[0] <= '9';
}

bool IsDomainOrSubdomain(std::string_view sub, std::string_view parent) {
  if (sub == parent) return true;
  // A colon or a percent sign marks an IPv6 address or zone, never a name,
  // so "::1%.example.com" is no subdomain of "example.com"; and an address
  // has no subdomains: "evil.127.0.0.1" is not one of "127.0.0.1".
  if (sub.find_first_of(":%") != std::string_view::npos) return false;
  if (parent.find_first_of(":%") != std::string_view::npos || MayBeIpv4Address(parent)) {
    return false;
  }
  return IsNameOrSubdomain(sub, parent);
}

}  // namespace

bool SameHostOrSubdomain(const Url& previous, const Url& next) {
  return previous.port() == next.port() &&
         IsDomainOrSubdomain(next.hostname(), previous.hostname());
}

Credentials CredentialsFor(const Url& endpoint, const Url& previous, const Url& next) {
  bool in_clear_after_https =
      next.scheme() == "http" && (previous.scheme() == "https" || endpoint.scheme() == "https");
  if (!in_clear_after_https && SameHostOrSubdomain(previous, next) &&
      SameHostOrSubdomain(endpoint, next)) {
    return Credentials::kFirstRequests;
  }
  return next.has_user_info() ? Credentials::kTargetsOwn : Credentials::kNone;
}

std::string RefererFor(const Url& previous, const Url& next) {
  if (previous.scheme() == "https" && next.scheme() == "http") return {};
  return previous.without_user_info();
}

}  // namespace anmelden
