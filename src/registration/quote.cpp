/*
 * Renders text and URLs for error messages. The quoting loop offers each byte from 0x80 up to the
 * UTF-8 check, which says how many bytes may be copied unchanged; what it refuses is escaped byte
 * by byte. For a URL the password is masked first, on the raw text, and the result is then quoted.
 */
#include "registration/quote.h"

#include <cstdint>

namespace anmelden {
namespace {

// Length of the valid UTF-8 sequence at the start of `text`, or 0.
std::size_t Utf8SequenceLength(std::string_view text) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = at(0);
  std::size_t length;
  std::uint32_t min;
  std::uint32_t code;
  // C0 and C1 could start only overlong forms, and F5 and above only codes past 10FFFF, so no
  // branch takes them.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((at(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (at(i) & 0x3F);
  }
  // A permitted lead byte can still yield a bad code: E0 80 80 decodes to 0, below the three-byte
  // minimum of 0x800, and ED A0 80 to the surrogate D800.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  // C1 controls and the byte-order mark do not print.
  if (code < 0xA0 || code == 0xFEFF) return 0;
  return length;
}

}  // namespace

std::string Quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      std::size_t length = Utf8SequenceLength(text.substr(i));
      if (length > 0) {
        out.append(text, i, length);
        i += length;
        continue;
      }
    }
    // A refused byte is escaped alone and the next one is examined afresh: C3 before a blank
    // becomes \xc3, and the blank is kept.
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (byte < 0x20 || byte >= 0x7F) {
          out += "\\x";
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 15]);
        } else {
          out.push_back(static_cast<char>(byte));
        }
    }
    ++i;
  }
  out.push_back('"');
  return out;
}

std::string RedactPassword(std::string_view url) {
  std::size_t authority = url.find("://");
  if (authority == std::string_view::npos) return std::string(url);
  authority += 3;
  std::size_t authority_end = url.find_first_of("/?#", authority);
  if (authority_end == std::string_view::npos) authority_end = url.size();
  // The last @ ends the user information, so a password may hold one itself: after the scheme,
  // u:p@q@h/x becomes u:***@h/x.
  std::size_t at = url.rfind('@', authority_end);
  if (at == std::string_view::npos || at < authority) return std::string(url);
  // A colon behind the @ belongs to the host part, so u@h:80 has no password and is returned
  // unchanged.
  std::size_t colon = url.find(':', authority);
  if (colon == std::string_view::npos || colon > at) return std::string(url);
  std::string out(url.substr(0, colon + 1));
  out += "***";
  out.append(url.substr(at));
  return out;
}

std::string QuoteUrl(std::string_view url) { return Quote(RedactPassword(url)); }

}  // namespace anmelden
