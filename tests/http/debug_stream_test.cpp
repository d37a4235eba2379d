// The request tracker's rules on what libcurl 7.88 and 8 really tell a
// transfer: recordings of the library's events (tests/http/debug_streams,
// made by tools/record_fixtures.py against the scripted HTTP/2 server) are
// replayed into a tracker as the transfer would feed them, and what it
// concludes is checked. A release whose lines read otherwise fails here
// instead of moving a rule unseen.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "http/request_tracker.h"

namespace anmelden {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// One line of a recording: its kind and the rest (see tools/record_debug_stream.c).
struct Event {
  std::string kind;
  std::string rest;
};

struct Recording {
  long long body_size = -1;
  std::vector<std::vector<Event>> performs;
};

std::optional<Recording> Load(const std::string& path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  Recording recording;
  std::string line;
  while (std::getline(file, line)) {
    if (line.starts_with("# body ")) recording.body_size = std::stoll(line.substr(7));
    if (line.empty() || line.starts_with("#")) continue;
    const std::size_t space = line.find(' ');
    Event event{line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1)};
    if (event.kind == "perform") recording.performs.emplace_back();
    if (!recording.performs.empty()) recording.performs.back().push_back(std::move(event));
  }
  return recording;
}

// How the tool's transfer would have ended the perform.
enum class End {
  kReturned,           // the library returned (`result`)
  kConnectionRefused,  // the open-socket callback refused a connection
  kHeaderEnded,        // the header callback ended the transfer
  kBodyEnded,          // the write callback did
  kTickEnded,          // the progress callback did
};

const char* Name(End end) {
  switch (end) {
    case End::kReturned:
      return "returned";
    case End::kConnectionRefused:
      return "connection refused";
    case End::kHeaderEnded:
      return "ended by the header";
    case End::kBodyEnded:
      return "ended by the body";
    case End::kTickEnded:
      return "ended by a tick";
  }
  return "?";
}

const char* Name(RequestStep step) {
  switch (step) {
    case RequestStep::kConnecting:
      return "connecting";
    case RequestStep::kProxyTls:
      return "proxy TLS";
    case RequestStep::kProxyHandshake:
      return "proxy handshake";
    case RequestStep::kTargetTls:
      return "target TLS";
    case RequestStep::kSending:
      return "sending";
    case RequestStep::kWaiting:
      return "waiting";
    case RequestStep::kHeader:
      return "header";
    case RequestStep::kBody:
      return "body";
  }
  return "?";
}

// The transfer's side of one perform: each event handed to the tracker as
// transfer.cpp hands it, on a clock that moves 1 ms an event (a repeated
// tick by its recorded gap), until the perform returns or a callback would
// have ended it.
struct Replay {
  RequestTracker tracker;
  TimePoint now{};
  End end = End::kReturned;
  int result = -1;  // the library's result, where it returned
  ResponseReader::Step header_step = ResponseReader::Step::kGoOn;
  long long uploaded = 0;
  long long downloaded = 0;

  Replay(long long body_size, LibcurlGeneration library)
      : tracker(RouteFacts{Hop::kDirect, false, true, true, body_size}, library, TimePoint{}) {}

  // False where the transfer ends at the event.
  bool See(const Event& event) {
    now += milliseconds(1);
    const std::string& rest = event.rest;
    if (event.kind == "open_socket") {
      if (!tracker.AllowsNewConnection(rest == "error", now)) {
        end = End::kConnectionRefused;
        return false;
      }
      tracker.ConnectionOpened();
    } else if (event.kind == "header_out") {
      tracker.SeeDebug(DebugEvent::kHeaderOut, rest + "\r\n", now);
    } else if (event.kind == "header_in") {
      tracker.SeeDebug(DebugEvent::kHeaderIn, rest + "\r\n", now);
    } else if (event.kind == "data_out") {
      tracker.SeeDebug(DebugEvent::kDataOut, std::string(std::stoul(rest), 'x'), now);
    } else if (event.kind == "data_in") {
      tracker.SeeDebug(DebugEvent::kDataIn, std::string(std::stoul(rest), 'x'), now);
    } else if (event.kind == "tls_out") {
      tracker.SeeDebug(DebugEvent::kTlsOut, "\x16", now);
    } else if (event.kind == "tls_in") {
      tracker.SeeDebug(DebugEvent::kTlsIn, "\x16", now);
    } else if (event.kind == "text") {
      tracker.SeeDebug(DebugEvent::kText, rest + "\n", now);
    } else if (event.kind == "progress") {
      std::istringstream(rest) >> uploaded >> downloaded;
      if (!tracker.SeeTick(Tick(now))) {
        end = End::kTickEnded;
        return false;
      }
    } else if (event.kind == "repeat") {
      // The library ticking again and again with nothing moving.
      long long count = 0;
      long long gap = 0;
      std::string every;
      std::istringstream(rest) >> count >> every >> gap;
      for (long long i = 0; i < count; ++i) {
        now += std::chrono::microseconds(gap);
        if (!tracker.SeeTick(Tick(now))) {
          end = End::kTickEnded;
          return false;
        }
      }
    } else if (event.kind == "sent") {
      // The transfer asks for the count where a header line or body bytes
      // come, while part of the body is still to go.
      if (tracker.sending_body()) tracker.SeeBodyBytesSent(std::stoll(rest), now);
    } else if (event.kind == "header") {
      const std::size_t space = rest.find(' ');
      const long status = tracker.reader().expects_status_line() ? std::stol(rest) : 0;
      header_step = tracker.SeeHeaderLine(
          (space == std::string::npos ? "" : rest.substr(space + 1)) + "\r\n", status);
      if (header_step != ResponseReader::Step::kGoOn) {
        end = End::kHeaderEnded;
        return false;
      }
    } else if (event.kind == "body") {
      if (tracker.SeeBody(std::stoul(rest)) != ResponseReader::Step::kGoOn) {
        end = End::kBodyEnded;
        return false;
      }
    } else if (event.kind == "result") {
      end = End::kReturned;
      result = std::stoi(rest);
      return false;
    }
    return true;
  }

  // A tick with the library's last counts.
  [[nodiscard]] TransferTick Tick(TimePoint at) const {
    TransferTick tick;
    tick.now = at;
    tick.uploaded = uploaded;
    tick.downloaded = downloaded;
    return tick;
  }
};

// What the tracker concludes of a recording's last perform (the earlier ones
// must each be answered 200).
struct Expectation {
  const char* library;  // the recordings' folder: libcurl7 or libcurl8
  const char* name;     // the recording
  End end;
  int result;  // the library's result where the perform returned, else -1
  // The step it ends in; none: the request written and no answer, sending
  // or waiting as the race between the body and the server's refusal fell.
  std::optional<RequestStep> step;
  long status;  // the answer's status as read, 0 for none
  bool resent;  // sent once more on a new connection within the perform
  bool refused_resend;
  bool unprocessed_by_goaway;
  bool send_again_after_goaway;  // asked where the library returned an error
  // With the clock jumped 31 s past the last event: nullptr asks nothing, ""
  // says the transfer goes on, else the cause it fails with.
  const char* after_31_seconds;
};

constexpr std::nullopt_t kWritten = std::nullopt;
constexpr const char* kStalled =
    "sending the request stalled: 0 of 100 body bytes sent, none taken for 30 seconds";
constexpr const char* kSpinStalled =
    "sending the request stalled: the HTTP/2 connection took nothing for 30 seconds";

using enum End;
using enum RequestStep;

const Expectation kExpectations[] = {
    // library, recording, end, result, step, status, resent, refused resend,
    // unprocessed by GOAWAY, send again after GOAWAY, after 31 s
    {"libcurl7", "normal", kReturned, 0, kBody, 200, false, false, false, false, nullptr},
    {"libcurl8", "normal", kReturned, 0, kBody, 200, false, false, false, false, nullptr},
    // REFUSED_STREAM: the library asks for a new connection with no message
    // of its own; on a kept connection that is granted once, on a new one
    // refused.
    {"libcurl7", "refused_kept", kReturned, 0, kBody, 200, true, false, false, false, nullptr},
    {"libcurl8", "refused_kept", kReturned, 0, kBody, 200, true, false, false, false, nullptr},
    {"libcurl7", "refused_new", kConnectionRefused, -1, kWritten, 0, false, true, false, false,
     nullptr},
    {"libcurl8", "refused_new", kConnectionRefused, -1, kWritten, 0, false, true, false, false,
     nullptr},
    // A GOAWAY below the request's stream: 7.88 gives the request up (16,
    // CURLE_HTTP2) and the transfer sends it once more where the connection
    // was kept ("Using Stream ID" and "recveived GOAWAY ... last_stream=").
    // libcurl 8 asks for a new connection itself, as for REFUSED_STREAM.
    {"libcurl7", "goaway_kept", kReturned, 16, kWritten, 0, false, false, true, true, nullptr},
    {"libcurl8", "goaway_kept", kReturned, 0, kBody, 200, true, false, false, false, nullptr},
    {"libcurl7", "goaway_new", kReturned, 16, kWritten, 0, false, false, true, false, nullptr},
    {"libcurl8", "goaway_new", kConnectionRefused, -1, kWritten, 0, false, true, true, false,
     nullptr},
    // No stream allowed: 7.88 shows the head written and no body byte out,
    // which the send stall catches. libcurl 8 counts the body as sent though
    // no frame left ("upload completely sent off"), so the tracker waits for
    // an answer; the library spinning on the stream is what tells the stall
    // there. (42: the recorder ended the perform after 3 s of spinning.)
    {"libcurl7", "max_streams_0", kReturned, 42, kSending, 0, false, false, false, false, kStalled},
    {"libcurl8", "max_streams_0", kReturned, 42, kWaiting, 0, false, false, false, false,
     kSpinStalled},
    // A complete answer while the body still goes out ends the transfer at
    // its header: the library would hold it until the whole body was out.
    {"libcurl7", "early_200", kHeaderEnded, -1, kBody, 200, false, false, false, false, nullptr},
    {"libcurl8", "early_200", kHeaderEnded, -1, kBody, 200, false, false, false, false, nullptr},
    // With RST_STREAM behind the answer in the same write, 7.88 drops the
    // answer's header and returns 92 (CURLE_HTTP2_STREAM) with nothing read;
    // libcurl 8 hands the header over.
    {"libcurl7", "early_200_reset", kReturned, 92, kSending, 0, false, false, false, false,
     nullptr},
    {"libcurl8", "early_200_reset", kHeaderEnded, -1, kBody, 200, false, false, false, false,
     nullptr},
};

TEST(DebugStreamTest, TheTrackerConcludesFromRecordedLibraryEventsWhatTheServerDid) {
  for (const Expectation& e : kExpectations) {
    const std::string path =
        std::string(ANMELDEN_DEBUG_STREAMS) + "/" + e.library + "/" + e.name + ".txt";
    SCOPED_TRACE(path);
    std::optional<Recording> recording = Load(path);
    if (!recording || recording->body_size <= 0 || recording->performs.empty()) {
      ADD_FAILURE() << "no recording, or one without its body size or a perform";
      continue;
    }
    const LibcurlGeneration library =
        std::string_view(e.library) == "libcurl7" ? LibcurlGeneration::k7 : LibcurlGeneration::k8;
    for (std::size_t n = 0; n < recording->performs.size(); ++n) {
      Replay replay(recording->body_size, library);
      for (const Event& event : recording->performs[n]) {
        if (!replay.See(event)) break;
      }
      RequestTracker& tracker = replay.tracker;
      if (n + 1 < recording->performs.size()) {
        EXPECT_EQ(replay.result, 0) << "perform " << n + 1;
        EXPECT_EQ(tracker.reader().status(), 200) << "perform " << n + 1;
        continue;
      }
      EXPECT_EQ(Name(replay.end), std::string(Name(e.end)));
      EXPECT_EQ(replay.result, e.result);
      if (e.step) {
        EXPECT_EQ(Name(tracker.step()), std::string(Name(*e.step)));
      } else {
        EXPECT_TRUE(tracker.step() == kSending || tracker.step() == kWaiting)
            << Name(tracker.step());
      }
      EXPECT_EQ(tracker.reader().final_header_seen() ? tracker.reader().status() : 0, e.status);
      EXPECT_EQ(tracker.resent(), e.resent);
      EXPECT_EQ(tracker.refused_resend(), e.refused_resend);
      EXPECT_EQ(tracker.unprocessed_by_goaway(), e.unprocessed_by_goaway);
      if (replay.end == End::kHeaderEnded) {
        // The answer is complete: the transfer stops as answered, with part
        // of the body not sent.
        EXPECT_EQ(replay.header_step, ResponseReader::Step::kStop);
        EXPECT_TRUE(tracker.sending_body());
        EXPECT_EQ(tracker.failure(), "");
      }
      if (replay.end == End::kReturned && replay.result != 0) {
        EXPECT_EQ(tracker.SendAgainAfterGoaway(replay.now), e.send_again_after_goaway);
      }
      if (e.after_31_seconds != nullptr) {
        const bool goes_on = tracker.SeeTick(replay.Tick(replay.now + seconds(31)));
        EXPECT_EQ(goes_on, std::string_view(e.after_31_seconds).empty());
        EXPECT_EQ(tracker.failure(), e.after_31_seconds);
      }
    }
  }
}

}  // namespace
}  // namespace anmelden
