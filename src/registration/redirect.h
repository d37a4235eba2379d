#ifndef ANMELDEN_REGISTRATION_REDIRECT_H_
#define ANMELDEN_REGISTRATION_REDIRECT_H_

#include <string>

#include "registration/url.h"

namespace anmelden {

// At most this many requests go out for one registration: the first and
// nine redirected ones.
inline constexpr int kMaxRequests = 10;

enum class Redirect {
  kNone,    // a final answer
  kGet,     // 301, 302, 303: a GET without body; a Location is required
  kRepeat,  // 307, 308: the same request again, where a Location is given
};

Redirect RedirectFor(int status);

// Whether the credentials of a request to `previous` go along to `next`:
// the same host and port, or a subdomain of the host on the same port.
bool KeepsCredentials(const Url& previous, const Url& next);

// The Referer field of a request to `next` that follows one to `previous`,
// or empty where none is sent (from https to http).
std::string RefererFor(const Url& previous, const Url& next);

}  // namespace anmelden

#endif  // ANMELDEN_REGISTRATION_REDIRECT_H_
