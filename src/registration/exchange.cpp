#include "registration/exchange.h"

#include <charconv>
#include <chrono>
#include <iterator>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "registration/answer.h"
#include "registration/base64.h"
#include "registration/failure_cause.h"
#include "registration/quote.h"
#include "registration/time_limits.h"
#include "registration/transport.h"

namespace anmelden {
namespace {

constexpr std::string_view kContentLengthPrefix = "Content-Length: ";

// The cause when the handle refuses a request's options.
std::string SetupFailure(CURLcode code) {
  return std::string("setting up the request: ") + curl_easy_strerror(code);
}

}  // namespace

// The state of one request while the library runs it, and the library's
// callbacks into it.
class HttpClient::Transfer {
 public:
  enum class Hop { kDirect, kHttpProxy, kTunnel, kSocks };

  Transfer(CURL* curl, const HttpRequest& request, Hop hop, bool proxy_tls, ConnectionWatch& watch)
      : curl_(curl), post_(request.post), hop_(hop), watch_(watch) {
    timeline_.started = timeline_.last_activity = SteadyClock::now();
    timeline_.needs_tls = request.url->scheme() == "https";
    timeline_.through_proxy_handshake = hop == Hop::kTunnel || hop == Hop::kSocks;
    // Only a socket without TLS anywhere on it, to the target or to an
    // https proxy, shows stray answer bytes as they are.
    plain_socket_ = !timeline_.needs_tls && !proxy_tls;
  }

  AnswerReader& reader() { return reader_; }
  const std::string& failure() const { return failure_; }
  bool refused_resend() const { return refused_resend_; }
  bool request_written() const { return timeline_.request_written.has_value(); }

  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    transfer->active_ = true;
    return transfer->Follow(transfer->reader_.OnHeaderLine(std::string_view(data, size * count)),
                            size * count);
  }

  static size_t OnBody(char*, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    transfer->active_ = true;
    return transfer->Follow(transfer->reader_.OnBody(size * count), size * count);
  }

  static int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    std::string_view bytes(data, size);
    switch (type) {
      case CURLINFO_HEADER_OUT:
        transfer->active_ = true;
        if (bytes.starts_with("CONNECT ")) {
          transfer->tunnel_requested_ = true;
        } else if (!transfer->timeline_.request_written) {
          transfer->timeline_.request_written = SteadyClock::now();
          transfer->ReachedTarget();
        }
        break;
      case CURLINFO_HEADER_IN:
        transfer->active_ = true;
        // The empty line that ends the proxy's answer to CONNECT: the tunnel
        // stands (the library fails the transfer where it was refused).
        if (transfer->tunnel_requested_ && !transfer->timeline_.request_written &&
            (bytes == "\r\n" || bytes == "\n")) {
          transfer->ReachedTarget();
        }
        break;
      case CURLINFO_SSL_DATA_OUT:
        // Through SOCKS5 the first TLS record to the target follows the
        // proxy's handshake.
        if (transfer->hop_ == Hop::kSocks) transfer->ReachedTarget();
        break;
      case CURLINFO_DATA_IN:
        transfer->active_ = true;
        transfer->NoteBodyBytes(bytes);
        break;
      default:
        break;
    }
    return 0;
  }

  // Bytes that came after the end of the answer, for the diagnostic line.
  std::string& stray_bytes() { return stray_bytes_; }

  static curl_socket_t OnOpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
    auto* transfer = static_cast<Transfer*>(self);
    // The library opens a new connection in the middle of a transfer only to
    // send the request again after the old one died. A POST already written
    // may have been registered: it is never sent twice.
    if (transfer->post_ && transfer->timeline_.request_written) {
      transfer->refused_resend_ = true;
      return CURL_SOCKET_BAD;
    }
    int socket = OpenSocket(address->family, address->socktype, address->protocol);
    if (socket < 0) return CURL_SOCKET_BAD;
    transfer->watch_.Opened(socket, transfer->plain_socket_);
    transfer->opened_sockets_.push_back(socket);
    return socket;
  }

  static int OnProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t,
                        curl_off_t uploaded) {
    return static_cast<Transfer*>(self)->Progress(downloaded, uploaded) ? 0 : 1;
  }

 private:
  void ReachedTarget() {
    if (!timeline_.target_reached) timeline_.target_reached = SteadyClock::now();
  }

  // The debug stream shows the bytes read after the header before they are
  // cut to the body's length: what lies beyond it was sent unasked, and the
  // library drops that connection.
  void NoteBodyBytes(std::string_view bytes) {
    long long length = reader_.content_length();
    if (!reader_.final_header_seen() || length < 0) return;
    long long before = body_bytes_seen_;
    body_bytes_seen_ += static_cast<long long>(bytes.size());
    if (body_bytes_seen_ <= length) return;
    std::size_t start = before >= length ? 0 : static_cast<std::size_t>(length - before);
    stray_bytes_.append(bytes.substr(start));
  }

  size_t Follow(AnswerReader::Step step, size_t size) {
    if (step == AnswerReader::Step::kGoOn) return size;
    if (step == AnswerReader::Step::kFail) failure_ = reader_.failure();
    return 0;
  }

  // False ends the transfer: a time limit has passed.
  bool Progress(curl_off_t downloaded, curl_off_t uploaded) {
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
    if (check.verdict == LimitVerdict::kFail) failure_ = check.cause;
    return check.verdict == LimitVerdict::kGoOn;
  }

  // What the library does not tell while it connects: whether the TCP
  // connection stands, apart from the TLS handshake that its connect time
  // includes.
  void ObserveConnection(TimePoint now) {
    if (timeline_.request_written) return;
    if (!timeline_.connected) {
      // A reused connection stood before the transfer began.
      bool connected = opened_sockets_.empty();
      for (int socket : opened_sockets_) connected = connected || IsConnected(socket);
      if (!connected) return;
      timeline_.connected = now;
      if (!timeline_.through_proxy_handshake) timeline_.target_reached = now;
    }
    if (timeline_.needs_tls && !timeline_.tls_done) {
      curl_off_t tls_done_after = 0;
      curl_easy_getinfo(curl_, CURLINFO_APPCONNECT_TIME_T, &tls_done_after);
      // Through a proxy the library's TLS time may be the proxy's own.
      timeline_.tls_done = tls_done_after != 0 && hop_ == Hop::kDirect;
    }
  }

  CURL* curl_;
  bool post_;
  Hop hop_;
  bool plain_socket_ = false;
  ConnectionWatch& watch_;
  AnswerReader reader_;
  RequestTimeline timeline_;
  // Callbacks only mark that something moved; the progress check, which
  // the library calls at least once a second, takes the time.
  bool active_ = false;
  curl_off_t downloaded_ = 0;
  curl_off_t uploaded_ = 0;
  bool tunnel_requested_ = false;
  std::vector<int> opened_sockets_;
  bool refused_resend_ = false;
  long long body_bytes_seen_ = 0;
  std::string stray_bytes_;
  std::string failure_;
};

namespace {

int OnCloseSocket(void* watch, curl_socket_t socket) {
  static_cast<ConnectionWatch*>(watch)->Closed(socket);
  CloseSocket(socket);
  return 0;
}

}  // namespace

bool HttpClient::Start(std::string& cause) {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    cause = "the HTTP library could not be initialised";
    return false;
  }
  curl_.reset(curl_easy_init());
  if (!curl_) {
    cause = "the HTTP library could not be initialised";
    return false;
  }
  error_buffer_.assign(CURL_ERROR_SIZE, '\0');
  CURL* curl = curl_.get();
  OptionSetter set(curl, ApplyTransportDefaults(curl));
  set(CURLOPT_ERRORBUFFER, error_buffer_.data());
  set(CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  set(CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  // The debug stream is the one place that tells when the request went out.
  set(CURLOPT_VERBOSE, 1L);
  set(CURLOPT_DEBUGFUNCTION, &Transfer::OnDebug);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
  set(CURLOPT_OPENSOCKETFUNCTION, &Transfer::OnOpenSocket);
  set(CURLOPT_CLOSESOCKETFUNCTION, &OnCloseSocket);
  set(CURLOPT_CLOSESOCKETDATA, static_cast<void*>(&watch_));
  // An empty list of exemptions keeps the library from reading NO_PROXY.
  set(CURLOPT_NOPROXY, "");
  if (set.code() != CURLE_OK) {
    cause = std::string("setting up the HTTP client: ") + curl_easy_strerror(set.code());
    curl_.reset();
    return false;
  }
  return true;
}

bool HttpClient::Send(const HttpRequest& request, HttpAnswer& answer, std::string& cause) {
  const Url& url = *request.url;
  if (url.scheme() != "http" && url.scheme() != "https") {
    cause = "unsupported protocol scheme " + Quote(url.scheme());
    return false;
  }
  if (!curl_ && !Start(cause)) return false;
  if (!route_.Serves(request) && !PlanRoute(request, cause)) return false;
  if (!ApplyBody(request, cause)) return false;

  Transfer::Hop hop = Transfer::Hop::kDirect;
  bool proxy_tls = route_.proxy && route_.proxy->kind == ProxyKind::kHttps;
  if (route_.proxy) {
    hop = route_.proxy->kind == ProxyKind::kSocks5 ? Transfer::Hop::kSocks
          : request.url->scheme() == "https"       ? Transfer::Hop::kTunnel
                                                   : Transfer::Hop::kHttpProxy;
  }
  Transfer transfer(curl_.get(), request, hop, proxy_tls, watch_);
  return Perform(transfer, request, answer, cause);
}

bool HttpClient::PlanRoute(const HttpRequest& request, std::string& cause) {
  const Url& url = *request.url;
  if (!proxy_environment_) proxy_environment_ = ProxyEnvironment::FromProcess();
  ProxyChoice choice =
      ChooseProxy(*proxy_environment_, url.scheme(), url.written_host(), url.port());
  if (!choice.failure.empty()) {
    cause = std::move(choice.failure);
    return false;
  }
  Route& route = route_;
  route.applied = false;
  route.url = url.text();
  route.authorization = request.authorization;
  route.referer = request.referer;
  route.post = request.post;
  route.proxy = std::move(choice.proxy);
  const Proxy* proxy = route.proxy ? &*route.proxy : nullptr;
  bool socks = proxy != nullptr && proxy->kind == ProxyKind::kSocks5;
  bool through_http_proxy = proxy != nullptr && !socks;
  bool tunnel = through_http_proxy && url.scheme() == "https";
  std::string proxy_authorization;
  if (through_http_proxy && proxy->has_user_info) {
    proxy_authorization = BasicCredentials(proxy->user, proxy->password);
  }
  // An HTTP proxy gets the absolute URL in the request line, and its
  // credentials with the request itself; a tunnel gets them with CONNECT.
  route.target = through_http_proxy && !tunnel
                     ? url.scheme() + "://" + url.host_field() + url.target()
                     : url.target();
  route.headers.Assign(RequestFields(request, tunnel ? std::string_view() : proxy_authorization));
  route.content_length_field = route.headers.Find(kContentLengthPrefix);
  route.tunnel_headers.Assign(tunnel ? TunnelFields(proxy_authorization)
                                     : std::vector<std::string>());

  CURL* curl = curl_.get();
  OptionSetter set(curl);
  // Plain http stays HTTP/1.1; https offers h2 first.
  set(CURLOPT_HTTP_VERSION,
      static_cast<long>(url.scheme() == "https" ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1));
  set(CURLOPT_URL, url.for_library().c_str());
  set(CURLOPT_REQUEST_TARGET, route.target.c_str());
  set(CURLOPT_HTTPHEADER, route.headers.get());
  // The proxy is always named explicitly, so the library reads no proxy
  // variables of its own.
  set(CURLOPT_PROXY, proxy != nullptr ? proxy->for_library.c_str() : "");
  set(CURLOPT_HTTPPROXYTUNNEL, tunnel ? 1L : 0L);
  set(CURLOPT_PROXYHEADER, route.tunnel_headers.get());
  set(CURLOPT_HEADEROPT, tunnel ? long{CURLHEADER_SEPARATE} : long{CURLHEADER_UNIFIED});
  set(CURLOPT_PROXYUSERNAME, socks && proxy->has_user_info ? proxy->user.c_str() : nullptr);
  set(CURLOPT_PROXYPASSWORD, socks && proxy->has_user_info ? proxy->password.c_str() : nullptr);
  if (set.code() != CURLE_OK) {
    cause = SetupFailure(set.code());
    return false;
  }
  route.applied = true;
  return true;
}

// What changes from one request of a route to the next: the body and its length.
bool HttpClient::ApplyBody(const HttpRequest& request, std::string& cause) {
  CURL* curl = curl_.get();
  OptionSetter set(curl);
  if (request.post) {
    if (route_.content_length_field != std::string::npos) {
      char field[64];
      std::size_t prefix = kContentLengthPrefix.copy(field, kContentLengthPrefix.size());
      // The buffer holds any size_t.
      char* end = std::to_chars(field + prefix, std::end(field), request.body.size()).ptr;
      route_.headers.Replace(route_.content_length_field,
                             std::string_view(field, static_cast<std::size_t>(end - field)));
    }
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    set(CURLOPT_POSTFIELDS, request.body.data());
  } else {
    set(CURLOPT_HTTPGET, 1L);
  }
  if (set.code() != CURLE_OK) {
    route_.applied = false;
    cause = SetupFailure(set.code());
    return false;
  }
  return true;
}

bool HttpClient::Perform(Transfer& transfer, const HttpRequest& request, HttpAnswer& answer,
                         std::string& cause) {
  const Url& url = *request.url;
  const Route& route = route_;
  CURL* curl = curl_.get();
  error_buffer_[0] = '\0';
  OptionSetter set(curl);
  void* context = &transfer;
  set(CURLOPT_HEADERDATA, context);
  set(CURLOPT_WRITEDATA, context);
  set(CURLOPT_DEBUGDATA, context);
  set(CURLOPT_XFERINFODATA, context);
  set(CURLOPT_OPENSOCKETDATA, context);
  if (set.code() != CURLE_OK) {
    cause = SetupFailure(set.code());
    return false;
  }

  CURLcode code = curl_easy_perform(curl);

  const AnswerReader& reader = transfer.reader();
  // Once the final header is in, what becomes of the body does not change
  // the result: reading stopped on purpose, or the body broke off. The
  // library ends a 101 answer as an empty reply, but it is a final answer.
  if (!transfer.stray_bytes().empty()) watch_.AddStray(std::move(transfer.stray_bytes()));
  if (reader.final_header_seen() || (reader.status_line_seen() && reader.status() == 101)) {
    answer.status = reader.status();
    answer.location = reader.location();
    return true;
  }
  if (!transfer.failure().empty()) {
    cause = transfer.failure();
    return false;
  }
  FailureContext failure;
  failure.code = code;
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &failure.os_error);
  failure.host = url.hostname();
  failure.port = url.port();
  if (route.proxy) {
    failure.proxy = &*route.proxy;
    curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &failure.proxy_status);
    curl_off_t connected_after = 0;
    if (curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected_after) == CURLE_OK) {
      failure.connected_to_proxy = connected_after > 0;
    }
  }
  failure.request_written = transfer.request_written();
  failure.status_line_seen = reader.status_line_seen();
  failure.refused_resend = transfer.refused_resend();
  failure.library_message =
      error_buffer_[0] != '\0' ? error_buffer_.data() : curl_easy_strerror(code);
  cause = FailureCause(failure);
  return false;
}

}  // namespace anmelden
