// The rules of redirects, in one place: which answers redirect, what the
// next request is, how much of a redirect answer's body is read before it
// goes out, and how many requests one registration may send. (Which
// credentials and Referer a redirected request carries is the
// registration's: registration/redirect_policy.h.)
#ifndef ANMELDEN_HTTP_REDIRECT_RULES_H_
#define ANMELDEN_HTTP_REDIRECT_RULES_H_

#include <cstdint>
#include <string_view>

namespace anmelden {

// At most this many requests go out for one registration: the first and
// nine redirected ones.
inline constexpr int kMaxRequests = 10;
// The cause of a registration whose last allowed request was redirected
// again; it names kMaxRequests, and the assertion keeps the two together.
inline constexpr std::string_view kTooManyRedirects = "stopped after 10 redirects";
static_assert(kMaxRequests == 10, "kTooManyRedirects names kMaxRequests");

// A redirect answer's body is read up to this many bytes before the next
// request goes out, so that its connection can carry it; a longer one is
// closed unread.
inline constexpr long long kRedirectBodyLimit = 2048;

enum class Redirect : std::uint8_t {
  kNone,    // a final answer
  kGet,     // 301, 302, 303: a GET without body; a Location is required
  kRepeat,  // 307, 308: the same request again, where a Location is given
};

[[nodiscard]] Redirect RedirectFor(int status);

// What an answer asks of the redirect loop, by its status and whether it
// carries a Location that is not empty.
enum class RedirectStep : std::uint8_t {
  kFinal,            // its status is the registration's result
  kFollowAsGet,      // a GET without body to the Location
  kFollowRepeating,  // the same request, body and all, to the Location
  kMissingLocation,  // a failure: "%d response missing Location header"
};

[[nodiscard]] RedirectStep StepFor(int status, bool has_location);

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_REDIRECT_RULES_H_
