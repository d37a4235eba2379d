#include "http/transfer.h"

#include <chrono>
#include <new>
#include <thread>

#include "http/connection_probe.h"
#include "http/failure_cause.h"
#include "http/library_memory.h"
#include "http/library_report.h"
#include "http/option_setter.h"
#include "http/trust_store.h"
#include "platform/platform.h"

namespace anmelden {
namespace {

// The platform keeps a socket in an int: on Windows a SOCKET, whose
// significant bits the system keeps within 32.
// How long a tick waits where the library spins: its wait then costs a
// processor nothing, and a byte that arrives is seen a millisecond late.
constexpr std::chrono::milliseconds kSpinPause{1};

// The tracker's kind of a piece of the debug stream; none for those it does
// not read.
std::optional<DebugEvent> DebugEventOf(curl_infotype type) {
  switch (type) {
    case CURLINFO_HEADER_OUT:
      return DebugEvent::kHeaderOut;
    case CURLINFO_HEADER_IN:
      return DebugEvent::kHeaderIn;
    case CURLINFO_DATA_OUT:
      return DebugEvent::kDataOut;
    case CURLINFO_DATA_IN:
      return DebugEvent::kDataIn;
    case CURLINFO_SSL_DATA_OUT:
      return DebugEvent::kTlsOut;
    case CURLINFO_SSL_DATA_IN:
      return DebugEvent::kTlsIn;
    case CURLINFO_TEXT:
      return DebugEvent::kText;
    default:
      return std::nullopt;
  }
}

int PlatformSocket(curl_socket_t socket) { return static_cast<int>(socket); }

int OnCloseSocket(void* watch, curl_socket_t socket) {
  static_cast<ConnectionWatch*>(watch)->Closed(PlatformSocket(socket));
  CloseSocket(PlatformSocket(socket));
  return 0;
}

// Where the callbacks find the transfer that runs.
void SetCallbackData(OptionSetter& set, void* transfer) {
  set(CURLOPT_HEADERDATA, transfer);
  set(CURLOPT_WRITEDATA, transfer);
  set(CURLOPT_DEBUGDATA, transfer);
  set(CURLOPT_XFERINFODATA, transfer);
  set(CURLOPT_OPENSOCKETDATA, transfer);
}

}  // namespace

CURLcode Transfer::InstallCallbacks(CURL* curl, ConnectionWatch& watch) {
  OptionSetter set(curl);
  set(CURLOPT_HEADERFUNCTION, &OnHeader);
  set(CURLOPT_WRITEFUNCTION, &OnBody);
  // The debug stream is the one place that tells when the request went out.
  set(CURLOPT_VERBOSE, 1L);
  set(CURLOPT_DEBUGFUNCTION, &OnDebug);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &OnProgress);
  set(CURLOPT_OPENSOCKETFUNCTION, &OnOpenSocket);
  set(CURLOPT_CLOSESOCKETFUNCTION, &OnCloseSocket);
  set(CURLOPT_CLOSESOCKETDATA, static_cast<void*>(&watch));
  return set.code();
}

Transfer::Transfer(CURL* curl, const HttpRequest& request, const Route& route,
                   ConnectionWatch& watch, LibcurlGeneration library, char* error_buffer,
                   const Clock& clock)
    : curl_(curl),
      error_buffer_(error_buffer),
      request_(request),
      route_(route),
      watch_(watch),
      clock_(clock),
      library_(library),
      tracker_(
          RouteFacts{route.hop(), route.proxy() && route.proxy()->kind == ProxyKind::kHttps,
                     route.target_tls(), request.post, static_cast<long long>(request.body.size())},
          library, clock.Now()) {}

Transfer::~Transfer() {
  OptionSetter set(curl_);
  SetCallbackData(set, nullptr);
  set(CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
  // Setting a pointer of the handle's never fails; there is nothing else to
  // undo.
  static_cast<void>(set.code());
}

CURLcode Transfer::Bind() {
  OptionSetter set(curl_);
  if (request_.post) {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
    set(CURLOPT_POSTFIELDS, request_.body.data());
  } else {
    set(CURLOPT_HTTPGET, 1L);
  }
  SetCallbackData(set, this);
  return set.code();
}

Result<HttpAnswer> Transfer::Run() {
  if (Status bound = SetupStatus(Bind(), kRequestSetup); !bound) {
    return Failure{bound.failure()};
  }
  error_buffer_[0] = '\0';
  watch_.CheckIdleTls();
  CURLcode code = curl_easy_perform(curl_);
  if (code != CURLE_OK && tracker_.SendAgainAfterGoaway(clock_.Now())) {
    // The server said it did not process the request, on a connection that
    // had carried an earlier one: once more, on a new connection.
    error_buffer_[0] = '\0';
    if (curl_easy_setopt(curl_, CURLOPT_FRESH_CONNECT, 1L) == CURLE_OK) {
      code = curl_easy_perform(curl_);
      // Setting a flag back never fails; were it to, later requests would
      // only open connections of their own.
      static_cast<void>(curl_easy_setopt(curl_, CURLOPT_FRESH_CONNECT, 0L));
    }
  }
  TellWatchOfHttp2(curl_, watch_);
  Result<HttpAnswer> result = Outcome(code);
  EndConnectionUnlessKept();
  return result;
}

// No exception may cross the library's C frames: a callback's work that
// lacks memory notes it and fails the transfer with `failed`, and Outcome
// throws it again once the library has returned.
template <typename Result, typename Work>
Result Transfer::Guarded(Result failed, Work work) noexcept {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    out_of_memory_ = true;
    return failed;
  }
}

size_t Transfer::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  return transfer->Guarded(size_t{0}, [&] {
    std::string_view line(data, size * count);
    // The library has read a status line before it hands it over; its
    // reading is checked against the tool's own.
    long library_status = 0;
    if (transfer->tracker_.reader().expects_status_line()) {
      curl_easy_getinfo(transfer->curl_, CURLINFO_RESPONSE_CODE, &library_status);
    }
    transfer->NoteBodySent();
    ResponseReader::Step step = transfer->tracker_.SeeHeaderLine(line, library_status);
    return step == ResponseReader::Step::kGoOn ? size * count : 0;
  });
}

size_t Transfer::OnBody(char*, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  return transfer->Guarded(size_t{0}, [&] {
    transfer->NoteBodySent();
    ResponseReader::Step step = transfer->tracker_.SeeBody(size * count);
    return step == ResponseReader::Step::kGoOn ? size * count : 0;
  });
}

void Transfer::NoteBodySent() {
  if (!tracker_.sending_body()) return;
  curl_off_t uploaded = 0;
  if (curl_easy_getinfo(curl_, CURLINFO_SIZE_UPLOAD_T, &uploaded) == CURLE_OK) {
    tracker_.SeeBodyBytesSent(uploaded, clock_.Now());
  }
}

int Transfer::OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  // Between transfers, closing a pooled connection still writes to the
  // debug stream (a TLS close notice, say); there is no transfer to tell.
  if (transfer == nullptr) return 0;
  std::optional<DebugEvent> event = DebugEventOf(type);
  if (!event) return 0;
  if (*event == DebugEvent::kText && !RequestTracker::ReadsText(std::string_view(data, size))) {
    return 0;
  }
  // The library ignores what this returns: where the work lacked memory,
  // the next progress check fails the transfer.
  return transfer->Guarded(0, [&] {
    transfer->tracker_.SeeDebug(*event, std::string_view(data, size), transfer->clock_.Now());
    return 0;
  });
}

curl_socket_t Transfer::OnOpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
  auto* transfer = static_cast<Transfer*>(self);
  if (!transfer->tracker_.AllowsNewConnection(transfer->error_buffer_[0] != '\0',
                                              transfer->clock_.Now())) {
    return CURL_SOCKET_BAD;
  }
  OpenedSocket opened = OpenSocket(address->family, address->socktype, address->protocol);
  if (opened.socket < 0) {
    // The library records no error of its own for it.
    transfer->open_error_ = opened.error;
    return CURL_SOCKET_BAD;
  }
  const bool noted = transfer->Guarded(false, [&] {
    transfer->opened_sockets_.push_back(opened.socket);
    transfer->watch_.Opened(opened.socket, !transfer->route_.tls_on_connection());
    return true;
  });
  if (!noted) {
    CloseSocket(opened.socket);
    return CURL_SOCKET_BAD;
  }
  transfer->tracker_.ConnectionOpened();
  return static_cast<curl_socket_t>(opened.socket);
}

int Transfer::OnProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t,
                         curl_off_t uploaded) {
  auto* transfer = static_cast<Transfer*>(self);
  return transfer->Guarded(1, [&] {
    if (transfer->out_of_memory_) return 1;
    if (!transfer->tracker_.SeeTick(transfer->Tick(downloaded, uploaded))) return 1;
    if (transfer->tracker_.library_spins()) std::this_thread::sleep_for(kSpinPause);
    return 0;
  });
}

// What the library does not tell while it connects: whether the TCP
// connection stands, apart from the TLS handshake that its connect time
// includes.
TransferTick Transfer::Tick(curl_off_t downloaded, curl_off_t uploaded) const {
  TransferTick tick;
  tick.now = clock_.Now();
  tick.downloaded = downloaded;
  tick.uploaded = uploaded;
  const RequestTimeline& timeline = tracker_.timeline();
  if (tracker_.sending_body()) tick.bytes_acknowledged = BytesAcknowledgedOn(curl_, watch_);
  if (tracker_.request_written()) return tick;
  tick.first_hop_connected = timeline.connected || FirstHopConnected(opened_sockets_, &IsConnected);
  if (tick.first_hop_connected && route_.target_tls() && route_.hop() == Hop::kDirect &&
      !timeline.tls_done) {
    // Through a proxy the library's TLS time may be the proxy's own; there
    // the request going out tells that the handshake is done.
    curl_off_t tls_done_after = 0;
    tick.target_tls_done =
        curl_easy_getinfo(curl_, CURLINFO_APPCONNECT_TIME_T, &tls_done_after) == CURLE_OK &&
        tls_done_after != 0;
  }
  return tick;
}

std::string Transfer::LimitFailure(const LimitCheck& check) const {
  const std::optional<Proxy>& proxy = route_.proxy();
  if (check.proxy_cause && proxy) return ProxyFailure(*proxy, check.cause);
  return std::string(check.cause);
}

void Transfer::EndConnectionUnlessKept() {
  if (tracker_.keeps_connection()) return;
  // The library's last connection, where it kept it in the pool.
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(curl_, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK) return;
  if (socket != CURL_SOCKET_BAD) watch_.End(PlatformSocket(socket));
}

Result<HttpAnswer> Transfer::Outcome(CURLcode code) {
  if (!tracker_.stray_bytes().empty()) watch_.AddStray(std::move(tracker_.stray_bytes()));
  const ResponseReader& reader = tracker_.reader();
  const std::string& failure = tracker_.failure();
  auto failed = [&] {
    const std::optional<Proxy>& proxy = route_.proxy();
    if (tracker_.proxy_failure() && proxy) return ProxyFailure(*proxy, failure);
    return failure;
  };
  // Once the final header is in, what becomes of the body does not change
  // the result: reading stopped on purpose, or the body broke off. The
  // library ends a 101 answer as an empty reply, but it is a final answer.
  // A redirect whose body did not come in time is no answer: its Location
  // would be followed with the limit run out.
  if (!failure.empty() && reader.reading_redirect_body()) return Failure{failed()};
  if (reader.final_header_seen() || (reader.status_line_seen() && reader.status() == 101)) {
    return HttpAnswer{reader.status(), reader.location()};
  }
  // The library's limits on an answer's header fail with the same code as
  // its lack of memory (see FailureCause); only the latter ends the run so.
  if (out_of_memory_ || (code == CURLE_OUT_OF_MEMORY && LibraryLackedMemory())) {
    throw std::bad_alloc();
  }
  if (!failure.empty()) return Failure{failed()};
  // The library's backstop on its connect phase ran out before the tool's
  // own limit was seen to pass: the step it was in gives the cause.
  if (code == CURLE_OPERATION_TIMEDOUT && !tracker_.request_written()) {
    return Failure{LimitFailure(tracker_.ConnectStepCheck())};
  }

  FailureContext context;
  context.host = request_.url->hostname();
  context.port = request_.url->port();
  if (const std::optional<Proxy>& proxy = route_.proxy()) context.proxy = &*proxy;
  context.library = library_;
  AskLibraryAboutFailure(curl_, code, error_buffer_, context);
  if (code == CURLE_COULDNT_CONNECT && context.os_error == 0) context.os_error = open_error_;
  context.hop = tracker_.hop();
  context.step = tracker_.step();
  context.target_tls_answered = tracker_.target_tls_answered();
  context.request_written = tracker_.request_written();
  context.status_line_seen = reader.status_line_seen();
  context.refused_resend = tracker_.refused_resend();
  context.sent_over_http2 = tracker_.sent_over_http2();
  context.error_before_resend = tracker_.error_before_resend();
  context.unprocessed_by_goaway = tracker_.unprocessed_by_goaway();
  context.body_bytes_sent = tracker_.body_bytes_sent();
  context.body_size = tracker_.body_size();
  std::string trusted;
  if (context.certificate.problem != CertificateProblem::kNone) trusted = TrustedCertificates();
  context.trusted = trusted;
  return Failure{FailureCause(context)};
}

}  // namespace anmelden
