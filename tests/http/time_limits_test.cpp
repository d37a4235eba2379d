#include "http/time_limits.h"

#include <gtest/gtest.h>

#include <string>

namespace anmelden {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

const TimePoint kStart{};

TEST(TimeLimitsTest, EachPhaseHasItsLimitAndCause) {
  RequestTimeline connecting;
  connecting.started = connecting.last_activity = kStart;

  RequestTimeline proxy_handshake = connecting;
  proxy_handshake.connected = kStart + seconds(1);
  proxy_handshake.through_proxy_handshake = true;

  RequestTimeline tls = connecting;
  tls.connected = tls.target_reached = kStart + seconds(25);
  tls.needs_tls = true;

  RequestTimeline waiting = tls;
  waiting.tls_done = true;
  waiting.request_written = kStart + seconds(26);

  // A header that trickles in: the last byte a moment ago.
  RequestTimeline trickling = waiting;
  trickling.last_activity = kStart + seconds(26) + minutes(5);

  RequestTimeline redirect_body = trickling;
  redirect_body.final_header = true;
  redirect_body.redirect_body = true;

  RequestTimeline final_body = redirect_body;
  final_body.redirect_body = false;
  final_body.last_activity = kStart + seconds(40);

  RequestTimeline final_body_trickling = final_body;
  final_body_trickling.last_activity = kStart + seconds(27) + minutes(5);

  struct Case {
    const char* name;
    const RequestTimeline& timeline;
    TimePoint now;
    LimitVerdict verdict;
    std::string cause;
  } cases[] = {
      {"connecting", connecting, kStart + seconds(30), LimitVerdict::kGoOn, ""},
      {"connecting", connecting, kStart + seconds(31), LimitVerdict::kFail,
       "timed out connecting after 30 seconds"},
      {"proxy handshake", proxy_handshake, kStart + seconds(30), LimitVerdict::kGoOn, ""},
      {"proxy handshake", proxy_handshake, kStart + seconds(31), LimitVerdict::kFail,
       "timed out connecting through the proxy after 30 seconds"},
      // The handshake has its own ten seconds from the connection standing.
      {"tls", tls, kStart + seconds(35), LimitVerdict::kGoOn, ""},
      {"tls", tls, kStart + seconds(36), LimitVerdict::kFail, "TLS handshake timeout"},
      {"waiting", waiting, kStart + seconds(26) + minutes(5), LimitVerdict::kGoOn, ""},
      {"waiting", waiting, kStart + seconds(27) + minutes(5), LimitVerdict::kFail,
       "no complete answer header within 5 minutes"},
      {"trickling", trickling, kStart + seconds(27) + minutes(5), LimitVerdict::kFail,
       "no complete answer header within 5 minutes"},
      {"redirect body", redirect_body, kStart + seconds(26) + minutes(5), LimitVerdict::kGoOn, ""},
      {"redirect body", redirect_body, kStart + seconds(27) + minutes(5), LimitVerdict::kFail,
       "no complete redirect body within 5 minutes"},
      {"final body", final_body, kStart + seconds(42), LimitVerdict::kGoOn, ""},
      {"final body paused", final_body, kStart + seconds(43), LimitVerdict::kStopReading, ""},
      {"final body trickling", final_body_trickling, kStart + seconds(27) + minutes(5),
       LimitVerdict::kStopReading, ""},
  };
  for (const Case& c : cases) {
    LimitCheck check = CheckTimeLimits(c.timeline, c.now);
    EXPECT_EQ(check.verdict, c.verdict) << c.name;
    EXPECT_EQ(std::string(check.cause), c.cause) << c.name;
  }
}

}  // namespace
}  // namespace anmelden
