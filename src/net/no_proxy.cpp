#include "net/no_proxy.h"

#include <optional>
#include <string>

#include "ascii.h"
#include "net/host.h"
#include "net/ip_address.h"

namespace anmelden {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

struct HostAndPort {
  std::string_view host;
  std::optional<int> port;  // no value: every port
};

// Splits a trailing ":port" off an entry. Such a colon counts only after a
// host without colons or after a bracketed IPv6 address, so that "::1" stays
// an address. No value: the port is not a number from 0 to 65535.
[[nodiscard]] std::optional<HostAndPort> SplitPort(std::string_view entry) {
  std::size_t colon = entry.rfind(':');
  if (colon == std::string_view::npos) return HostAndPort{entry, std::nullopt};
  std::string_view host = entry.substr(0, colon);
  bool bracketed = WithoutBrackets(host).size() != host.size();
  if (!bracketed && host.find(':') != std::string_view::npos) {
    return HostAndPort{entry, std::nullopt};
  }
  std::string_view digits = entry.substr(colon + 1);
  if (digits.empty()) return HostAndPort{host, std::nullopt};  // "host:" names every port
  std::optional<int> port = ParsePort(digits);
  if (!port) return std::nullopt;
  return HostAndPort{host, port};
}

// `host` is in lower case, without brackets; `address` is set where the host
// is written as an IP address.
bool EntryMatches(std::string_view raw_entry, std::string_view host,
                  const std::optional<IpAddress>& address, int port) {
  std::string entry = ToLower(Trim(raw_entry));
  if (entry.empty()) return false;
  if (entry == "*") return true;
  std::optional<HostAndPort> split = SplitPort(entry);
  if (!split || (split->port && *split->port != port)) return false;
  std::string_view name = WithoutBrackets(split->host);
  if (name.empty()) return false;

  if (name.find('/') != std::string_view::npos) {
    std::optional<IpRange> range = ParseIpRange(name);
    return range && address && Contains(*range, *address);
  }
  if (std::optional<IpAddress> entry_address = ParseIpAddress(name)) {
    return address && *entry_address == *address;
  }
  if (address) return false;

  if (name.starts_with("*.")) name.remove_prefix(1);
  if (name.front() == '.') return host.ends_with(name);  // subdomains only
  return IsNameOrSubdomain(host, name);
}

}  // namespace

bool ListedInNoProxy(std::string_view list, std::string_view host, int port) {
  std::string target = ToLower(WithoutBrackets(host));
  std::optional<IpAddress> address = ParseIpAddress(target);
  while (true) {
    std::size_t comma = list.find(',');
    if (EntryMatches(list.substr(0, comma), target, address, port)) return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace anmelden
