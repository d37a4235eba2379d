/*
 * Turns text into 16-byte addresses and CIDR ranges, and tests addresses against ranges by prefix.
 * A colon decides the family: text without one goes through ParseIpv4 and is stored under the
 * IPv4-mapped prefix, text with one goes through ParseIpv6, so later steps see a single form.
 * Range lengths are counted over the same 128 bits, which lets Contains serve both families with
 * one loop. The parsers give no value for malformed input, never a partial result.
 */
#include "net/ip_address.h"

#include <algorithm>
#include <vector>

#include "ascii.h"

namespace anmelden {
namespace {

// An IPv4 address fills the last 32 of the 128 bits, so its prefix length grows by this much: "/8"
// is kept as 104.
constexpr int kIpv4MappedPrefixBits = 96;

// A decimal number of 1 to `max_digits` digits, without leading zeros.
[[nodiscard]] std::optional<int> ParseDecimal(std::string_view text, std::size_t max_digits) {
  // Limiting the length first keeps the sum below from overflowing: three digits reach 999 at
  // most.
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  if (text.size() > 1 && text[0] == '0') return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

[[nodiscard]] std::optional<std::array<std::uint8_t, 4>> ParseIpv4(std::string_view text) {
  std::array<std::uint8_t, 4> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::size_t dot = text.find('.');
    bool last = i + 1 == bytes.size();
    // Every number but the last needs a dot after it, and the last must have none: "1.2.3" fails
    // in the third round, "1.2.3.4.5" in the fourth.
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    std::optional<int> value = ParseDecimal(text.substr(0, dot), 3);
    if (!value || *value > 255) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(*value);
    if (!last) text.remove_prefix(dot + 1);
  }
  return bytes;
}

// The 16-bit groups of one side of "::"; the last group may be a dotted
// IPv4 address, which stands for two groups.
[[nodiscard]] std::optional<std::vector<std::uint16_t>> ParseGroups(std::string_view text,
                                                                    bool ipv4_tail) {
  std::vector<std::uint16_t> groups;
  // An empty side is valid: "::1" has an empty head, and an address without "::" is given an empty
  // tail.
  if (text.empty()) return groups;
  while (true) {
    std::size_t colon = text.find(':');
    std::string_view group = text.substr(0, colon);
    if (colon == std::string_view::npos && ipv4_tail && group.find('.') != std::string_view::npos) {
      auto ipv4 = ParseIpv4(group);
      if (!ipv4) return std::nullopt;
      // The earlier byte is the high one: 192.168 becomes 0xC0A8.
      groups.push_back(static_cast<std::uint16_t>((*ipv4)[0] << 8 | (*ipv4)[1]));
      groups.push_back(static_cast<std::uint16_t>((*ipv4)[2] << 8 | (*ipv4)[3]));
      return groups;
    }
    // An empty group comes from a stray colon or a second "::", as in "1::2::3". At most four hex
    // digits keep the value within 16 bits.
    if (group.empty() || group.size() > 4) return std::nullopt;
    int value = 0;
    for (char c : group) {
      int digit = HexValue(c);
      if (digit < 0) return std::nullopt;
      value = value * 16 + digit;
    }
    groups.push_back(static_cast<std::uint16_t>(value));
    if (colon == std::string_view::npos) return groups;
    text.remove_prefix(colon + 1);
  }
}

[[nodiscard]] std::optional<IpAddress> ParseIpv6(std::string_view text) {
  std::size_t gap = text.find("::");
  std::string_view head = gap == std::string_view::npos ? text : text.substr(0, gap);
  std::string_view tail = gap == std::string_view::npos ? std::string_view() : text.substr(gap + 2);
  auto head_groups = ParseGroups(head, gap == std::string_view::npos);
  auto tail_groups = ParseGroups(tail, true);
  if (!head_groups || !tail_groups) return std::nullopt;
  std::size_t count = head_groups->size() + tail_groups->size();
  // "::" stands for at least one group of zeros.
  if (gap == std::string_view::npos ? count != 8 : count > 7) return std::nullopt;

  // The head fills the zeroed array from the front and the tail from the back; what stays zero
  // between them is the run that "::" stands for. "fe80::1" sets group 0 to 0xfe80 and group 7 to
  // 1. The count check has to come first, or the copies could run past the array.
  std::array<std::uint16_t, 8> groups{};
  std::copy(head_groups->begin(), head_groups->end(), groups.begin());
  std::copy(tail_groups->begin(), tail_groups->end(), groups.end() - tail_groups->size());
  IpAddress address;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    // The high byte goes first, so that prefix bits count from the start of the array.
    address.bytes[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
    address.bytes[2 * i + 1] = static_cast<std::uint8_t>(groups[i] & 0xFF);
  }
  return address;
}

IpAddress MappedIpv4(const std::array<std::uint8_t, 4>& ipv4) {
  IpAddress address;
  address.bytes[10] = 0xFF;
  address.bytes[11] = 0xFF;
  std::copy(ipv4.begin(), ipv4.end(), address.bytes.begin() + 12);
  return address;
}

}  // namespace

std::optional<IpAddress> ParseIpAddress(std::string_view text) {
  if (text.find(':') == std::string_view::npos) {
    auto ipv4 = ParseIpv4(text);
    if (!ipv4) return std::nullopt;
    return MappedIpv4(*ipv4);
  }
  return ParseIpv6(text);
}

bool IsLoopback(const IpAddress& address) {
  static constexpr IpRange kLoopbackRanges[] = {
      {{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 0}}, kIpv4MappedPrefixBits + 8},
      {{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}, 128},
  };
  for (const IpRange& range : kLoopbackRanges) {
    if (Contains(range, address)) return true;
  }
  return false;
}

std::optional<IpRange> ParseIpRange(std::string_view text) {
  std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view address_text = text.substr(0, slash);
  auto address = ParseIpAddress(address_text);
  // A length of "0" is written as one digit; other leading zeros are refused.
  auto length = ParseDecimal(text.substr(slash + 1), 3);
  if (!address || !length) return std::nullopt;
  bool ipv4 = address_text.find(':') == std::string_view::npos;
  if (*length > (ipv4 ? 32 : 128)) return std::nullopt;
  return IpRange{*address, ipv4 ? kIpv4MappedPrefixBits + *length : *length};
}

// Needs a length of at most 128, as ParseIpRange ensures, to stay inside the arrays. A length of 0
// compares nothing and so contains every address.
bool Contains(const IpRange& range, const IpAddress& address) {
  int bits = range.prefix_bits;
  for (std::size_t i = 0; bits > 0; ++i, bits -= 8) {
    int mask = bits >= 8 ? 0xFF : (0xFF << (8 - bits)) & 0xFF;
    if ((range.base.bytes[i] & mask) != (address.bytes[i] & mask)) return false;
  }
  return true;
}

// Brackets come off only as a pair, so "[::1" stays as it is. The result is a view into the
// caller's text.
std::string_view WithoutBrackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

}  // namespace anmelden
