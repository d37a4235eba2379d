#include "registration/exchange.h"

#include <curl/curl.h>

#include <cctype>
#include <charconv>
#include <cstring>

#include "platform/platform.h"
#include "registration/quote.h"
#include "registration/redirect.h"

#ifndef ANMELDEN_VERSION
#define ANMELDEN_VERSION "0"
#endif

namespace anmelden {
namespace {

// A redirect answer's body is read up to this many bytes before the next
// request goes out; a longer one is closed unread.
constexpr long long kRedirectBodyLimit = 2048;
// A final answer's body this small is read and dropped, so that its
// connection can carry the next registration; a longer one closes it.
constexpr long long kDiscardLimit = 16 * 1024;

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The value of header line `line` if it is the field `name`.
bool FieldValue(std::string_view line, std::string_view name, std::string_view& value) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  if (!StartsWithIgnoringCase(line, name)) return false;
  value = TrimBlanks(line.substr(name.size() + 1));
  return true;
}

// The status of a status line "HTTP/1.1 200 OK" or "HTTP/2 200": the three
// characters after the first blank, as a number from 0 to 999.
bool ParseStatusLine(std::string_view line, int& status) {
  std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos || line.size() < blank + 4) return false;
  std::string_view code = line.substr(blank + 1, 3);
  status = 0;
  for (char c : code) {
    if (c < '0' || c > '9') return false;
    status = status * 10 + (c - '0');
  }
  return line.size() == blank + 4 || line[blank + 4] == ' ';
}

}  // namespace

struct HttpClient::Handle {
  std::unique_ptr<CURL, CurlDeleter> curl;
};

// The state of one request while the library runs it.
class HttpClient::Transfer {
 public:
  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->Header(std::string_view(data, size * count));
  }
  static size_t OnBody(char*, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->Body(size * count);
  }

  bool header_complete() const { return header_complete_; }
  int status() const { return status_; }
  std::string& location() { return location_; }

 private:
  size_t Header(std::string_view line) {
    const size_t consumed = line.size();
    if (line.ends_with("\r\n")) {
      line.remove_suffix(2);
    } else if (line.ends_with("\n")) {
      line.remove_suffix(1);
    }
    if (line.starts_with("HTTP/")) {
      // A new answer begins: an interim one ends with its own empty line.
      if (!ParseStatusLine(line, status_)) return 0;
      location_.clear();
      has_location_ = false;
      content_length_ = -1;
      chunked_ = false;
      return consumed;
    }
    if (line.empty()) return EndOfHeader() ? consumed : 0;
    std::string_view value;
    if (!has_location_ && FieldValue(line, "Location", value)) {
      location_.assign(value);
      has_location_ = true;
    } else if (FieldValue(line, "Content-Length", value)) {
      long long length = -1;
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
      content_length_ = (error == std::errc() && end == value.data() + value.size()) ? length : -1;
    } else if (FieldValue(line, "Transfer-Encoding", value)) {
      chunked_ = true;
    }
    return consumed;
  }

  // Decides how much of the body to read; false stops the transfer here.
  bool EndOfHeader() {
    if (status_ >= 100 && status_ <= 199 && status_ != 101) return true;
    header_complete_ = true;
    if (status_ == 204 || status_ == 304) return true;
    bool redirect = RedirectFor(status_) != Redirect::kNone && !location_.empty();
    if (redirect) {
      if (content_length_ > kRedirectBodyLimit) return false;
      body_limit_ = kRedirectBodyLimit;
      return true;
    }
    if (content_length_ >= 0 && content_length_ <= kDiscardLimit) {
      body_limit_ = content_length_;
      return true;
    }
    if (chunked_) {
      body_limit_ = kDiscardLimit;
      return true;
    }
    return false;
  }

  size_t Body(size_t size) {
    body_read_ += static_cast<long long>(size);
    return body_read_ > body_limit_ ? 0 : size;
  }

  int status_ = 0;
  std::string location_;
  bool has_location_ = false;
  long long content_length_ = -1;
  bool chunked_ = false;
  bool header_complete_ = false;
  long long body_limit_ = 0;
  long long body_read_ = 0;
};

namespace {

std::string CauseOf(CURLcode code, CURL* curl, const Url& url, const char* error_buffer) {
  long os_error = 0;
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_error);
  std::string where = url.hostname() + " port " + std::to_string(url.port());
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "lookup " + url.hostname() + ": no such host";
    case CURLE_COULDNT_CONNECT:
      if (os_error != 0)
        return "connect to " + where + ": " + ErrorText(static_cast<int>(os_error));
      return "connect to " + where + ": could not connect";
    case CURLE_GOT_NOTHING:
      return "the server closed the connection before answering";
    case CURLE_SEND_ERROR:
      if (os_error != 0) return "sending the request: " + ErrorText(static_cast<int>(os_error));
      break;
    case CURLE_RECV_ERROR:
      if (os_error != 0) return "reading the answer: " + ErrorText(static_cast<int>(os_error));
      break;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return std::string("malformed HTTP answer: ") +
             (error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code));
    default:
      break;
  }
  std::string cause = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
  if (!cause.empty())
    cause[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(cause[0])));
  return cause;
}

}  // namespace

HttpClient::HttpClient()
    : handle_(std::make_unique<Handle>()),
      user_agent_field_("User-Agent: anmelden/" ANMELDEN_VERSION),
      error_buffer_(CURL_ERROR_SIZE, '\0') {}

HttpClient::~HttpClient() = default;

bool HttpClient::Send(const HttpRequest& request, HttpAnswer& answer, std::string& cause) {
  const Url& url = *request.url;
  if (url.scheme() != "http" && url.scheme() != "https") {
    cause = "unsupported protocol scheme " + Quote(url.scheme());
    return false;
  }
  if (!handle_->curl) {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      cause = "the HTTP library could not be initialised";
      return false;
    }
    handle_->curl.reset(curl_easy_init());
    if (!handle_->curl) {
      cause = "the HTTP library could not be initialised";
      return false;
    }
  }
  CURL* curl = handle_->curl.get();

  // The whole header, in the order the service gets it. Entries without a
  // value keep the library from adding fields of its own.
  std::string host_field = "Host: " + url.host_field();
  std::string length_field = "Content-Length: " + std::to_string(request.body.size());
  std::string authorization_field = "Authorization: " + std::string(request.authorization);
  std::string referer_field = "Referer: " + std::string(request.referer);
  const char* fields[] = {
      host_field.c_str(),
      user_agent_field_.c_str(),
      request.post ? length_field.c_str() : nullptr,
      request.authorization.empty() ? nullptr : authorization_field.c_str(),
      "Content-Type: application/x-www-form-urlencoded",
      request.referer.empty() ? nullptr : referer_field.c_str(),
      "Accept-Encoding: gzip",
      "Accept:",
      "Expect:",
  };
  HeaderList headers;
  for (const char* field : fields) {
    if (field == nullptr) continue;
    curl_slist* extended = curl_slist_append(headers.get(), field);
    if (extended == nullptr) {
      cause = "out of memory";
      return false;
    }
    (void)headers.release();
    headers.reset(extended);
  }

  Transfer transfer;
  error_buffer_[0] = '\0';
  CURLcode code = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(curl, option, value);
  };
  set(CURLOPT_ERRORBUFFER, error_buffer_.data());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_PROXY, "");
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_URL, url.for_library().c_str());
  set(CURLOPT_REQUEST_TARGET, url.target().c_str());
  set(CURLOPT_HTTPHEADER, headers.get());
  if (request.post) {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    set(CURLOPT_POSTFIELDS, request.body.data());
  } else {
    set(CURLOPT_HTTPGET, 1L);
  }
  set(CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  set(CURLOPT_HEADERDATA, &transfer);
  set(CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  set(CURLOPT_WRITEDATA, &transfer);
  if (code != CURLE_OK) {
    cause = std::string("setting up the request: ") + curl_easy_strerror(code);
    return false;
  }

  code = curl_easy_perform(curl);
  // The header list lives only for this request.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  // Once the final answer's header is in, what becomes of its body does not
  // change the result: reading stopped on purpose, or the body broke off.
  if (transfer.header_complete()) {
    answer.status = transfer.status();
    answer.location = std::move(transfer.location());
    return true;
  }
  cause = code == CURLE_OK ? "no answer" : CauseOf(code, curl, url, error_buffer_.data());
  return false;
}

}  // namespace anmelden
