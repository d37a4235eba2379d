#include "customers/text_decode.h"

#include <cstdint>
#include <cstring>

#include "ascii.h"
#include "customers/byte_scan.h"
#include "utf8.h"

namespace anmelden {
namespace {

// The four hexadecimal digits at `p`, already checked.
std::uint32_t Hex4(const char* p) {
  auto digit = [](char c) { return static_cast<std::uint32_t>(HexValue(c)); };
  return digit(p[0]) << 12 | digit(p[1]) << 8 | digit(p[2]) << 4 | digit(p[3]);
}

bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

// The byte that a one-letter escape such as \n stands for.
char EscapedByte(char letter) {
  switch (letter) {
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:  // '"', '\\' and '/' stand for themselves
      return letter;
  }
}

// The character of the \u escape whose digits begin at `in`; moves `in`
// past it, and past a second escape that it joins.
std::uint32_t ReadUnicodeEscape(char*& in, const char* end) {
  std::uint32_t unit = Hex4(in);
  in += 4;
  if (!IsHighSurrogate(unit) && !IsLowSurrogate(unit)) return unit;
  // A high surrogate joins a following low one; anything else leaves it
  // alone, and a following escape is decoded on its own.
  if (IsHighSurrogate(unit) && in < end && in[0] == '\\' && in[1] == 'u') {
    std::uint32_t next = Hex4(in + 2);
    if (IsLowSurrogate(next)) {
      in += 6;
      return 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
    }
  }
  return kReplacementCharacter;
}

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
    if (*in == '\\') {
      char letter = in[1];
      in += 2;
      if (letter == 'u') {
        out = EncodeUtf8(ReadUnicodeEscape(in, end), out);
      } else {
        *out++ = EscapedByte(letter);
      }
      continue;
    }
    int length = Utf8SequenceLength(in);
    if (length == 0) {
      out = EncodeUtf8(kReplacementCharacter, out);
      ++in;
    } else {
      std::memmove(out, in, static_cast<std::size_t>(length));
      out += length;
      in += length;
    }
  }
  return out;
}

}  // namespace anmelden
