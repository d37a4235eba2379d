// A URL taken apart once: what a request is sent to, its credentials and how
// a report shows it all come from the same split of its text.
#ifndef ANMELDEN_NET_URL_H_
#define ANMELDEN_NET_URL_H_

#include <string>
#include <string_view>

#include "net/url_reference.h"
#include "result.h"

namespace anmelden {

class Url {
 public:
  // Parses an absolute URL; the failure's reason quotes nothing of the
  // text. An http or https URL needs "//" and a host. The path and query
  // stay exactly as written.
  [[nodiscard]] static Result<Url> Parse(std::string_view text);

  // Resolves `reference` (absolute or relative, a Location as received)
  // against this URL (RFC 3986 §5.2). A relative reference takes this URL's
  // scheme and authority as written. Blanks and bytes outside ASCII in the
  // path, query and fragment are percent-encoded.
  [[nodiscard]] Result<Url> Resolve(std::string_view reference) const;

  // The URL as text, user information included.
  const std::string& text() const { return text_; }
  // text() as a report shows it: the password as "***".
  const std::string& display() const { return display_; }
  // The text this URL was read from (for a resolved one the reference as
  // received), shown the same way.
  const std::string& written_display() const { return written_display_; }

  const std::string& scheme() const { return scheme_; }  // lower case
  // The host in its ASCII form, an IPv6 address without brackets or zone.
  const std::string& hostname() const { return hostname_; }
  int port() const { return port_; }  // the written port, else the scheme's
  // The host as the text writes it ("127.1" stays so; an IPv6 address in
  // brackets, without a zone): what the choice of a proxy reads.
  const std::string& written_host() const { return written_host_; }
  // The value of the Host field: the host, and the port only where written.
  const std::string& host_field() const { return host_field_; }
  // Path and query, as they stand in the request line.
  const std::string& target() const { return target_; }
  bool has_user_info() const { return has_user_info_; }
  const std::string& user() const { return user_; }          // decoded
  const std::string& password() const { return password_; }  // decoded
  // Without user information or fragment: what the library connects to.
  const std::string& for_library() const { return for_library_; }
  // Without user information or fragment, the host as in the Host field:
  // the text of a Referer field.
  const std::string& without_user_info() const { return without_user_info_; }

 private:
  // Checks `parts` and fills everything in from them.
  [[nodiscard]] static Result<Url> FromParts(UrlReference parts);

  UrlReference parts_;
  std::string text_;
  std::string display_;
  std::string written_display_;
  std::string scheme_;
  std::string hostname_;
  std::string written_host_;
  int port_ = 0;
  std::string host_field_;
  std::string target_;
  bool has_user_info_ = false;
  std::string user_;
  std::string password_;
  std::string for_library_;
  std::string without_user_info_;
};

// How a report shows URL text that did not parse: everything from after the
// scheme's ":" (or from the start) up to the text's last "@" as "***".
std::string HideUserInfo(std::string_view text);

}  // namespace anmelden

#endif  // ANMELDEN_NET_URL_H_
