// Where one request stands while the HTTP library runs it: the hop it takes,
// the step it has reached, how much of it was written, its answer as read so
// far, the resend rule and the time limits. Fed the library's events by the
// transfer, with the time handed in, and asked what to do next; it calls
// nothing itself, so every rule and limit is tested with a clock that jumps.
#ifndef ANMELDEN_HTTP_REQUEST_TRACKER_H_
#define ANMELDEN_HTTP_REQUEST_TRACKER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/connection_reuse.h"
#include "http/libcurl_generation.h"
#include "http/request_step.h"
#include "http/response_reader.h"
#include "http/route_plan.h"
#include "http/time_limits.h"

namespace anmelden {

// What the library's debug stream shows, by kind.
enum class DebugEvent : std::uint8_t {
  kHeaderOut,  // a request head (or a CONNECT) handed to the connection
  kHeaderIn,   // a header line received (a CONNECT answer's too)
  kDataOut,    // request body bytes handed to the connection
  kDataIn,     // answer bytes received after the header, uncut
  kTlsOut,     // a TLS handshake record sent
  kTlsIn,      // a TLS handshake record received
  kText,       // a line of the library's own about what it does
  kOther,
};

// The way a request takes, as the route planned it.
struct RouteFacts {
  Hop hop = Hop::kDirect;
  bool proxy_tls = false;   // the first hop is an https proxy
  bool target_tls = false;  // the target is https
  bool post = true;
  long long body_size = 0;
};

// What the library says when the transfer ticks: its own counts, and what
// the transfer found of the connection.
struct TransferTick {
  TimePoint now;
  long long downloaded = 0;
  long long uploaded = 0;
  bool first_hop_connected = false;  // a socket of the transfer has its peer
  bool target_tls_done = false;      // the library's TLS time with the server is in
  // The bytes the peer has acknowledged on the connection, where the system
  // tells: while the body goes out, what the peer took, not what the
  // library took into its own buffers.
  std::optional<long long> bytes_acknowledged;
};

class RequestTracker {
 public:
  RequestTracker(const RouteFacts& route, LibcurlGeneration library, TimePoint now);

  // The library is about to open a connection. `library_reported_error`: it
  // has written a message of its own by now. False refuses the connection:
  // a written POST is never sent again, but once where the server declared
  // it unprocessed on a connection that carried an earlier request.
  [[nodiscard]] bool AllowsNewConnection(bool library_reported_error, TimePoint now);
  void ConnectionOpened() { ++connections_opened_; }
  // The library gave the request up because the server's GOAWAY said it did
  // not process it. True: on a connection that had carried an earlier
  // request, it goes out once more, on a new connection (the library does
  // not send it again by itself), and the tracker starts afresh.
  [[nodiscard]] bool SendAgainAfterGoaway(TimePoint now);

  void SeeDebug(DebugEvent event, std::string_view bytes, TimePoint now);
  // Whether a line of the library's own (DebugEvent::kText) is one the
  // tracker reads: most are not, and are passed by unread.
  [[nodiscard]] static bool ReadsText(std::string_view line);
  // The library's count of the request body's bytes handed to the
  // connection so far, asked for while part of it is still to go.
  void SeeBodyBytesSent(long long count, TimePoint now);
  [[nodiscard]] ResponseReader::Step SeeHeaderLine(std::string_view line, long library_status);
  [[nodiscard]] ResponseReader::Step SeeBody(std::size_t size);
  // False ends the transfer: a limit has passed, or nothing more is to be
  // had of it (see failure()).
  [[nodiscard]] bool SeeTick(const TransferTick& tick);

  // The library calls the tick again and again with nothing moving: it
  // spins (libcurl does so over an HTTP/2 stream it cannot send on). The
  // transfer then pauses a little at each tick, so that waiting out a limit
  // does not take a whole processor.
  bool library_spins() const { return quiet_ticks_ >= kSpinTicks; }

  RequestStep step() const;
  Hop hop() const { return route_.hop; }
  const ResponseReader& reader() const { return reader_; }
  bool request_written() const { return timeline_.request_written.has_value(); }
  // The request's head is out and part of its body still to go.
  bool sending_body() const { return timeline_.sending_body; }
  // The request went out on a connection that an earlier request had
  // carried: none was opened for it.
  bool written_on_kept_connection() const { return written_on_kept_connection_; }
  bool sent_over_http2() const { return sent_over_http2_; }
  // The library wanted the written POST sent again, and was refused.
  bool refused_resend() const { return refused_resend_; }
  bool error_before_resend() const { return error_before_resend_; }
  // The request was sent once more on a new connection.
  bool resent() const { return resent_; }
  // An HTTP/2 GOAWAY's last stream lies below the request's stream: the
  // server did not process it.
  bool unprocessed_by_goaway() const {
    return stream_id_ > 0 && goaway_last_stream_ >= 0 && goaway_last_stream_ < stream_id_;
  }
  // The server's TLS handshake answered: a TLS record from it came in.
  bool target_tls_answered() const { return target_tls_answered_; }
  long long body_bytes_sent() const { return body_bytes_sent_; }
  long long body_size() const { return route_.body_size; }
  const RequestTimeline& timeline() const { return timeline_; }
  // The connection that carried the final answer may carry the next request.
  bool keeps_connection() const {
    FinalHeader header = !reader_.final_header_seen() ? FinalHeader::kNotComplete
                         : keep_alive_.said()         ? FinalHeader::kWithKeepAlive
                                                      : FinalHeader::kWithoutKeepAlive;
    return KeepsConnection(route_.hop, header);
  }
  // Bytes sent after the end of the answer, unasked.
  std::string& stray_bytes() { return stray_bytes_; }
  // The cause, where a limit or the answer's header failed the request;
  // empty where the transfer was ended because it had all it needed.
  const std::string& failure() const { return failure_; }
  // The cause names the proxy before it.
  bool proxy_failure() const { return proxy_failure_; }

  // The cause for the step the request was stuck in when the library's own
  // backstop on its connect phase ran out.
  [[nodiscard]] LimitCheck ConnectStepCheck() const { return ConnectStepCause(timeline_); }

 private:
  // Starts the request afresh for a new connection, the limits too.
  void StartAgain(TimePoint now);
  void SeeText(std::string_view line);
  void Connected(TimePoint now);
  void ReachedTarget(TimePoint now);
  void NoteBodyBytesSent(long long count, TimePoint now);
  void NoteAnswerBytes(std::string_view bytes);
  [[nodiscard]] ResponseReader::Step Follow(ResponseReader::Step step);
  void Fail(const LimitCheck& check);

  RouteFacts route_;
  LibcurlGeneration library_;
  ResponseReader reader_;
  KeepAliveReader keep_alive_;
  RequestTimeline timeline_;
  // Ticks this close together, this many in a row with nothing moving, are
  // a library that spins rather than one that waits.
  static constexpr std::chrono::microseconds kSpinGap{200};
  static constexpr int kSpinTicks = 1000;

  // Callbacks only mark that something moved; the tick takes the time.
  bool active_ = false;
  TimePoint last_tick_;
  int quiet_ticks_ = 0;
  TimePoint spinning_since_;  // where library_spins()
  long long downloaded_ = 0;
  long long uploaded_ = 0;
  bool tunnel_requested_ = false;
  bool tunnel_accepted_ = false;  // the proxy's answer to CONNECT is a 2xx
  bool sent_over_http2_ = false;
  int connections_opened_ = 0;
  bool written_on_kept_connection_ = false;
  bool refused_resend_ = false;
  bool error_before_resend_ = false;
  bool resent_ = false;
  long long stream_id_ = 0;            // the request's HTTP/2 stream, 0 where none is known
  long long goaway_last_stream_ = -1;  // the last stream of a GOAWAY received, -1 for none
  bool target_tls_answered_ = false;
  long long body_bytes_sent_ = 0;
  // The peer's acknowledged bytes at the last tick that told them.
  std::optional<long long> bytes_acknowledged_;
  long long answer_bytes_seen_ = 0;
  std::string stray_bytes_;
  std::string failure_;
  bool proxy_failure_ = false;
};

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_REQUEST_TRACKER_H_
