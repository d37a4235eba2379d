#include "net/url.h"

#include <optional>
#include <utility>

#include "ascii.h"
#include "escape.h"
#include "net/host.h"
#include "net/ip_address.h"
#include "platform/platform.h"

namespace anmelden {
namespace {

bool IsAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

bool HasControlCharacter(std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// Blanks and bytes outside ASCII as percent escapes, the rest unchanged.
std::string EncodeBlanksAndNonAscii(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte == ' ' || byte >= 0x80) {
      AppendPercentEscape(byte, out);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// A name outside ASCII in its IDNA ASCII form, converted from UTF-8 here:
// the library's own conversion depends on the process locale.
std::optional<std::string> AsciiName(std::string_view name) {
  bool ascii = true;
  for (char c : name) ascii = ascii && IsAscii(c);
  if (ascii) return std::string(name);
  return AsciiHostName(name);
}

// The text of `parts` as a report shows it. Only in the authority of an
// http or https URL can a password be told apart for sure; other text that
// holds an "@" after a scheme ("mailto:u:p@h", "ftp:///u:p@h") is hidden up
// to that "@", as other readers may find a password there.
std::string Display(const UrlReference& parts) {
  bool web = !parts.scheme || EqualsIgnoringCase(*parts.scheme, "http") ||
             EqualsIgnoringCase(*parts.scheme, "https");
  if (!parts.authority || !web) {
    std::string text = parts.Compose();
    bool hidden = (parts.scheme || parts.authority) && text.find('@') != std::string::npos;
    return hidden ? HideUserInfo(text) : text;
  }
  UrlReference shown = parts;
  const std::string& authority = *parts.authority;
  std::size_t at = authority.rfind('@');
  std::size_t colon = authority.find(':');
  if (at != std::string::npos && colon < at) {
    shown.authority = authority.substr(0, colon + 1) + "***" + authority.substr(at);
  }
  return shown.Compose();
}

// The parts of an authority: [user[:password]@]host[:port].
struct Authority {
  bool has_user_info = false;
  std::string user;
  std::string password;
  std::string hostname;      // ASCII; an IPv6 address without brackets or zone
  std::string written_host;  // as written; an IPv6 address in brackets, without zone
  std::string host;          // for the Host field: ASCII, IPv6 in brackets
  std::string library_host;  // host, with the zone of an IPv6 address
  std::string port;          // as written, empty where none
  int port_number = 0;       // its value; 0 where none
};

// The reasons below never quote the text: where a password holds "/", "?"
// or "#", the part read as host or port is part of the password.

// user[:password], percent-decoded.
bool ParseUserInfo(std::string_view user_info, Authority& out, std::string& error) {
  for (char c : user_info) {
    if (!IsUnreserved(c) && !IsSubDelim(c) && c != ':' && c != '@' && c != '%') {
      error = "invalid character in user information";
      return false;
    }
  }
  std::size_t colon = user_info.find(':');
  std::optional<std::string> user = PercentDecode(user_info.substr(0, colon));
  std::optional<std::string> password =
      colon == std::string_view::npos ? std::string() : PercentDecode(user_info.substr(colon + 1));
  if (!user || !password) {
    error = "invalid percent escape in user information";
    return false;
  }
  out.has_user_info = true;
  out.user = std::move(*user);
  out.password = std::move(*password);
  return true;
}

// "[address]" or "[address%25zone]" at the start of `host_port`; returns
// what follows it.
std::optional<std::string_view> ParseBracketedHost(std::string_view host_port, Authority& out,
                                                   std::string& error) {
  std::size_t close = host_port.find(']');
  std::string_view inside = host_port.substr(1, close == std::string_view::npos ? 0 : close - 1);
  std::size_t zone_start = inside.find("%25");
  std::string_view address = inside.substr(0, zone_start);
  std::string_view zone =
      zone_start == std::string_view::npos ? std::string_view() : inside.substr(zone_start + 3);
  bool zone_ok = zone_start == std::string_view::npos || !zone.empty();
  for (char c : zone) zone_ok = zone_ok && (IsUnreserved(c) || c == '%');
  if (close == std::string_view::npos || address.find(':') == std::string_view::npos ||
      !ParseIpAddress(address) || !zone_ok) {
    error = "invalid IPv6 address";
    return std::nullopt;
  }
  out.hostname = std::string(address);
  out.written_host = "[" + out.hostname + "]";
  out.host = out.written_host;
  out.library_host = std::string(host_port.substr(0, close + 1));
  return host_port.substr(close + 1);
}

// A host name (or an IPv4 address) at the start of `host_port`; returns
// what follows it.
std::optional<std::string_view> ParseNamedHost(std::string_view host_port, Authority& out,
                                               std::string& error) {
  std::string_view name = host_port.substr(0, host_port.find(':'));
  for (char c : name) {
    if (!IsUnreserved(c) && IsAscii(c)) {
      error = "invalid character in host name";
      return std::nullopt;
    }
  }
  std::optional<std::string> ascii = AsciiName(name);
  if (!ascii) {
    error = "invalid international host name";
    return std::nullopt;
  }
  out.hostname = std::move(*ascii);
  out.written_host = std::string(name);
  out.host = out.hostname;
  out.library_host = out.hostname;
  return host_port.substr(name.size());
}

bool ParseAuthority(std::string_view text, Authority& out, std::string& error) {
  std::string_view host_port = text;
  if (std::size_t at = text.rfind('@'); at != std::string_view::npos) {
    if (!ParseUserInfo(text.substr(0, at), out, error)) return false;
    host_port = text.substr(at + 1);
  }
  std::optional<std::string_view> after_host = host_port.starts_with('[')
                                                   ? ParseBracketedHost(host_port, out, error)
                                                   : ParseNamedHost(host_port, out, error);
  if (!after_host) return false;
  // Only ":" and a port can follow the host; an empty port is dropped.
  if (!after_host->empty() && *after_host != ":") {
    std::optional<int> port =
        after_host->front() == ':' ? ParsePort(after_host->substr(1)) : std::nullopt;
    if (!port) {
      error = "invalid port";
      return false;
    }
    out.port = std::string(after_host->substr(1));
    out.port_number = *port;
  }
  return true;
}

}  // namespace

std::string HideUserInfo(std::string_view text) {
  std::size_t at = text.rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  std::size_t start = 0;
  if (std::size_t colon = text.find(':');
      colon != std::string_view::npos && colon < at && IsScheme(text.substr(0, colon))) {
    start = colon + 1;
  }
  return std::string(text.substr(0, start)) + "***" + std::string(text.substr(at));
}

Url Url::Parse(std::string_view text, std::string& error) {
  error.clear();
  if (text.empty()) {
    error = "empty URL";
    return {};
  }
  if (HasControlCharacter(text)) {
    error = "invalid control character in URL";
    return {};
  }
  // The path and query go out as written, and a request line cannot hold a blank.
  if (text.find(' ') != std::string_view::npos) {
    error = "invalid blank in URL (write it as %20)";
    return {};
  }
  UrlReference parts = UrlReference::Split(text);
  Url url = FromParts(parts, error);
  url.written_display_ = url.display_;
  return url;
}

Url Url::Resolve(std::string_view reference, std::string& error) const {
  error.clear();
  if (HasControlCharacter(reference)) {
    error = "invalid control character in URL";
    return {};
  }
  UrlReference written = UrlReference::Split(reference);
  if (!written.scheme && !written.authority &&
      written.path.substr(0, written.path.find('/')).find(':') != std::string::npos) {
    error = "first path segment in URL cannot contain colon";
    return {};
  }
  UrlReference encoded = written;
  encoded.path = EncodeBlanksAndNonAscii(written.path);
  if (written.query) encoded.query = EncodeBlanksAndNonAscii(*written.query);
  if (written.fragment) encoded.fragment = EncodeBlanksAndNonAscii(*written.fragment);
  Url url = FromParts(ResolveReference(parts_, encoded), error);
  url.written_display_ = Display(written);
  return url;
}

Url Url::FromParts(UrlReference parts, std::string& error) {
  Url url;
  if (!parts.scheme) {
    error = "missing protocol scheme";
    return url;
  }
  url.scheme_ = ToLower(*parts.scheme);
  bool web = url.scheme_ == "http" || url.scheme_ == "https";
  if (web && !parts.authority) {
    error = "missing \"//\" and host after the scheme";
    return url;
  }
  Authority authority;
  if (parts.authority && !ParseAuthority(*parts.authority, authority, error)) return url;
  if (web && authority.hostname.empty()) {
    error = "missing host";
    return url;
  }

  url.hostname_ = std::move(authority.hostname);
  url.written_host_ = std::move(authority.written_host);
  std::string port_suffix = authority.port.empty() ? "" : ":" + authority.port;
  url.host_field_ = authority.host + port_suffix;
  if (!authority.port.empty()) {
    url.port_ = authority.port_number;
  } else {
    url.port_ = url.scheme_ == "http" ? 80 : url.scheme_ == "https" ? 443 : 0;
  }
  url.target_ = parts.path.empty() ? "/" : parts.path;
  if (parts.query) url.target_ += "?" + *parts.query;
  url.has_user_info_ = authority.has_user_info;
  url.user_ = std::move(authority.user);
  url.password_ = std::move(authority.password);
  // Built from the parts, so that the library never sees credentials in a
  // URL and adds none of its own.
  url.for_library_ = url.scheme_ + "://" + authority.library_host + port_suffix + url.target_;
  url.without_user_info_ = url.scheme_ + "://" + url.host_field_ + url.target_;
  url.text_ = parts.Compose();
  url.display_ = Display(parts);
  url.parts_ = std::move(parts);
  return url;
}

}  // namespace anmelden
