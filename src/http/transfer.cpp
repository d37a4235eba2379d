#include "http/transfer.h"

#include <new>

#include "http/failure_cause.h"
#include "http/library_memory.h"
#include "http/option_setter.h"
#include "http/trust_store.h"
#include "platform/platform.h"

namespace anmelden {
namespace {

// Whether the request head, as the debug stream shows it, went out on an
// HTTP/2 connection: the library writes its request line with the version
// of the connection ("POST /path HTTP/2").
bool IsHttp2RequestHead(std::string_view head) {
  std::string_view line = head.substr(0, head.find_first_of("\r\n"));
  return line.ends_with(" HTTP/2");
}

// The platform keeps a socket in an int: on Windows a SOCKET, whose
// significant bits the system keeps within 32.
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
                   ConnectionWatch& watch, LibcurlGeneration library, char* error_buffer)
    : curl_(curl),
      error_buffer_(error_buffer),
      request_(request),
      route_(route),
      watch_(watch),
      library_(library),
      reader_(library),
      resend_guard_(request.post) {
  timeline_.started = timeline_.last_activity = SteadyClock::now();
  timeline_.needs_tls = route.target_tls();
  timeline_.through_proxy_handshake = route.hop() == Hop::kTunnel || route.hop() == Hop::kSocks;
  timeline_.through_proxy = route.hop() != Hop::kDirect;
  const std::optional<Proxy>& proxy = route.proxy();
  timeline_.needs_proxy_tls = proxy && proxy->kind == ProxyKind::kHttps;
}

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

ExchangeResult Transfer::Run() {
  if (Status bound = SetupStatus(Bind(), kRequestSetup); !bound) {
    return ExchangeResult::Failed(bound.failure());
  }
  error_buffer_[0] = '\0';
  CURLcode code = curl_easy_perform(curl_);
  ExchangeResult result = Outcome(code);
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
    transfer->active_ = true;
    std::string_view line(data, size * count);
    if (!transfer->reader_.final_header_seen()) transfer->keep_alive_.OnHeaderLine(line);
    // The library has read a status line before it hands it over; its
    // reading is checked against the tool's own.
    long library_status = 0;
    if (transfer->reader_.expects_status_line()) {
      curl_easy_getinfo(transfer->curl_, CURLINFO_RESPONSE_CODE, &library_status);
    }
    return transfer->Follow(transfer->reader_.OnHeaderLine(line, library_status), size * count);
  });
}

size_t Transfer::OnBody(char*, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  return transfer->Guarded(size_t{0}, [&] {
    transfer->active_ = true;
    return transfer->Follow(transfer->reader_.OnBody(size * count), size * count);
  });
}

int Transfer::OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  // Between transfers, closing a pooled connection still writes to the
  // debug stream (a TLS close notice, say); there is no transfer to tell.
  if (transfer == nullptr) return 0;
  // The library ignores what this returns: where the work lacked memory,
  // the next progress check fails the transfer.
  return transfer->Guarded(0, [&] {
    transfer->SeeDebugStream(type, std::string_view(data, size));
    return 0;
  });
}

void Transfer::SeeDebugStream(curl_infotype type, std::string_view bytes) {
  switch (type) {
    case CURLINFO_HEADER_OUT:
      // The debug stream is the one place that tells when the request went out.
      active_ = true;
      // The first bytes to an https proxy go out once its handshake is done.
      timeline_.proxy_tls_done = true;
      if (bytes.starts_with("CONNECT ")) {
        tunnel_requested_ = true;
      } else if (!timeline_.request_written) {
        timeline_.request_written = SteadyClock::now();
        sent_over_http2_ = IsHttp2RequestHead(bytes);
        resend_guard_.RequestWritten();
        ReachedTarget();
      }
      break;
    case CURLINFO_HEADER_IN:
      active_ = true;
      // The empty line that ends the proxy's answer to CONNECT: the tunnel
      // stands (the library fails the transfer where it was refused).
      if (tunnel_requested_ && !timeline_.request_written && (bytes == "\r\n" || bytes == "\n")) {
        ReachedTarget();
      }
      break;
    case CURLINFO_SSL_DATA_OUT:
      // Through SOCKS5 the first TLS record to the target follows the
      // proxy's handshake.
      if (route_.hop() == Hop::kSocks) ReachedTarget();
      break;
    case CURLINFO_DATA_IN:
      active_ = true;
      NoteBodyBytes(bytes);
      break;
    default:
      break;
  }
}

curl_socket_t Transfer::OnOpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
  auto* transfer = static_cast<Transfer*>(self);
  const bool refused_before = transfer->resend_guard_.refused();
  if (!transfer->resend_guard_.AllowsNewConnection()) {
    // What the library had reported when it first wanted to send again; its
    // own failure to connect follows.
    if (!refused_before) transfer->error_before_resend_ = transfer->error_buffer_[0] != '\0';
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
  return static_cast<curl_socket_t>(opened.socket);
}

int Transfer::OnProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t,
                         curl_off_t uploaded) {
  auto* transfer = static_cast<Transfer*>(self);
  return transfer->Guarded(1, [&] {
    return !transfer->out_of_memory_ && transfer->Progress(downloaded, uploaded) ? 0 : 1;
  });
}

void Transfer::ReachedTarget() {
  if (!timeline_.target_reached) timeline_.target_reached = SteadyClock::now();
}

// The debug stream shows the bytes read after the header before they are
// cut to the body's length: what lies beyond it was sent unasked, and the
// library drops that connection.
void Transfer::NoteBodyBytes(std::string_view bytes) {
  long long length = reader_.content_length();
  if (!reader_.final_header_seen() || length < 0) return;
  long long before = body_bytes_seen_;
  body_bytes_seen_ += static_cast<long long>(bytes.size());
  if (body_bytes_seen_ <= length) return;
  std::size_t start = before >= length ? 0 : static_cast<std::size_t>(length - before);
  stray_bytes_.append(bytes.substr(start));
}

size_t Transfer::Follow(ResponseReader::Step step, size_t size) {
  if (step == ResponseReader::Step::kGoOn) return size;
  if (step == ResponseReader::Step::kFail) failure_ = reader_.failure();
  return 0;
}

// False ends the transfer: a time limit has passed.
bool Transfer::Progress(curl_off_t downloaded, curl_off_t uploaded) {
  TimePoint now = SteadyClock::now();
  if (active_ || downloaded != downloaded_ || uploaded != uploaded_) {
    downloaded_ = downloaded;
    uploaded_ = uploaded;
    active_ = false;
    timeline_.last_activity = now;
  }
  ObserveConnection(now);
  timeline_.final_header = reader_.final_header_seen();
  timeline_.redirect_body = reader_.reading_redirect_body();
  LimitCheck check = CheckTimeLimits(timeline_, now);
  if (check.verdict == LimitVerdict::kFail) failure_ = LimitFailure(check);
  return check.verdict == LimitVerdict::kGoOn;
}

std::string Transfer::LimitFailure(const LimitCheck& check) const {
  const std::optional<Proxy>& proxy = route_.proxy();
  if (check.proxy_cause && proxy) return ProxyFailure(*proxy, check.cause);
  return std::string(check.cause);
}

// What the library does not tell while it connects: whether the TCP
// connection stands, apart from the TLS handshake that its connect time
// includes.
void Transfer::ObserveConnection(TimePoint now) {
  if (timeline_.request_written) return;
  if (!timeline_.connected) {
    if (!FirstHopConnected(opened_sockets_, &IsConnected)) return;
    timeline_.connected = now;
    if (!timeline_.through_proxy_handshake) timeline_.target_reached = now;
  }
  if (timeline_.needs_tls && !timeline_.tls_done && route_.hop() == Hop::kDirect) {
    // Through a proxy the library's TLS time may be the proxy's own; there
    // the request going out tells that the handshake is done.
    curl_off_t tls_done_after = 0;
    timeline_.tls_done =
        curl_easy_getinfo(curl_, CURLINFO_APPCONNECT_TIME_T, &tls_done_after) == CURLE_OK &&
        tls_done_after != 0;
  }
}

void Transfer::EndConnectionUnlessKept() {
  if (KeepsConnection(route_.hop(), reader_.final_header_seen(), keep_alive_.said())) return;
  // The library's last connection, where it kept it in the pool.
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(curl_, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK) return;
  if (socket != CURL_SOCKET_BAD) watch_.End(PlatformSocket(socket));
}

ExchangeResult Transfer::Outcome(CURLcode code) {
  if (!stray_bytes_.empty()) watch_.AddStray(std::move(stray_bytes_));
  // Once the final header is in, what becomes of the body does not change
  // the result: reading stopped on purpose, or the body broke off. The
  // library ends a 101 answer as an empty reply, but it is a final answer.
  // A redirect whose body did not come in time is no answer: its Location
  // would be followed with the limit run out.
  if (!failure_.empty() && reader_.reading_redirect_body()) {
    return ExchangeResult::Failed(failure_);
  }
  if (reader_.final_header_seen() || (reader_.status_line_seen() && reader_.status() == 101)) {
    return ExchangeResult::Answered({reader_.status(), reader_.location()});
  }
  // The library's limits on an answer's header fail with the same code as
  // its lack of memory (see FailureCause); only the latter ends the run so.
  if (out_of_memory_ || (code == CURLE_OUT_OF_MEMORY && LibraryLackedMemory())) {
    throw std::bad_alloc();
  }
  if (!failure_.empty()) return ExchangeResult::Failed(failure_);
  // The library's backstop on its connect phase ran out before the tool's
  // own limit was seen to pass: the step it was in gives the cause.
  if (code == CURLE_OPERATION_TIMEDOUT && !timeline_.request_written) {
    return ExchangeResult::Failed(LimitFailure(ConnectStepCause(timeline_)));
  }

  FailureContext context;
  context.code = code;
  curl_easy_getinfo(curl_, CURLINFO_OS_ERRNO, &context.os_error);
  if (code == CURLE_COULDNT_CONNECT && context.os_error == 0) context.os_error = open_error_;
  context.host = request_.url->hostname();
  context.port = request_.url->port();
  if (const std::optional<Proxy>& proxy = route_.proxy()) {
    context.proxy = &*proxy;
    curl_easy_getinfo(curl_, CURLINFO_HTTP_CONNECTCODE, &context.proxy_status);
    curl_off_t connected_after = 0;
    if (curl_easy_getinfo(curl_, CURLINFO_CONNECT_TIME_T, &connected_after) == CURLE_OK) {
      context.connected_to_proxy = connected_after > 0;
    }
  }
  context.library = library_;
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &context.response_code);
  context.request_written = timeline_.request_written.has_value();
  context.status_line_seen = reader_.status_line_seen();
  curl_easy_getinfo(curl_, CURLINFO_HEADER_SIZE, &context.header_bytes);
  context.refused_resend = resend_guard_.refused();
  context.sent_over_http2 = sent_over_http2_;
  context.error_before_resend = error_before_resend_;
  context.library_message = error_buffer_[0] != '\0' ? error_buffer_ : curl_easy_strerror(code);
  context.unknown_issuer = FindUnknownIssuer(curl_, code, context.library_message);
  std::string trusted;
  if (context.unknown_issuer != UnknownIssuer::kNone) trusted = TrustedCertificates();
  context.trusted = trusted;
  return ExchangeResult::Failed(FailureCause(context));
}

}  // namespace anmelden
