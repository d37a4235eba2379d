// The five parts of a URL or relative reference (RFC 3986), cut from its
// text as written, the resolution of a reference against a base URL, and
// the character rules that URLs and proxy variables share.
#ifndef ANMELDEN_NET_URL_REFERENCE_H_
#define ANMELDEN_NET_URL_REFERENCE_H_

#include <optional>
#include <string>
#include <string_view>

namespace anmelden {

struct UrlReference {
  std::optional<std::string> scheme;     // as written, without ":"
  std::optional<std::string> authority;  // without "//"
  std::string path;
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  // Cuts `text` at the first ":", "//", "?" and "#" as RFC 3986 Appendix B
  // does. Text before a ":" counts as a scheme only where it has a scheme's
  // form; otherwise it stays in the path.
  static UrlReference Split(std::string_view text);

  // The parts joined again (RFC 3986 §5.3): Compose(Split(t)) == t.
  std::string Compose() const;
};

// Whether `text` has the form of a scheme: a letter, then letters, digits,
// "+", "-" or ".".
bool IsScheme(std::string_view text);

// The sub-delims of RFC 3986 ("!$&'()*+,;="); the unreserved characters
// are tested by ascii.h's IsUnreserved.
bool IsSubDelim(char c);

// Whether `text` holds a control character (below 0x20, or 0x7F).
bool HasControlCharacter(std::string_view text);

// `text` with its "%" escapes undone; no value where one is malformed.
[[nodiscard]] std::optional<std::string> PercentDecode(std::string_view text);

// `reference` resolved against the absolute `base` (RFC 3986 §5.2.2).
UrlReference ResolveReference(const UrlReference& base, const UrlReference& reference);

// `path` without its "." and ".." segments (RFC 3986 §5.2.4).
std::string RemoveDotSegments(std::string_view path);

}  // namespace anmelden

#endif  // ANMELDEN_NET_URL_REFERENCE_H_
