#include "registration/redirect.h"

#include <string_view>

namespace anmelden {
namespace {

bool IsDomainOrSubdomain(std::string_view sub, std::string_view parent) {
  if (sub == parent) return true;
  // A colon or a percent sign marks an IPv6 address or zone, never a name,
  // so "::1%.example.com" is no subdomain of "example.com".
  if (sub.find_first_of(":%") != std::string_view::npos) return false;
  if (sub.size() <= parent.size() || !sub.ends_with(parent)) return false;
  return sub[sub.size() - parent.size() - 1] == '.';
}

}  // namespace

Redirect RedirectFor(int status) {
  switch (status) {
    case 301:
    case 302:
    case 303:
      return Redirect::kGet;
    case 307:
    case 308:
      return Redirect::kRepeat;
    default:
      return Redirect::kNone;
  }
}

bool KeepsCredentials(const Url& previous, const Url& next) {
  return previous.port() == next.port() &&
         IsDomainOrSubdomain(next.hostname(), previous.hostname());
}

std::string RefererFor(const Url& previous, const Url& next) {
  if (previous.scheme() == "https" && next.scheme() == "http") return {};
  return previous.without_user_info();
}

}  // namespace anmelden
