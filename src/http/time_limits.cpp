#include "http/time_limits.h"

namespace anmelden {
namespace {

LimitCheck Fail(std::string_view cause) { return {LimitVerdict::kFail, cause}; }

}  // namespace

LimitCheck CheckTimeLimits(const RequestTimeline& timeline, TimePoint now) {
  if (timeline.request_written) {
    // Every byte counts as progress nowhere here: a server that trickles its
    // answer must not hold the run longer than one that says nothing.
    bool budget_left = now - *timeline.request_written <= kAnswerLimit;
    if (!timeline.final_header) {
      return budget_left ? LimitCheck{} : Fail("no complete answer header within 5 minutes");
    }
    if (timeline.redirect_body) {
      return budget_left ? LimitCheck{} : Fail("no complete redirect body within 5 minutes");
    }
    if (!budget_left || now - timeline.last_activity > kBodyPauseLimit) {
      return {LimitVerdict::kStopReading, {}};
    }
    return {};
  }
  if (!timeline.connected) {
    if (now - timeline.started <= kConnectLimit) return {};
    return Fail("timed out connecting after 30 seconds");
  }
  if (!timeline.target_reached) {
    if (now - timeline.started <= kConnectLimit) return {};
    return Fail(timeline.through_proxy_handshake
                    ? "timed out connecting through the proxy after 30 seconds"
                    : "timed out connecting after 30 seconds");
  }
  if (timeline.needs_tls && !timeline.tls_done &&
      now - *timeline.target_reached > kTlsHandshakeLimit) {
    return Fail("TLS handshake timeout");
  }
  return {};
}

}  // namespace anmelden
