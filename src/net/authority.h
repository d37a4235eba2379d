// The authority of a URL or of a proxy value, [user[:password]@]host[:port],
// taken apart by one parser; where the two read it differently, a named rule
// says so.
#ifndef ANMELDEN_NET_AUTHORITY_H_
#define ANMELDEN_NET_AUTHORITY_H_

#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace anmelden {

// How URLs and proxy values differ in reading an authority.
struct AuthorityRules {
  // A URL's name goes into the Host field and to the library in its IDNA
  // ASCII form, converted here: the library's own conversion depends on the
  // process locale. A proxy's name goes to the library as written, and the
  // library converts a name outside ASCII itself.
  bool name_to_ascii = false;
  // A proxy's name may hold sub-delims ("!$&'()*+,;=") as RFC 3986 allows,
  // since it only goes to the library; a URL's name goes on the wire in the
  // Host field, so it keeps to letters, digits, "-", ".", "_" and "~" (and
  // bytes outside ASCII, which are converted).
  bool sub_delims_in_name = false;
  // A URL may name the zone of an IPv6 address, "[fe80::1%25eth0]", which
  // the library needs to reach a link-local address; a proxy value names
  // the address alone, as "[address]:port" is what goes to the library.
  bool ipv6_zone = false;
  // A proxy value without a host names no proxy. A URL's host may be empty
  // here: only an http or https URL needs one, and it says so itself.
  bool host_required = false;
};

inline constexpr AuthorityRules kUrlAuthority{
    .name_to_ascii = true, .sub_delims_in_name = false, .ipv6_zone = true, .host_required = false};
inline constexpr AuthorityRules kProxyAuthority{
    .name_to_ascii = false, .sub_delims_in_name = true, .ipv6_zone = false, .host_required = true};

struct Authority {
  // Set where the authority holds an "@"; user and password are then
  // percent-decoded, the password empty where none is given.
  bool has_user_info = false;
  std::string user;
  std::string password;
  // The user information as a report shows it: "user:***@", "user@", or
  // empty where there is none.
  std::string shown_user_info;
  // The name (in its ASCII form under name_to_ascii, else as written), or an
  // IPv6 address without brackets or zone.
  std::string host;
  // The host as written; an IPv6 address in brackets, without its zone.
  std::string written_host;
  bool ipv6 = false;
  std::string zone;  // as written after "%25"; empty where none
  // The port as written; empty where none is written (also after a bare
  // ":"), and then no number.
  std::string port;
  std::optional<int> port_number;

  // `host`, an IPv6 address in brackets: the Host field's form.
  std::string BracketedHost() const;
};

// Parses `text` (the authority without "//") by `rules`. The last "@" ends
// the user information, whose first ":" ends the user name. The reasons
// never quote the text: where a password holds "/", "?" or "#", the part
// read as host or port is part of the password.
[[nodiscard]] Result<Authority> ParseAuthority(std::string_view text, const AuthorityRules& rules);

// `user_info` (the text before the authority's last "@") as a report shows
// it, the "@" included: the password, where one is written, as "***".
std::string ShownUserInfo(std::string_view user_info);

}  // namespace anmelden

#endif  // ANMELDEN_NET_AUTHORITY_H_
