// Whether a NO_PROXY list exempts a target from the proxy.
#ifndef ANMELDEN_NET_NO_PROXY_H_
#define ANMELDEN_NET_NO_PROXY_H_

#include <string_view>

namespace anmelden {

// Whether a NO_PROXY list names the target `host` (as written in its URL; an
// IPv6 address with or without brackets) at `port` (the effective one).
//
// The list is separated by commas; each entry is trimmed of white space and
// compared without regard to case:
//   "*"                        every host
//   "10.1.2.3", "::1"          that address, for hosts written as IP addresses
//   "10.0.0.0/8", "fd00::/8"   the range, for hosts written as IP addresses
//   "example.com"              that name and its subdomains
//   ".example.com"             subdomains only; so is "*.example.com"
//   any of these + ":8080"     that port only (an IPv6 address in brackets:
//                              "[::1]:8080")
// Names never match a host written as an IP address, nor addresses a name:
// nothing is looked up. Entries that fit none of these forms match nothing.
bool ListedInNoProxy(std::string_view list, std::string_view host, int port);

}  // namespace anmelden

#endif  // ANMELDEN_NET_NO_PROXY_H_
