#include "http/time_limits.h"

namespace anmelden {
namespace {

// The causes name the limits they report; each assertion keeps a limit and
// the causes that name it together.
constexpr std::string_view kNoAnswerHeader = "no complete answer header within 5 minutes";
constexpr std::string_view kNoRedirectBody = "no complete redirect body within 5 minutes";
static_assert(kAnswerLimit == std::chrono::minutes(5), "the two causes above name kAnswerLimit");
constexpr std::string_view kConnectTimeout = "timed out connecting after 30 seconds";
constexpr std::string_view kProxyConnectTimeout =
    "timed out connecting through the proxy after 30 seconds";
static_assert(kConnectLimit == std::chrono::seconds(30), "the two causes above name kConnectLimit");

LimitCheck Fail(std::string_view cause) { return {LimitVerdict::kFail, cause}; }

}  // namespace

LimitCheck CheckTimeLimits(const RequestTimeline& timeline, TimePoint now) {
  if (timeline.request_written) {
    // Every byte counts as progress nowhere here: a server that trickles its
    // answer must not hold the run longer than one that says nothing.
    bool budget_left = now - *timeline.request_written <= kAnswerLimit;
    if (!timeline.final_header) {
      return budget_left ? LimitCheck{} : Fail(kNoAnswerHeader);
    }
    if (timeline.redirect_body) {
      return budget_left ? LimitCheck{} : Fail(kNoRedirectBody);
    }
    if (!budget_left || now - timeline.last_activity > kBodyPauseLimit) {
      return {LimitVerdict::kStopReading, {}};
    }
    return {};
  }
  if (!timeline.connected) {
    if (now - timeline.started <= kConnectLimit) return {};
    return Fail(kConnectTimeout);
  }
  if (!timeline.target_reached) {
    if (now - timeline.started <= kConnectLimit) return {};
    return Fail(timeline.through_proxy_handshake ? kProxyConnectTimeout : kConnectTimeout);
  }
  if (timeline.needs_tls && !timeline.tls_done &&
      now - *timeline.target_reached > kTlsHandshakeLimit) {
    return Fail("TLS handshake timeout");
  }
  return {};
}

}  // namespace anmelden
