// Which answers are redirects, how they are followed, and how many requests
// one registration may send: the status rules of redirects.
#ifndef ANMELDEN_HTTP_REDIRECT_STATUS_H_
#define ANMELDEN_HTTP_REDIRECT_STATUS_H_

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

enum class Redirect : std::uint8_t {
  kNone,    // a final answer
  kGet,     // 301, 302, 303: a GET without body; a Location is required
  kRepeat,  // 307, 308: the same request again, where a Location is given
};

[[nodiscard]] Redirect RedirectFor(int status);

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_REDIRECT_STATUS_H_
