#include "customers/text_position.h"

#include <cstdint>
#include <cstring>

#include "utf8.h"

namespace anmelden {

std::size_t CountCharacters(const char* begin, const char* end) {
  std::size_t count = 0;
  const char* p = begin;
  while (p != end) {
    // ASCII runs eight bytes at a time: a failure on the last line of a
    // file without line feeds counts the whole file.
    std::uint64_t word = 0;
    if (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080u) == 0)) {
      count += 8;
      p += 8;
      continue;
    }
    auto rest = static_cast<std::size_t>(end - p);
    int length = 1;
    if (static_cast<unsigned char>(*p) >= 0x80) {
      // Utf8SequenceLength reads up to three bytes on: near `end`, from a
      // zero-padded copy, whose zeros end any sequence.
      char window[4] = {};
      std::memcpy(window, p, rest < 4 ? rest : 4);
      length = Utf8SequenceLength(window);
      if (length == 0) length = 1;
    }
    ++count;
    p += length;
  }
  return count;
}

std::size_t CountLineFeeds(const char* begin, const char* end) {
  // memchr is the C library's fast search: the count runs over the whole
  // file up to the failure.
  std::size_t count = 0;
  for (const char* p = begin; p != end; ++count) {
    const void* found = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (found == nullptr) break;
    p = static_cast<const char*>(found) + 1;
  }
  return count;
}

const char* LastLineFeed(const char* begin, const char* end) {
  // Eight bytes at a time: the decoder looks back over the text between two
  // texts it rewrites, which in a file without line feeds is all of it.
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  const char* p = end;
  while (p - begin >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p - 8, 8);
    std::uint64_t x = word ^ (kOnes * '\n');
    if (((x - kOnes) & ~x & (kOnes << 7)) != 0) break;  // a line feed among them
    p -= 8;
  }
  while (p != begin) {
    if (*--p == '\n') return p;
  }
  return nullptr;
}

TextPosition PositionIn(const char* begin, const char* at) {
  const char* last = LastLineFeed(begin, at);
  const char* line_begin = last == nullptr ? begin : last + 1;
  return {CountLineFeeds(begin, at) + 1, CountCharacters(line_begin, at) + 1};
}

}  // namespace anmelden
