/*
 * Decides from schemes, ports and host names what a redirected request carries over from the
 * requests before it.
 */
#include "registration/redirect_policy.h"

#include "net/host.h"

namespace anmelden {

bool SameHostOrSubdomain(const Url& previous, const Url& next) {
  return previous.port() == next.port() && IsHostOrSubdomain(next.hostname(), previous.hostname());
}

Credentials CredentialsFor(const Url& endpoint, const Url& previous, const Url& next) {
  bool in_clear_after_https =
      next.scheme() == "http" && (previous.scheme() == "https" || endpoint.scheme() == "https");
  // Matching the previous hop alone is not enough: going from shop.example over other.example to
  // api.other.example, the last hop matches its predecessor but not the endpoint, so the first
  // credentials stay behind.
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
