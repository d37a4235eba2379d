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

  RequestTimeline via_proxy = connecting;
  via_proxy.through_proxy = true;

  RequestTimeline proxy_tls = via_proxy;
  proxy_tls.needs_proxy_tls = true;
  proxy_tls.connected = kStart + seconds(25);

  // Through an https proxy, into a tunnel to an https target: the target's
  // handshake has its own ten seconds from the tunnel standing.
  RequestTimeline tls_in_tunnel = proxy_tls;
  tls_in_tunnel.proxy_tls_done = true;
  tls_in_tunnel.through_proxy_handshake = true;
  tls_in_tunnel.target_reached = kStart + seconds(28);
  tls_in_tunnel.needs_tls = true;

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
    bool proxy_cause = false;
  } cases[] = {
      {"connecting", connecting, kStart + seconds(30), LimitVerdict::kGoOn, ""},
      {"connecting", connecting, kStart + seconds(31), LimitVerdict::kFail,
       "timed out connecting after 30 seconds"},
      {"via proxy", via_proxy, kStart + seconds(30), LimitVerdict::kGoOn, ""},
      {"via proxy", via_proxy, kStart + seconds(31), LimitVerdict::kFail,
       "timed out connecting after 30 seconds", true},
      // The proxy's handshake, from its connection standing.
      {"proxy tls", proxy_tls, kStart + seconds(35), LimitVerdict::kGoOn, ""},
      {"proxy tls", proxy_tls, kStart + seconds(36), LimitVerdict::kFail, "TLS handshake timeout",
       true},
      {"tls in tunnel", tls_in_tunnel, kStart + seconds(38), LimitVerdict::kGoOn, ""},
      {"tls in tunnel", tls_in_tunnel, kStart + seconds(39), LimitVerdict::kFail,
       "TLS handshake timeout"},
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
    EXPECT_EQ(check.proxy_cause, c.proxy_cause) << c.name;
  }
}

// The step a request was stuck in when the library's own backstop ran out.
TEST(TimeLimitsTest, TheLibrarysBackstopGetsTheCauseOfTheStepReached) {
  RequestTimeline timeline;
  timeline.through_proxy = true;
  timeline.needs_proxy_tls = true;
  EXPECT_EQ(std::string(ConnectStepCause(timeline).cause), "timed out connecting after 30 seconds");
  EXPECT_TRUE(ConnectStepCause(timeline).proxy_cause);
  timeline.connected = kStart;
  EXPECT_EQ(std::string(ConnectStepCause(timeline).cause), "TLS handshake timeout");
  EXPECT_TRUE(ConnectStepCause(timeline).proxy_cause);
  timeline.proxy_tls_done = true;
  EXPECT_EQ(std::string(ConnectStepCause(timeline).cause),
            "timed out connecting through the proxy after 30 seconds");
  timeline.target_reached = kStart;
  EXPECT_EQ(std::string(ConnectStepCause(timeline).cause), "TLS handshake timeout");
  EXPECT_FALSE(ConnectStepCause(timeline).proxy_cause);
}

bool OnlySocketSevenIsConnected(int socket) { return socket == 7; }

// No socket opened yet is the name lookup, not a connection that stands.
TEST(TimeLimitsTest, AConnectionStandsOnlyOnceASocketOfTheTransferHasAPeer) {
  EXPECT_FALSE(FirstHopConnected({}, &OnlySocketSevenIsConnected));
  const int connecting[] = {5, 6};
  EXPECT_FALSE(FirstHopConnected(connecting, &OnlySocketSevenIsConnected));
  // Happy eyeballs: the second family's socket won.
  const int second_won[] = {5, 7};
  EXPECT_TRUE(FirstHopConnected(second_won, &OnlySocketSevenIsConnected));
}

}  // namespace
}  // namespace anmelden
