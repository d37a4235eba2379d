#include "registration/url.h"

#include <cctype>
#include <memory>
#include <string>
#include <utility>

#include <curl/curl.h>
#include <idn2.h>

namespace anmelden {
namespace {

struct UrlHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};

std::string ReasonText(CURLUcode code) {
  std::string reason = curl_url_strerror(code);
  if (!reason.empty()) {
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return reason;
}

// The part's text, or empty when the URL has none.
bool GetPart(CURLU* handle, CURLUPart part, unsigned flags, std::string& out) {
  char* raw = nullptr;
  CURLUcode code = curl_url_get(handle, part, &raw, flags);
  std::unique_ptr<char, CurlStringDeleter> text(raw);
  out.clear();
  if (code != CURLUE_OK || raw == nullptr) return false;
  out = raw;
  return true;
}

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The library's own conversion depends on the process locale, so names
// outside ASCII are converted here from their UTF-8 form.
std::string AsciiHost(const std::string& host) {
  if (IsAscii(host)) return host;
  char* converted = nullptr;
  if (idn2_to_ascii_8z(host.c_str(), &converted, IDN2_NONTRANSITIONAL) != IDN2_OK) return host;
  std::string ascii = converted;
  idn2_free(converted);
  return ascii;
}

// The host part of an absolute URL's text: after "//" and any user
// information, before the port, path, query or fragment.
std::string WrittenHost(std::string_view text) {
  std::size_t start = text.find("//");
  if (start == std::string_view::npos) return {};
  start += 2;
  std::size_t end = text.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = text.size();
  std::string_view authority = text.substr(start, end - start);
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (authority.starts_with('[')) {
    std::size_t close = authority.find(']');
    return std::string(
        authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1));
  }
  return std::string(authority.substr(0, authority.find(':')));
}

}  // namespace

Url Url::Parse(std::string_view text, std::string& error) {
  UrlHandle handle(curl_url());
  Url url;
  if (!handle) {
    error = "out of memory";
    return url;
  }
  std::string copy(text);
  // Unknown schemes parse, so that sending them fails with a clear cause;
  // the path goes out exactly as written.
  CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(),
                                CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS);
  if (code != CURLUE_OK) {
    error = ReasonText(code);
    return url;
  }
  return FromHandle(handle.get(), std::string(text));
}

Url Url::Resolve(std::string_view reference, std::string& error) const {
  UrlHandle handle(curl_url());
  Url url;
  if (!handle) {
    error = "out of memory";
    return url;
  }
  CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, text_.c_str(),
                                CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS);
  if (code == CURLUE_OK) {
    std::string copy(reference);
    code = curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME);
  }
  if (code != CURLUE_OK) {
    error = ReasonText(code);
    return url;
  }
  std::string resolved;
  GetPart(handle.get(), CURLUPART_URL, 0, resolved);
  return FromHandle(handle.get(), std::move(resolved));
}

Url Url::FromHandle(CURLU* handle, std::string text) {
  Url url;
  url.text_ = std::move(text);
  GetPart(handle, CURLUPART_SCHEME, 0, url.scheme_);
  for (char& c : url.scheme_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string host;
  GetPart(handle, CURLUPART_HOST, 0, host);
  bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  url.hostname_ = bracketed ? host.substr(1, host.size() - 2) : AsciiHost(host);
  std::string port;
  GetPart(handle, CURLUPART_PORT, 0, port);
  std::string effective_port;
  GetPart(handle, CURLUPART_PORT, CURLU_DEFAULT_PORT, effective_port);
  url.port_ = effective_port.empty() ? 0 : std::stoi(effective_port);
  url.host_field_ = bracketed ? host : url.hostname_;
  url.written_host_ = WrittenHost(url.text_);
  if (url.written_host_.empty()) url.written_host_ = host;
  if (!port.empty()) url.host_field_ += ":" + port;
  GetPart(handle, CURLUPART_PATH, 0, url.target_);
  if (url.target_.empty()) url.target_.push_back('/');
  std::string query;
  if (GetPart(handle, CURLUPART_QUERY, 0, query)) url.target_ += "?" + query;
  bool has_user = GetPart(handle, CURLUPART_USER, CURLU_URLDECODE, url.user_);
  bool has_password = GetPart(handle, CURLUPART_PASSWORD, CURLU_URLDECODE, url.password_);
  url.has_user_info_ = has_user || has_password;

  // The forms without user information are built from the parts, so that
  // the library never sees credentials in a URL and adds none of its own.
  std::string authority = url.scheme_ + "://" + url.host_field_;
  url.for_library_ = authority + url.target_;
  std::string fragment;
  url.without_user_info_ = url.for_library_;
  if (GetPart(handle, CURLUPART_FRAGMENT, 0, fragment)) url.without_user_info_ += "#" + fragment;
  return url;
}

}  // namespace anmelden
