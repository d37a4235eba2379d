// Ports and host names as URLs and proxy variables write them: the small
// rules that URLs, the proxy choice and the redirect policy share.
#ifndef ANMELDEN_NET_HOST_H_
#define ANMELDEN_NET_HOST_H_

#include <optional>
#include <string_view>

namespace anmelden {

// A port written as decimal digits, of a value up to 65535; leading zeros
// are allowed.
[[nodiscard]] std::optional<int> ParsePort(std::string_view digits);

// Whether `host` is `name` or a subdomain of it ("www.example.com" of
// "example.com"). Both are names in the same case: an IP address has no
// subdomains, so the caller rules addresses out first.
bool IsNameOrSubdomain(std::string_view host, std::string_view name);

// Whether `host` is `parent` or a subdomain of it, where either may be an IP
// address (as a URL's hostname gives it: an IPv6 address without brackets).
// An address has no subdomains, and nothing with a colon or a zone is a name.
bool IsHostOrSubdomain(std::string_view host, std::string_view parent);

}  // namespace anmelden

#endif  // ANMELDEN_NET_HOST_H_
