#include "http/request_tracker.h"

#include <algorithm>

namespace anmelden {
namespace {

// Whether a request head, as the debug stream shows it, went out on an
// HTTP/2 connection: the library writes its request line with the version
// of the connection ("POST /path HTTP/2").
bool IsHttp2RequestHead(std::string_view head) {
  std::string_view line = head.substr(0, head.find_first_of("\r\n"));
  return line.ends_with(" HTTP/2");
}

}  // namespace

RequestTracker::RequestTracker(const RouteFacts& route, LibcurlGeneration library, TimePoint now)
    : route_(route), library_(library), reader_(library) {
  timeline_.started = timeline_.last_activity = now;
  timeline_.needs_tls = route.target_tls;
  timeline_.through_proxy_handshake = route.hop == Hop::kTunnel || route.hop == Hop::kSocks;
  timeline_.through_proxy = route.hop != Hop::kDirect;
  timeline_.needs_proxy_tls = route.proxy_tls;
}

bool RequestTracker::AllowsNewConnection(bool library_reported_error, TimePoint now) {
  if (!route_.post || !timeline_.request_written) return true;
  // libcurl sends a request again by itself, on a new connection, when a
  // kept one dies under it, and has no switch to stop that. A written POST
  // may already have been registered, so it is refused; but an HTTP/2
  // server that refuses a stream (REFUSED_STREAM) says that it did not
  // process it, and the library then asks, without a message of its own,
  // for a new connection: on a kept connection that is the one request
  // that is sent once more, as for one of which nothing was written.
  const bool unprocessed = sent_over_http2_ && !library_reported_error && !refused_resend_;
  if (unprocessed && written_on_kept_connection_ && !resent_) {
    StartAgain(now);
    return true;
  }
  if (!refused_resend_) error_before_resend_ = library_reported_error;
  refused_resend_ = true;
  return false;
}

bool RequestTracker::SendAgainAfterGoaway(TimePoint now) {
  if (!timeline_.request_written || reader_.status_line_seen() || !unprocessed_by_goaway() ||
      !written_on_kept_connection_ || resent_) {
    return false;
  }
  StartAgain(now);
  return true;
}

void RequestTracker::StartAgain(TimePoint now) {
  const int opened = connections_opened_;
  *this = RequestTracker(route_, library_, now);
  resent_ = true;
  connections_opened_ = opened;
}

// The library's lines that say which HTTP/2 stream carries the request, and
// which streams a GOAWAY left unprocessed, as libcurl 7.88 and 8 write them
// ("Using Stream ID: 3", "[HTTP/2] [3] OPENED stream for ...";
// "recveived GOAWAY, error=0, last_stream=1", "received GOAWAY, ...").
bool RequestTracker::ReadsText(std::string_view line) {
  return line.starts_with("Using Stream ID: ") || line.starts_with("[HTTP/2] [") ||
         line.find("GOAWAY") != std::string_view::npos;
}

void RequestTracker::SeeText(std::string_view line) {
  auto number_after = [&line](std::string_view mark) -> long long {
    std::size_t at = line.find(mark);
    if (at == std::string_view::npos) return -1;
    long long value = 0;
    std::size_t i = at + mark.size();
    if (i >= line.size() || line[i] < '0' || line[i] > '9') return -1;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && value < (1LL << 40); ++i) {
      value = value * 10 + (line[i] - '0');
    }
    return value;
  };
  if (line.find("GOAWAY") != std::string_view::npos) {
    if (long long last = number_after("last_stream="); last >= 0) goaway_last_stream_ = last;
    return;
  }
  if (timeline_.request_written) return;
  if (long long id = number_after("Using Stream ID: "); id > 0) stream_id_ = id;
  if (line.starts_with("[HTTP/2] [") && line.find("] OPENED stream") != std::string_view::npos) {
    if (long long id = number_after("[HTTP/2] ["); id > 0) stream_id_ = id;
  }
}

void RequestTracker::SeeDebug(DebugEvent event, std::string_view bytes, TimePoint now) {
  switch (event) {
    case DebugEvent::kHeaderOut:
      active_ = true;
      // The first bytes to an https proxy go out once its handshake is done.
      timeline_.proxy_tls_done = true;
      if (bytes.starts_with("CONNECT ")) {
        tunnel_requested_ = true;
        Connected(now);
      } else if (!timeline_.request_written) {
        timeline_.request_written = now;
        written_on_kept_connection_ = connections_opened_ == 0;
        sent_over_http2_ = IsHttp2RequestHead(bytes);
        if (sent_over_http2_) reader_.OverHttp2Stream();
        timeline_.sending_body = route_.post && route_.body_size > 0;
        timeline_.last_body_progress = now;
        ReachedTarget(now);
      }
      break;
    case DebugEvent::kHeaderIn:
      active_ = true;
      if (tunnel_requested_ && !timeline_.request_written) {
        // The proxy's answer to CONNECT: its status line, then the empty line
        // that ends it, where a 2xx says the tunnel stands (the library fails
        // the transfer where it was refused).
        if (bytes == "\r\n" || bytes == "\n") {
          if (tunnel_accepted_) ReachedTarget(now);
        } else if (bytes.starts_with("HTTP/")) {
          std::size_t blank = bytes.find(' ');
          tunnel_accepted_ = blank != std::string_view::npos && blank + 1 < bytes.size() &&
                             bytes[blank + 1] == '2';
        }
      }
      break;
    case DebugEvent::kDataOut:
      active_ = true;
      NoteBodyBytesSent(body_bytes_sent_ + static_cast<long long>(bytes.size()), now);
      break;
    case DebugEvent::kDataIn:
      active_ = true;
      NoteAnswerBytes(bytes);
      break;
    case DebugEvent::kTlsOut:
      // A record goes out on a connection that stands. Through SOCKS5 the
      // first TLS record to the target follows the proxy's handshake.
      Connected(now);
      if (route_.hop == Hop::kSocks) ReachedTarget(now);
      break;
    case DebugEvent::kTlsIn:
      // Once the way to the server stands, a record from the server.
      if (timeline_.target_reached) target_tls_answered_ = true;
      break;
    case DebugEvent::kText:
      SeeText(bytes);
      break;
    case DebugEvent::kOther:
      break;
  }
}

void RequestTracker::SeeBodyBytesSent(long long count, TimePoint now) {
  NoteBodyBytesSent(count, now);
}

ResponseReader::Step RequestTracker::SeeHeaderLine(std::string_view line, long library_status) {
  active_ = true;
  if (!reader_.final_header_seen()) keep_alive_.OnHeaderLine(line);
  return Follow(reader_.OnHeaderLine(line, library_status));
}

ResponseReader::Step RequestTracker::SeeBody(std::size_t size) {
  active_ = true;
  return Follow(reader_.OnBody(size));
}

bool RequestTracker::SeeTick(const TransferTick& tick) {
  const bool moved = active_ || tick.downloaded != downloaded_ || tick.uploaded != uploaded_;
  // Once it spins, the pause at each tick parts the ticks: it spins on until
  // something moves.
  if (moved || (!library_spins() && tick.now - last_tick_ >= kSpinGap)) {
    quiet_ticks_ = 0;
  } else if (!library_spins()) {
    if (++quiet_ticks_ == kSpinTicks) spinning_since_ = tick.now;
  }
  last_tick_ = tick.now;
  if (moved) {
    downloaded_ = tick.downloaded;
    active_ = false;
    timeline_.last_activity = tick.now;
  }
  if (tick.uploaded > uploaded_) {
    uploaded_ = tick.uploaded;
    if (uploaded_ > body_bytes_sent_) NoteBodyBytesSent(uploaded_, tick.now);
  }
  if (tick.bytes_acknowledged) {
    // The peer taking bytes is the body's progress; the library's count
    // (which libcurl 8 moves as it fills its own buffer) is not.
    if (timeline_.sending_body &&
        (!bytes_acknowledged_ || *tick.bytes_acknowledged > *bytes_acknowledged_)) {
      timeline_.last_body_progress = tick.now;
    }
    bytes_acknowledged_ = tick.bytes_acknowledged;
  }
  if (!timeline_.request_written) {
    if (tick.first_hop_connected) Connected(tick.now);
    if (tick.target_tls_done) timeline_.tls_done = true;
  }
  timeline_.final_header = reader_.final_header_seen();
  timeline_.redirect_body = reader_.reading_redirect_body();
  timeline_.answer_complete = timeline_.sending_body && reader_.answer_complete();
  LimitCheck check = CheckTimeLimits(timeline_, tick.now);
  if (check.verdict == LimitVerdict::kFail) {
    Fail(check);
  } else if (timeline_.request_written && !timeline_.sending_body && !reader_.status_line_seen() &&
             library_spins() && tick.now - spinning_since_ > kSendStallLimit) {
    // libcurl 8 counts a body as sent that it has only buffered, and spins
    // over an HTTP/2 stream the server lets nothing go out on (a shut
    // window, or no stream allowed at all): the spin is the one sign. Where
    // part of the body is still to go, the stall above says how much.
    failure_ = "sending the request stalled: the HTTP/2 connection took nothing for 30 seconds";
    return false;
  }
  return check.verdict == LimitVerdict::kGoOn;
}

RequestStep RequestTracker::step() const {
  if (reader_.final_header_seen()) return RequestStep::kBody;
  if (reader_.status_line_seen()) return RequestStep::kHeader;
  if (timeline_.request_written) {
    return timeline_.sending_body ? RequestStep::kSending : RequestStep::kWaiting;
  }
  if (!timeline_.connected && !timeline_.target_reached) return RequestStep::kConnecting;
  if (timeline_.needs_proxy_tls && !timeline_.proxy_tls_done) return RequestStep::kProxyTls;
  if (!timeline_.target_reached) return RequestStep::kProxyHandshake;
  return timeline_.needs_tls ? RequestStep::kTargetTls : RequestStep::kSending;
}

void RequestTracker::Connected(TimePoint now) {
  if (timeline_.connected) return;
  timeline_.connected = now;
  if (!timeline_.through_proxy_handshake) ReachedTarget(now);
}

void RequestTracker::ReachedTarget(TimePoint now) {
  if (!timeline_.target_reached) timeline_.target_reached = now;
}

void RequestTracker::NoteBodyBytesSent(long long count, TimePoint now) {
  if (count <= body_bytes_sent_) return;
  body_bytes_sent_ = count;
  if (!bytes_acknowledged_) timeline_.last_body_progress = now;
  if (body_bytes_sent_ >= route_.body_size) timeline_.sending_body = false;
}

// The debug stream shows the bytes read after the header before they are
// cut to the body's length: what lies beyond it was sent unasked, and the
// library drops that connection.
void RequestTracker::NoteAnswerBytes(std::string_view bytes) {
  long long length = reader_.content_length();
  if (!reader_.final_header_seen() || length < 0) return;
  long long before = answer_bytes_seen_;
  answer_bytes_seen_ += static_cast<long long>(bytes.size());
  if (answer_bytes_seen_ <= length) return;
  std::size_t start = before >= length ? 0 : static_cast<std::size_t>(length - before);
  stray_bytes_.append(bytes.substr(start));
}

ResponseReader::Step RequestTracker::Follow(ResponseReader::Step step) {
  if (step == ResponseReader::Step::kFail) {
    failure_ = reader_.failure();
    return step;
  }
  // A complete answer while the request's body still goes out: the server
  // has answered without reading it all, and waiting for the rest to go out
  // would only hold the run.
  if (step == ResponseReader::Step::kGoOn && timeline_.sending_body && reader_.answer_complete() &&
      !reader_.reading_redirect_body()) {
    return ResponseReader::Step::kStop;
  }
  return step;
}

void RequestTracker::Fail(const LimitCheck& check) {
  proxy_failure_ = check.proxy_cause && route_.hop != Hop::kDirect;
  if (!check.send_stalled) {
    failure_ = std::string(check.cause);
    return;
  }
  static_assert(kSendStallLimit == std::chrono::seconds(30), "the cause names kSendStallLimit");
  failure_ = "sending the request stalled: " + std::to_string(body_bytes_sent_) + " of " +
             std::to_string(route_.body_size) + " body bytes sent, none taken for 30 seconds";
}

}  // namespace anmelden
