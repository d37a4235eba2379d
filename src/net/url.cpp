#include "net/url.h"

#include <utility>

#include "ascii.h"
#include "escape.h"
#include "net/authority.h"

namespace anmelden {
namespace {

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
  if (std::size_t at = authority.rfind('@'); at != std::string::npos) {
    shown.authority = ShownUserInfo(authority.substr(0, at)) + authority.substr(at + 1);
  }
  return shown.Compose();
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

Result<Url> Url::Parse(std::string_view text) {
  if (text.empty()) return Failure{"empty URL"};
  if (HasControlCharacter(text)) return Failure{"invalid control character in URL"};
  // The path and query go out as written, and a request line cannot hold a blank.
  if (text.find(' ') != std::string_view::npos) {
    return Failure{"invalid blank in URL (write it as %20)"};
  }
  Result<Url> url = FromParts(UrlReference::Split(text));
  if (url) url->written_display_ = url->display_;
  return url;
}

Result<Url> Url::Resolve(std::string_view reference) const {
  if (HasControlCharacter(reference)) return Failure{"invalid control character in URL"};
  UrlReference written = UrlReference::Split(reference);
  if (!written.scheme && !written.authority &&
      written.path.substr(0, written.path.find('/')).find(':') != std::string::npos) {
    return Failure{"first path segment in URL cannot contain colon"};
  }
  UrlReference encoded = written;
  encoded.path = EncodeBlanksAndNonAscii(written.path);
  if (written.query) encoded.query = EncodeBlanksAndNonAscii(*written.query);
  if (written.fragment) encoded.fragment = EncodeBlanksAndNonAscii(*written.fragment);
  Result<Url> url = FromParts(ResolveReference(parts_, encoded));
  if (url) url->written_display_ = Display(written);
  return url;
}

Result<Url> Url::FromParts(UrlReference parts) {
  if (!parts.scheme) return Failure{"missing protocol scheme"};
  Url url;
  url.scheme_ = ToLower(*parts.scheme);
  bool web = url.scheme_ == "http" || url.scheme_ == "https";
  if (web && !parts.authority) return Failure{"missing \"//\" and host after the scheme"};
  Authority authority;
  if (parts.authority) {
    Result<Authority> parsed = ParseAuthority(*parts.authority, kUrlAuthority);
    if (!parsed) return Failure{parsed.failure()};
    authority = std::move(parsed).value();
  }
  if (web && authority.host.empty()) return Failure{"missing host"};

  url.hostname_ = authority.host;
  url.written_host_ = std::move(authority.written_host);
  std::string port_suffix = authority.port.empty() ? "" : ":" + authority.port;
  url.host_field_ = authority.BracketedHost() + port_suffix;
  if (authority.port_number) {
    url.port_ = *authority.port_number;
  } else {
    url.port_ = url.scheme_ == "http" ? 80 : url.scheme_ == "https" ? 443 : 0;
  }
  url.target_ = parts.path.empty() ? "/" : parts.path;
  if (parts.query) url.target_ += "?" + *parts.query;
  url.has_user_info_ = authority.has_user_info;
  url.user_ = std::move(authority.user);
  url.password_ = std::move(authority.password);
  // Built from the parts, so that the library never sees credentials in a
  // URL and adds none of its own. The library needs the zone of an IPv6
  // address to reach it.
  std::string library_host = authority.zone.empty()
                                 ? authority.BracketedHost()
                                 : "[" + authority.host + "%25" + authority.zone + "]";
  // The port as its number, so that the library reads no leading zeros.
  std::string library_port;
  if (authority.port_number)
    library_port.append(":").append(std::to_string(*authority.port_number));
  url.for_library_ = url.scheme_ + "://" + library_host + library_port + url.target_;
  url.without_user_info_ = url.scheme_ + "://" + url.host_field_ + url.target_;
  url.text_ = parts.Compose();
  url.display_ = Display(parts);
  url.parts_ = std::move(parts);
  return url;
}

}  // namespace anmelden
