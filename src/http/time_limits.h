// The time limits of one request, as one function of what has happened so
// far and the time now, so that every limit can be checked with a fake clock.
#ifndef ANMELDEN_HTTP_TIME_LIMITS_H_
#define ANMELDEN_HTTP_TIME_LIMITS_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace anmelden {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

// Opening a connection, name lookup and any proxy handshake included.
inline constexpr std::chrono::seconds kConnectLimit{30};
// Each TLS handshake, from the TCP connection (or tunnel) it runs on.
inline constexpr std::chrono::seconds kTlsHandshakeLimit{10};
// The library's own limit on its connect phase, which takes in every step
// above: only a backstop, far enough behind the tool's limits that those
// are always the ones that fire (the progress check runs once a second).
inline constexpr std::chrono::seconds kLibraryConnectBackstop =
    kConnectLimit + 2 * kTlsHandshakeLimit;
// From the request written to its whole answer header, and to the end of a
// redirect answer's body that is read.
inline constexpr std::chrono::minutes kAnswerLimit{5};
// A final answer's small body is read only so that its connection can be
// used again; it is given up on, without failing, after this long a pause.
inline constexpr std::chrono::seconds kBodyPauseLimit{2};
// A request body that the server stops taking before it answers: no byte
// of it handed to the connection for this long ends the request.
inline constexpr std::chrono::seconds kSendStallLimit{30};

// What has happened to a request so far.
struct RequestTimeline {
  TimePoint started;
  // The first hop is a proxy: a connection that does not stand is the
  // proxy's failure.
  bool through_proxy = false;
  // The TCP connection to the first hop, the target or a proxy, stands.
  std::optional<TimePoint> connected;
  // The first hop is an https proxy: a TLS handshake with it comes first.
  bool needs_proxy_tls = false;
  bool proxy_tls_done = false;
  // The way to the target stands: the connection itself, or the tunnel or
  // SOCKS5 handshake through a proxy.
  std::optional<TimePoint> target_reached;
  bool through_proxy_handshake = false;  // a CONNECT tunnel or SOCKS5
  bool needs_tls = false;                // the target is https
  bool tls_done = false;
  std::optional<TimePoint> request_written;
  // Part of the request's body is still to go out, and the latest time a
  // byte of it did.
  bool sending_body = false;
  TimePoint last_body_progress;
  bool final_header = false;  // the final answer's header is complete
  // The final answer is complete, body and all, while the request's body
  // still goes out: nothing more is to be had of the transfer.
  bool answer_complete = false;
  bool redirect_body = false;  // the body being read is a redirect answer's
  TimePoint last_activity;     // the latest byte received or sent
};

enum class LimitVerdict : std::uint8_t {
  kGoOn,
  kStopReading,  // end the transfer; the answer stands as it is
  kFail,         // end the transfer; the request fails with the cause
};

struct LimitCheck {
  LimitVerdict verdict = LimitVerdict::kGoOn;
  std::string_view cause;  // for kFail
  // The cause is the proxy's: the report names the proxy before it.
  bool proxy_cause = false;
  // The failure is the stalled request body, whose cause names how much of
  // it went out (the tracker words it).
  bool send_stalled = false;
};

[[nodiscard]] LimitCheck CheckTimeLimits(const RequestTimeline& timeline, TimePoint now);

// The cause for the step that the request was stuck in when the library's
// own backstop ended it.
[[nodiscard]] LimitCheck ConnectStepCause(const RequestTimeline& timeline);

// Whether the TCP connection to the first hop stands, from the sockets the
// transfer opened: one of them has a peer. None opened yet means the name
// lookup runs or the library has not begun to connect, never a connection;
// a connection reused from the pool writes the request at once instead.
[[nodiscard]] bool FirstHopConnected(std::span<const int> opened_sockets,
                                     bool (*is_connected)(int socket));

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_TIME_LIMITS_H_
