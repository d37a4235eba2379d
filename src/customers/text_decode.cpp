#include "customers/text_decode.h"

#include <cstdint>
#include <cstring>

#include "customers/byte_scan.h"
#include "customers/utf8.h"

namespace anmelden {
namespace {

std::uint32_t HexValue(char c) {
  if (c <= '9') return static_cast<std::uint32_t>(c - '0');
  return static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
}

// The four hexadecimal digits at `p`, already checked.
std::uint32_t Hex4(const char* p) {
  return HexValue(p[0]) << 12 | HexValue(p[1]) << 8 | HexValue(p[2]) << 4 | HexValue(p[3]);
}

bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

}  // namespace

char* DecodeJsonText(char* begin, char* end, char* out) {
  char* in = begin;
  while (in < end) {
    // The closing quote at `end` stops the scan at the latest.
    char* special = FindStringSpecial<true>(in);
    std::size_t run = static_cast<std::size_t>(special - in);
    std::memmove(out, in, run);
    out += run;
    in = special;
    if (in >= end) break;
    if (*in != '\\') {
      int length = Utf8SequenceLength(in);
      if (length == 0) {
        out = EncodeUtf8(kReplacementCharacter, out);
        ++in;
      } else {
        std::memmove(out, in, static_cast<std::size_t>(length));
        out += length;
        in += length;
      }
      continue;
    }
    char escape = in[1];
    in += 2;
    switch (escape) {
      case 'b':
        *out++ = '\b';
        break;
      case 'f':
        *out++ = '\f';
        break;
      case 'n':
        *out++ = '\n';
        break;
      case 'r':
        *out++ = '\r';
        break;
      case 't':
        *out++ = '\t';
        break;
      case 'u': {
        std::uint32_t unit = Hex4(in);
        in += 4;
        if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
          // A high surrogate joins a following low one; anything else leaves
          // it alone, and a following escape is decoded on its own.
          std::uint32_t next = 0;
          if (IsHighSurrogate(unit) && in < end && in[0] == '\\' && in[1] == 'u' &&
              IsLowSurrogate(next = Hex4(in + 2))) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
            in += 6;
          } else {
            unit = kReplacementCharacter;
          }
        }
        out = EncodeUtf8(unit, out);
        break;
      }
      default:  // '"', '\\' and '/' stand for themselves
        *out++ = escape;
    }
  }
  return out;
}

}  // namespace anmelden
