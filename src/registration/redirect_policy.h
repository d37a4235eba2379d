// The redirect policy: which credentials and Referer a redirected request
// carries.
#ifndef ANMELDEN_REGISTRATION_REDIRECT_POLICY_H_
#define ANMELDEN_REGISTRATION_REDIRECT_POLICY_H_

#include <cstdint>
#include <string>

#include "net/url.h"

namespace anmelden {

// Whose credentials a redirected request carries.
enum class Credentials : std::uint8_t {
  kFirstRequests,  // the first request's, repeated
  kTargetsOwn,     // those of the target URL's own user information
  kNone,
};

// The credentials of a redirected request to `next` that follows one to
// `previous`, in a chain that began at `endpoint`. The first request's go
// along only to the same host and port as both the previous request and the
// endpoint (or a subdomain of a host name on the same port), so a host that
// was redirected to cannot collect them on its next hop; and never over
// plain http once the chain has used https. Otherwise a target's own user
// information gives it its own.
Credentials CredentialsFor(const Url& endpoint, const Url& previous, const Url& next);

// Whether `next` has the host and port of `previous`, or is a subdomain of
// its host name (an IP address has none) on the same port.
bool SameHostOrSubdomain(const Url& previous, const Url& next);

// The Referer field of a request to `next` that follows one to `previous`,
// or empty where none is sent (from https to http).
std::string RefererFor(const Url& previous, const Url& next);

}  // namespace anmelden

#endif  // ANMELDEN_REGISTRATION_REDIRECT_POLICY_H_
