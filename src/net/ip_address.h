// IP addresses and CIDR ranges written as text, for the proxy rules.
#ifndef ANMELDEN_NET_IP_ADDRESS_H_
#define ANMELDEN_NET_IP_ADDRESS_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace anmelden {

// An IP address written as text. An IPv4 address is kept as its IPv4-mapped
// IPv6 form (::ffff:a.b.c.d), so that both spellings of it compare equal.
struct IpAddress {
  std::array<std::uint8_t, 16> bytes{};

  bool operator==(const IpAddress&) const = default;
};

// Parses an IPv4 address in dotted decimal (four numbers 0-255, no leading
// zeros) or an IPv6 address in its text forms (RFC 4291, a dotted IPv4 tail
// included), without brackets and without a zone. Nothing is looked up.
[[nodiscard]] std::optional<IpAddress> ParseIpAddress(std::string_view text);

// 127.0.0.0/8 (also in its IPv4-mapped form) and ::1.
bool IsLoopback(const IpAddress& address);

// A CIDR range such as "10.0.0.0/8" or "fd00::/8".
struct IpRange {
  IpAddress base;
  int prefix_bits = 0;  // over the 128 bits of the IPv6 form
};

// Parses "address/length"; the length is 0-32 for IPv4 and 0-128 for IPv6.
// Bits of the address beyond the length are allowed and ignored.
[[nodiscard]] std::optional<IpRange> ParseIpRange(std::string_view text);

bool Contains(const IpRange& range, const IpAddress& address);

// `host` without the brackets of an IPv6 address in a URL, where it has them.
std::string_view WithoutBrackets(std::string_view host);

}  // namespace anmelden

#endif  // ANMELDEN_NET_IP_ADDRESS_H_
