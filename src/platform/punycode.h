// The Punycode encoding of one host-name label (RFC 3492), for the builds
// whose system conversion of host names needs help with some labels.
#ifndef ANMELDEN_PLATFORM_PUNYCODE_H_
#define ANMELDEN_PLATFORM_PUNYCODE_H_

#include <string>
#include <string_view>

namespace anmelden {

// The label's code points, already mapped, as Punycode without the "xn--"
// prefix ("faß" gives "fa-hia").
[[nodiscard]] std::string Punycode(std::u32string_view label);

}  // namespace anmelden

#endif  // ANMELDEN_PLATFORM_PUNYCODE_H_
