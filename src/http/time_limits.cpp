#include "http/time_limits.h"

namespace anmelden {
namespace {

// The causes name the limits they report; each assertion keeps a limit and
// the causes that name it together.
constexpr std::string_view kNoAnswerHeader = "no complete answer header within 5 minutes";
constexpr std::string_view kNoRedirectBody = "no complete redirect body within 5 minutes";
static_assert(kAnswerLimit == std::chrono::minutes(5), "the two causes above name kAnswerLimit");
constexpr std::string_view kConnectTimeout = "timed out connecting after 30 seconds";
constexpr std::string_view kThroughProxyTimeout =
    "timed out connecting through the proxy after 30 seconds";
static_assert(kConnectLimit == std::chrono::seconds(30), "the two causes above name kConnectLimit");
constexpr std::string_view kTlsTimeout = "TLS handshake timeout";

LimitCheck Fail(std::string_view cause) { return {LimitVerdict::kFail, cause}; }
LimitCheck FailAtProxy(std::string_view cause) { return {LimitVerdict::kFail, cause, true}; }

bool Past(TimePoint since, std::chrono::seconds limit, TimePoint now) {
  return now - since > limit;
}

// The TLS handshake that still runs once the first hop's connection stands:
// the proxy's, else the target's (direct, or through the tunnel).
bool InProxyTls(const RequestTimeline& timeline) {
  return timeline.needs_proxy_tls && !timeline.proxy_tls_done;
}

}  // namespace

LimitCheck ConnectStepCause(const RequestTimeline& timeline) {
  if (!timeline.connected) {
    return timeline.through_proxy ? FailAtProxy(kConnectTimeout) : Fail(kConnectTimeout);
  }
  if (InProxyTls(timeline)) return FailAtProxy(kTlsTimeout);
  if (!timeline.target_reached) return Fail(kThroughProxyTimeout);
  return Fail(kTlsTimeout);
}

bool FirstHopConnected(std::span<const int> opened_sockets, bool (*is_connected)(int socket)) {
  for (int socket : opened_sockets) {
    if (is_connected(socket)) return true;
  }
  return false;
}

LimitCheck CheckTimeLimits(const RequestTimeline& timeline, TimePoint now) {
  if (timeline.request_written) {
    // Every byte counts as progress nowhere here: a server that trickles its
    // answer must not hold the run longer than one that says nothing.
    bool budget_left = now - *timeline.request_written <= kAnswerLimit;
    if (!timeline.final_header) {
      if (!budget_left) return Fail(kNoAnswerHeader);
      if (timeline.sending_body && Past(timeline.last_body_progress, kSendStallLimit, now)) {
        return {LimitVerdict::kFail, {}, false, true};
      }
      return {};
    }
    if (timeline.redirect_body) {
      return budget_left ? LimitCheck{} : Fail(kNoRedirectBody);
    }
    if (timeline.answer_complete || !budget_left ||
        now - timeline.last_activity > kBodyPauseLimit) {
      return {LimitVerdict::kStopReading, {}};
    }
    return {};
  }
  if (!timeline.connected) {
    return Past(timeline.started, kConnectLimit, now) ? ConnectStepCause(timeline) : LimitCheck{};
  }
  if (InProxyTls(timeline)) {
    return Past(*timeline.connected, kTlsHandshakeLimit, now) ? ConnectStepCause(timeline)
                                                              : LimitCheck{};
  }
  if (!timeline.target_reached) {
    return Past(timeline.started, kConnectLimit, now) ? ConnectStepCause(timeline) : LimitCheck{};
  }
  if (timeline.needs_tls && !timeline.tls_done &&
      Past(*timeline.target_reached, kTlsHandshakeLimit, now)) {
    return ConnectStepCause(timeline);
  }
  return {};
}

}  // namespace anmelden
