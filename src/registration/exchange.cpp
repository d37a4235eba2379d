#include "registration/exchange.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <iterator>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "registration/answer.h"
#include "registration/base64.h"
#include "registration/quote.h"
#include "registration/transport.h"

namespace anmelden {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kContentLengthPrefix = "Content-Length: ";

// The cause when the handle refuses a request's options.
std::string SetupFailure(CURLcode code) {
  return std::string("setting up the request: ") + curl_easy_strerror(code);
}

// The library's message as a cause: its first letter in lower case, unless
// it starts an abbreviation ("SSL certificate problem").
std::string LibraryMessage(CURLcode code, const char* error_buffer) {
  std::string message = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
  if (message.size() > 1 && std::islower(static_cast<unsigned char>(message[1]))) {
    message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
  }
  return message;
}

std::string ProxyCause(CURLcode code, CURL* curl, const Proxy& proxy, const char* error_buffer) {
  long os_error = 0;
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_error);
  std::string cause = "proxy " + Quote(proxy.display) + ": ";
  if (code == CURLE_COULDNT_CONNECT && os_error != 0) {
    return cause + "connect: " + ErrorText(static_cast<int>(os_error));
  }
  if (code == CURLE_COULDNT_RESOLVE_PROXY) return cause + "lookup " + proxy.host + ": no such host";
  return cause + LibraryMessage(code, error_buffer);
}

std::string CauseOf(CURLcode code, CURL* curl, const Url& url, const std::optional<Proxy>& proxy,
                    const char* error_buffer) {
  long os_error = 0;
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_error);
  std::string where = url.hostname() + " port " + std::to_string(url.port());
  if (proxy) {
    // Whether a failure lies with the proxy or beyond it: the library
    // reports the proxy's own failures with these codes.
    long proxy_status = 0;
    curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &proxy_status);
    bool connected_to_proxy = false;
    curl_off_t connected_after = 0;
    if (curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected_after) == CURLE_OK) {
      connected_to_proxy = connected_after > 0;
    }
    if (code == CURLE_PROXY || code == CURLE_COULDNT_RESOLVE_PROXY ||
        (code == CURLE_COULDNT_CONNECT && !connected_to_proxy) ||
        (proxy_status != 0 && proxy_status / 100 != 2)) {
      return ProxyCause(code, curl, *proxy, error_buffer);
    }
  }
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "lookup " + url.hostname() + ": no such host";
    case CURLE_COULDNT_CONNECT:
      if (os_error != 0)
        return "connect to " + where + ": " + ErrorText(static_cast<int>(os_error));
      break;
    case CURLE_GOT_NOTHING:
      return "the server closed the connection before answering";
    case CURLE_SEND_ERROR:
      if (os_error != 0) return "sending the request: " + ErrorText(static_cast<int>(os_error));
      break;
    case CURLE_RECV_ERROR:
      if (os_error != 0) return "reading the answer: " + ErrorText(static_cast<int>(os_error));
      break;
    case CURLE_UNSUPPORTED_PROTOCOL:
      // The library refuses these before any callback sees the status line.
      if (std::string_view(error_buffer).starts_with("Unsupported response code")) {
        return "malformed HTTP answer: a status code below 100, which the HTTP library refuses";
      }
      [[fallthrough]];
    case CURLE_WEIRD_SERVER_REPLY:
      return "malformed HTTP answer: " + LibraryMessage(code, error_buffer);
    default:
      break;
  }
  return LibraryMessage(code, error_buffer);
}

}  // namespace

// The state of one request while the library runs it, and the library's
// callbacks into it.
class HttpClient::Transfer {
 public:
  Transfer(CURL* curl, const HttpRequest& request, ConnectionWatch& watch)
      : curl_(curl),
        post_(request.post),
        https_(request.url->scheme() == "https"),
        watch_(watch),
        start_(Clock::now()),
        last_activity_(start_) {}

  AnswerReader& reader() { return reader_; }
  const std::string& failure() const { return failure_; }
  bool refused_resend() const { return refused_resend_; }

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
    if (type == CURLINFO_HEADER_OUT) {
      transfer->request_written_ = true;
      transfer->active_ = true;
    } else if (type == CURLINFO_HEADER_IN) {
      transfer->active_ = true;
    } else if (type == CURLINFO_DATA_IN) {
      transfer->active_ = true;
      transfer->NoteBodyBytes(std::string_view(data, size));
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
    if (transfer->post_ && transfer->request_written_) {
      transfer->refused_resend_ = true;
      return CURL_SOCKET_BAD;
    }
    int socket = OpenSocket(address->family, address->socktype, address->protocol);
    if (socket < 0) return CURL_SOCKET_BAD;
    transfer->watch_.Opened(socket, !transfer->https_);
    transfer->opened_connection_ = true;
    transfer->opened_sockets_.push_back(socket);
    return socket;
  }

  static int OnProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t,
                        curl_off_t uploaded) {
    return static_cast<Transfer*>(self)->Progress(downloaded, uploaded) ? 0 : 1;
  }

 private:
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
    Clock::time_point now = Clock::now();
    if (active_ || downloaded != downloaded_ || uploaded != uploaded_) {
      downloaded_ = downloaded;
      uploaded_ = uploaded;
      active_ = false;
      last_activity_ = now;
    }
    if (reader_.final_header_seen()) return now - last_activity_ <= kBodyStallLimit;
    if (request_written_) {
      if (now - last_activity_ <= kStallLimit) return true;
      failure_ = "no progress of the answer for 5 minutes";
      return false;
    }
    // The library's connect time includes the TLS handshake, so the two
    // limits are told apart by the sockets themselves.
    if (!tcp_connected_ && opened_connection_) {
      for (int socket : opened_sockets_) {
        if (IsConnected(socket)) {
          tcp_connected_ = true;
          tcp_connected_at_ = now;
        }
      }
    }
    if (!tcp_connected_) {
      if (now - start_ <= kConnectLimit) return true;
      failure_ = "timed out connecting after 30 seconds";
      return false;
    }
    if (!https_) return true;
    curl_off_t tls_done_after = 0;
    curl_easy_getinfo(curl_, CURLINFO_APPCONNECT_TIME_T, &tls_done_after);
    if (tls_done_after != 0 || now - tcp_connected_at_ <= kTlsHandshakeLimit) return true;
    failure_ = "TLS handshake timeout";
    return false;
  }

  CURL* curl_;
  bool post_;
  bool https_;
  ConnectionWatch& watch_;
  AnswerReader reader_;
  Clock::time_point start_;
  // Callbacks only mark that something moved; the progress check, which
  // the library calls at least once a second, takes the time.
  bool active_ = false;
  Clock::time_point last_activity_;
  curl_off_t downloaded_ = 0;
  curl_off_t uploaded_ = 0;
  bool request_written_ = false;
  bool opened_connection_ = false;
  std::vector<int> opened_sockets_;
  bool tcp_connected_ = false;
  Clock::time_point tcp_connected_at_;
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

  Transfer transfer(curl_.get(), request, watch_);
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
  } else if (code == CURLE_OUT_OF_MEMORY && reader.status_line_seen()) {
    // The library's limits on an answer's header show as lack of memory.
    std::string_view message = error_buffer_.data();
    cause = message.starts_with("Too large response headers")
                ? "the answer's header is too large for the HTTP library (" +
                      std::string(message.substr(message.find(':') + 2)) + " bytes)"
                : "a line of the answer's header is too long for the HTTP library (at most " +
                      std::to_string(CURL_MAX_HTTP_HEADER) + " bytes)";
  } else if (code == CURLE_OK || (code == CURLE_GOT_NOTHING && reader.status_line_seen())) {
    cause = "the server closed the connection in the middle of the answer's header";
  } else if (transfer.refused_resend()) {
    cause =
        "the server closed the connection before answering; the request had been sent, so it "
        "is not sent again";
  } else {
    cause = CauseOf(code, curl, url, route.proxy, error_buffer_.data());
  }
  return false;
}

}  // namespace anmelden
