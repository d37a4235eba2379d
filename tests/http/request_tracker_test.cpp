/*
 * Drives a RequestTracker by hand through the events a libcurl transfer would deliver: debug
 * lines, header lines, body bytes and progress ticks. From these the tracker derives the step the
 * request is in, whether a time limit has passed, and whether the request may go out a second
 * time. Time is passed in with the ticks and debug events, so minutes pass without waiting. The
 * order of calls matters, because an event is judged by what came before it: a head that goes out
 * after a CONNECT was accepted is the request itself.
 */
#include "http/request_tracker.h"

#include <gtest/gtest.h>

#include <string>

namespace anmelden {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A fixed instant in place of a clock reading; the tests work with offsets from it.
const TimePoint kStart{};

// The two heads differ in the version alone, and that decides whether a POST refused on a kept
// connection may be sent again.
constexpr std::string_view kPostHead = "POST /adduser.php HTTP/1.1\r\nHost: h\r\n\r\n";
constexpr std::string_view kPostHeadH2 = "POST /adduser.php HTTP/2\r\nHost: h\r\n\r\n";

// Both flags are off, so no TLS limit applies. The table of limits sets the third field to get a
// TLS timeout, and the second as well to have it blamed on the proxy.
RouteFacts Direct(long long body_size = 10, bool post = true) {
  return {Hop::kDirect, false, false, post, body_size};
}

// Connected by default, so that tests of later steps do not run into the limit for connecting.
TransferTick At(TimePoint now, long long uploaded = 0, bool connected = true) {
  TransferTick tick;
  tick.now = now;
  tick.uploaded = uploaded;
  tick.first_hop_connected = connected;
  return tick;
}

// Feeds an answer's header lines, the library having read `status` from its
// status line; the step of the last line.
ResponseReader::Step Answer(RequestTracker& tracker, long status,
                            std::initializer_list<std::string_view> lines) {
  ResponseReader::Step step = ResponseReader::Step::kGoOn;
  for (std::string_view line : lines) {
    // The reader is asked before every line, because the line just fed may have moved it on. Lines
    // other than a status line are passed with 0.
    step = tracker.SeeHeaderLine(line, tracker.reader().expects_status_line() ? status : 0);
  }
  return step;
}

TEST(RequestTrackerTest, AWrittenPostGoesOutAgainOnlyWhereTheServerDidNotProcessIt) {
  struct Case {
    const char* name;
    bool post;
    bool kept_connection;  // no connection opened before the request went out
    std::string_view head;
    bool library_reported_error;
    bool allowed;
  } cases[] = {
      {"a GET may go out again", false, true, kPostHead, false, true},
      {"a POST written on a new connection", true, false, kPostHead, false, false},
      {"a POST written on a kept HTTP/1.1 connection", true, true, kPostHead, false, false},
      {"an HTTP/2 stream refused on a kept connection", true, true, kPostHeadH2, false, true},
      {"an HTTP/2 stream refused on a new connection", true, false, kPostHeadH2, false, false},
      {"an HTTP/2 connection that failed with a message", true, true, kPostHeadH2, true, false},
  };
  for (const Case& c : cases) {
    RequestTracker tracker(Direct(10, c.post), LibcurlGeneration::k7, kStart);
    // Nothing is written yet, so this is permitted for a POST too, and it must not use up the one
    // resend.
    EXPECT_TRUE(tracker.AllowsNewConnection(false, kStart)) << c.name << ": the first connection";
    if (!c.kept_connection) tracker.ConnectionOpened();
    // The head going out is what makes the request count as written; no body byte is needed for
    // that.
    tracker.SeeDebug(DebugEvent::kHeaderOut, c.head, kStart);
    EXPECT_EQ(tracker.AllowsNewConnection(c.library_reported_error, kStart), c.allowed) << c.name;
    if (!c.post) continue;
    // After a written POST asks for another connection, exactly one of the two flags is set:
    // refused_resend or resent.
    EXPECT_EQ(tracker.refused_resend(), !c.allowed) << c.name;
    EXPECT_EQ(tracker.resent(), c.allowed) << c.name;
    if (c.allowed) {
      // Sent once more on the new connection; a second refusal stands.
      tracker.ConnectionOpened();
      tracker.SeeDebug(DebugEvent::kHeaderOut, c.head, kStart);
      // The request now sits on a newly opened connection, as in the fifth row, so the version no
      // longer helps it.
      EXPECT_FALSE(tracker.AllowsNewConnection(false, kStart)) << c.name;
      EXPECT_TRUE(tracker.refused_resend()) << c.name;
    }
  }
}

// The library's own lines about the request's stream and a GOAWAY, as
// libcurl 7.88 and 8 write them.
TEST(RequestTrackerTest, AGoawayBelowTheRequestsStreamSendsItOnceMoreAfterAKeptConnection) {
  // A request is unprocessed if its stream number is above last_stream: 3 against 1 is, 3 against
  // 3 is not. The last row shows why there are two results: stream 1 is above 0, but on a new
  // connection the request is still not sent again.
  struct Case {
    const char* name;
    std::string_view stream_line;
    std::string_view goaway_line;
    bool kept_connection;
    bool unprocessed;
    bool sent_again;
  } cases[] = {
      {"7.88, below", "Using Stream ID: 3 (easy handle 0x5581)",
       "recveived GOAWAY, error=0, last_stream=1", true, true, true},
      {"8, below", "[HTTP/2] [3] OPENED stream for https://h/adduser.php",
       "received GOAWAY, error=0, last_stream=1", true, true, true},
      {"processed", "Using Stream ID: 3 (easy handle 0x5581)",
       "recveived GOAWAY, error=0, last_stream=3", true, false, false},
      {"on a new connection", "Using Stream ID: 1 (easy handle 0x5581)",
       "recveived GOAWAY, error=0, last_stream=0", false, true, false},
  };
  for (const Case& c : cases) {
    // The tracker is built for libcurl 7 even in the row with libcurl 8 wording, so both wordings
    // must be understood whatever the generation.
    RequestTracker tracker(Direct(), LibcurlGeneration::k7, kStart);
    if (!c.kept_connection) tracker.ConnectionOpened();
    // The stream number is announced before the head goes out, so the tracker has to keep it when
    // the head arrives.
    tracker.SeeDebug(DebugEvent::kText, c.stream_line, kStart);
    tracker.SeeDebug(DebugEvent::kHeaderOut, kPostHeadH2, kStart);
    tracker.SeeDebug(DebugEvent::kDataOut, "0123456789", kStart);
    tracker.SeeDebug(DebugEvent::kText, c.goaway_line, kStart);
    // Asked before SendAgainAfterGoaway, since a yes from that call resets the request's state, as
    // the check of request_written below shows.
    EXPECT_EQ(tracker.unprocessed_by_goaway(), c.unprocessed) << c.name;
    EXPECT_EQ(tracker.SendAgainAfterGoaway(kStart), c.sent_again) << c.name;
    if (!c.sent_again) continue;
    // Afresh on the new connection: a second GOAWAY there ends it.
    EXPECT_FALSE(tracker.request_written()) << c.name;
    tracker.SeeDebug(DebugEvent::kText, "Using Stream ID: 1 (easy handle 0x5581)", kStart);
    tracker.SeeDebug(DebugEvent::kHeaderOut, kPostHeadH2, kStart);
    tracker.SeeDebug(DebugEvent::kText, "recveived GOAWAY, error=0, last_stream=0", kStart);
    // Stream 1 is above 0, so the request counts as unprocessed again, but the single resend is
    // spent.
    EXPECT_TRUE(tracker.unprocessed_by_goaway()) << c.name;
    EXPECT_FALSE(tracker.SendAgainAfterGoaway(kStart)) << c.name;
  }
}

TEST(RequestTrackerTest, TheStepFollowsTheEventsOfATunnel) {
  // The body size of 3 matches the "a=b" sent further down; with it the tracker can tell when the
  // request is fully out.
  RequestTracker tracker({Hop::kTunnel, false, true, true, 3}, LibcurlGeneration::k7, kStart);
  EXPECT_EQ(tracker.step(), RequestStep::kConnecting);
  ASSERT_TRUE(tracker.SeeTick(At(kStart + milliseconds(5))));
  EXPECT_EQ(tracker.step(), RequestStep::kProxyHandshake);
  tracker.SeeDebug(DebugEvent::kHeaderOut, "CONNECT h:443 HTTP/1.1\r\n\r\n", kStart);
  tracker.SeeDebug(DebugEvent::kHeaderIn, "HTTP/1.1 200 Connection established\r\n", kStart);
  // The 200 alone does not open the tunnel. The proxy's header has to end with its blank line
  // first.
  EXPECT_EQ(tracker.step(), RequestStep::kProxyHandshake);
  tracker.SeeDebug(DebugEvent::kHeaderIn, "\r\n", kStart);
  EXPECT_EQ(tracker.step(), RequestStep::kTargetTls);
  // A CONNECT the proxy refused leaves the way to the server unopened.
  RequestTracker refused({Hop::kTunnel, false, true, true, 3}, LibcurlGeneration::k7, kStart);
  refused.SeeDebug(DebugEvent::kHeaderOut, "CONNECT h:443 HTTP/1.1\r\n\r\n", kStart);
  refused.SeeDebug(DebugEvent::kHeaderIn, "HTTP/1.1 407 Proxy Authentication Required\r\n", kStart);
  refused.SeeDebug(DebugEvent::kHeaderIn, "\r\n", kStart);
  EXPECT_EQ(refused.step(), RequestStep::kProxyHandshake);
  EXPECT_FALSE(tracker.target_tls_answered());
  // Bytes coming in over TLS after the tunnel opened count as the server's answer to the
  // handshake.
  tracker.SeeDebug(DebugEvent::kTlsIn, "\x16", kStart);
  EXPECT_TRUE(tracker.target_tls_answered());
  tracker.SeeDebug(DebugEvent::kHeaderOut, kPostHead, kStart);
  EXPECT_EQ(tracker.step(), RequestStep::kSending);
  tracker.SeeDebug(DebugEvent::kDataOut, "a=b", kStart);
  // All 3 of 3 body bytes are out, so the step moves from sending to waiting without a tick.
  EXPECT_EQ(tracker.step(), RequestStep::kWaiting);
  EXPECT_EQ(Answer(tracker, 200, {"HTTP/1.1 200 OK\r\n", "Content-Length: 0\r\n"}),
            ResponseReader::Step::kGoOn);
  EXPECT_EQ(tracker.step(), RequestStep::kHeader);
  EXPECT_EQ(tracker.SeeHeaderLine("\r\n", 0), ResponseReader::Step::kGoOn);
  EXPECT_EQ(tracker.step(), RequestStep::kBody);
}

// Every limit fires at its time with the clock handed in, the real minutes
// never waited for.
TEST(RequestTrackerTest, EachLimitFiresWhenTheClockPassesIt) {
  // The rows of one limit sit on both sides of it: 30 seconds of connecting go on, 31 fail, and
  // for TLS it is 10 and 11. Reaching the limit exactly is still allowed.
  struct Case {
    const char* name;
    RouteFacts route;
    bool connected;
    seconds passed;
    std::string cause;  // empty: the request goes on
    bool proxy_failure = false;
  } cases[] = {
      {"connecting", Direct(), false, seconds(30), ""},
      {"connecting", Direct(), false, seconds(31), "timed out connecting after 30 seconds"},
      {"to the proxy",
       {Hop::kHttpProxy, false, false, true, 1},
       false,
       seconds(31),
       "timed out connecting after 30 seconds",
       true},
      {"tls", {Hop::kDirect, false, true, true, 1}, true, seconds(10), ""},
      {"tls", {Hop::kDirect, false, true, true, 1}, true, seconds(11), "TLS handshake timeout"},
      {"proxy tls",
       {Hop::kTunnel, true, true, true, 1},
       true,
       seconds(11),
       "TLS handshake timeout",
       true},
      {"tunnel",
       {Hop::kTunnel, false, true, true, 1},
       true,
       seconds(31),
       "timed out connecting through the proxy after 30 seconds"},
  };
  for (const Case& c : cases) {
    RequestTracker tracker(c.route, LibcurlGeneration::k7, kStart);
    // This first tick sets where the time is counted from: with the first hop connected, the limit
    // for TLS or the tunnel runs from kStart.
    ASSERT_TRUE(tracker.SeeTick(At(kStart, 0, c.connected))) << c.name;
    // SeeTick returns false to end the transfer, and failure() then holds the cause; while it
    // returns true the cause stays empty.
    EXPECT_EQ(tracker.SeeTick(At(kStart + c.passed, 0, c.connected)), c.cause.empty()) << c.name;
    EXPECT_EQ(tracker.failure(), c.cause) << c.name;
    EXPECT_EQ(tracker.proxy_failure(), c.proxy_failure) << c.name;
  }
}

TEST(RequestTrackerTest, TheAnswerHeaderHasFiveMinutesFromTheRequestWritten) {
  // With no body the request is complete once its head is out, at second 1. Five minutes from
  // there is second 301, which still passes; 302 does not.
  RequestTracker tracker(Direct(0), LibcurlGeneration::k7, kStart);
  tracker.SeeDebug(DebugEvent::kHeaderOut, kPostHead, kStart + seconds(1));
  EXPECT_TRUE(tracker.SeeTick(At(kStart + seconds(301))));
  // A header that trickles does not hold the limit off.
  EXPECT_EQ(tracker.SeeHeaderLine("HTTP/1.1 200 OK\r\n", 200), ResponseReader::Step::kGoOn);
  EXPECT_FALSE(tracker.SeeTick(At(kStart + seconds(302))));
  EXPECT_EQ(tracker.failure(), "no complete answer header within 5 minutes");
}

TEST(RequestTrackerTest, ABodyTheServerStopsTakingStallsTheRequestAfterThirtySeconds) {
  RequestTracker tracker(Direct(20'000'000), LibcurlGeneration::k7, kStart);
  tracker.SeeDebug(DebugEvent::kHeaderOut, kPostHead, kStart);
  // Bytes taken at second 20 move the deadline from 30 to 50. The tick at 50 would fail if time
  // still ran from the head, and 51 is past the new deadline.
  ASSERT_TRUE(tracker.SeeTick(At(kStart + seconds(20), 65'536)));
  // Progress restarts the thirty seconds.
  EXPECT_TRUE(tracker.SeeTick(At(kStart + seconds(50), 65'536)));
  EXPECT_EQ(tracker.step(), RequestStep::kSending);
  EXPECT_FALSE(tracker.SeeTick(At(kStart + seconds(51), 65'536)));
  EXPECT_EQ(tracker.failure(),
            "sending the request stalled: 65536 of 20000000 body bytes sent, none taken for 30 "
            "seconds");
}

// libcurl spins over an HTTP/2 stream it cannot send on, calling the tick a
// few hundred thousand times a second with nothing moving.
TEST(RequestTrackerTest, TicksInQuickSuccessionWithNothingMovingAreALibraryThatSpins) {
  RequestTracker tracker(Direct(100), LibcurlGeneration::k8, kStart);
  tracker.SeeDebug(DebugEvent::kHeaderOut, kPostHeadH2, kStart);
  // libcurl 8 counts the body as sent once it has buffered it.
  tracker.SeeDebug(DebugEvent::kDataOut, std::string(100, 'a'), kStart);
  TimePoint now = kStart;
  // Ticks 5 microseconds apart: 999 of them are not yet a spin, 1001 are. The uploaded count stays
  // at 0 throughout.
  for (int i = 0; i < 999; ++i)
    ASSERT_TRUE(tracker.SeeTick(At(now += std::chrono::microseconds(5))));
  EXPECT_FALSE(tracker.library_spins());
  ASSERT_TRUE(tracker.SeeTick(At(now += std::chrono::microseconds(5))));
  ASSERT_TRUE(tracker.SeeTick(At(now += std::chrono::microseconds(5))));
  EXPECT_TRUE(tracker.library_spins());
  // The pause at each tick does not end it.
  ASSERT_TRUE(tracker.SeeTick(At(now += milliseconds(1))));
  EXPECT_TRUE(tracker.library_spins());
  // Thirty seconds of it, with no answer, and the request stalled.
  ASSERT_TRUE(tracker.SeeTick(At(now += seconds(29))));
  EXPECT_FALSE(tracker.SeeTick(At(now += seconds(2))));
  EXPECT_EQ(tracker.failure(),
            "sending the request stalled: the HTTP/2 connection took nothing for 30 seconds");

  // A fresh tracker drops the failure and the spin found above. No head is fed this time, so the
  // ticks alone must be enough to detect a spin.
  tracker = RequestTracker(Direct(100), LibcurlGeneration::k7, kStart);
  now = kStart;
  for (int i = 0; i < 1001; ++i)
    ASSERT_TRUE(tracker.SeeTick(At(now += std::chrono::microseconds(5))));
  ASSERT_TRUE(tracker.library_spins());
  // Anything that moves ends it; a library that waits between ticks never
  // starts it.
  ASSERT_TRUE(tracker.SeeTick(At(now += std::chrono::microseconds(5), 50)));
  EXPECT_FALSE(tracker.library_spins());
  // Twice as many ticks as started a spin before, but 1 millisecond apart. Such a gap does not end
  // a spin under way, yet it does not begin one either.
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(tracker.SeeTick(At(now += milliseconds(1), 50)));
  EXPECT_FALSE(tracker.library_spins());
}

TEST(RequestTrackerTest, AnEarlyCompleteAnswerEndsTheTransferWhileTheBodyStillGoesOut) {
  // Only 65,536 of 1,000,000 body bytes go out before the answer arrives, so the upload is still
  // open when the answer is complete.
  RequestTracker tracker(Direct(1'000'000), LibcurlGeneration::k7, kStart);
  tracker.SeeDebug(DebugEvent::kHeaderOut, kPostHead, kStart);
  tracker.SeeDebug(DebugEvent::kDataOut, std::string(65'536, 'a'), kStart);
  EXPECT_EQ(Answer(tracker, 413, {"HTTP/1.1 413 Too Large\r\n", "Content-Length: 2\r\n"}),
            ResponseReader::Step::kGoOn);
  EXPECT_EQ(tracker.SeeHeaderLine("\r\n", 0), ResponseReader::Step::kGoOn);
  // The status stands once the body is in; no pause is waited for.
  EXPECT_EQ(tracker.SeeBody(2), ResponseReader::Step::kStop);
  // Stopping here is not a failure: the cause stays empty and the 413 can be read as the result.
  EXPECT_TRUE(tracker.failure().empty());
  EXPECT_EQ(tracker.reader().status(), 413);

  // Where the whole body went out first, the answer is read to its end.
  RequestTracker sent(Direct(3), LibcurlGeneration::k7, kStart);
  sent.SeeDebug(DebugEvent::kHeaderOut, kPostHead, kStart);
  sent.SeeDebug(DebugEvent::kDataOut, "a=b", kStart);
  // Content-Length 0 makes this answer complete at the blank line, yet the step is kGoOn, as no
  // upload is left to cut short.
  EXPECT_EQ(Answer(sent, 200, {"HTTP/1.1 200 OK\r\n", "Content-Length: 0\r\n", "\r\n"}),
            ResponseReader::Step::kGoOn);
}

// Behind an HTTP proxy that takes the request itself, the keep-alive the
// final header said counts only once that header has ended.
TEST(RequestTrackerTest, AnHttpProxysConnectionIsKeptOnlyAfterAWholeHeaderThatSaysKeepAlive) {
  struct Case {
    const char* name;
    std::initializer_list<std::string_view> lines;
    bool keeps;
  } cases[] = {
      {"said keep-alive",
       {"HTTP/1.1 200 OK\r\n", "Proxy-Connection: keep-alive\r\n", "\r\n"},
       true},
      {"said nothing", {"HTTP/1.1 200 OK\r\n", "\r\n"}, false},
      {"broke off after keep-alive",
       {"HTTP/1.1 200 OK\r\n", "Proxy-Connection: keep-alive\r\n"},
       false},
  };
  for (const Case& c : cases) {
    // The expected results rest on Proxy-Connection and the closing blank line. An HTTP/1.1 status
    // line by itself does not count as keep-alive here.
    RequestTracker tracker({Hop::kHttpProxy, false, false, true, 1}, LibcurlGeneration::k7, kStart);
    tracker.SeeDebug(DebugEvent::kHeaderOut, kPostHead, kStart);
    Answer(tracker, 200, c.lines);
    EXPECT_EQ(tracker.keeps_connection(), c.keeps) << c.name;
  }
}

}  // namespace
}  // namespace anmelden
