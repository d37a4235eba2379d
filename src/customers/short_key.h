// An object key of up to 16 bytes held as two words, so that comparing it
// with a field key without regard to case takes a few instructions, not a
// loop over its bytes.
#ifndef ANMELDEN_CUSTOMERS_SHORT_KEY_H_
#define ANMELDEN_CUSTOMERS_SHORT_KEY_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace anmelden {

class ShortKey {
 public:
  static constexpr std::size_t kMaxSize = 16;

  // The `size` bytes at `p` (at most kMaxSize) with the case bit of each set:
  // `c | 0x20` turns an ASCII letter into lower case, and a byte that is not
  // a letter never into one. Reads kMaxSize bytes from `p`: the caller keeps
  // them readable.
  static ShortKey Load(const char* p, std::size_t size) {
    Words words;
    std::memcpy(words.data(), p, kMaxSize);
    const Words& keep = kKeepFirst[size];
    ShortKey key;
    key.ascii_ = (((words[0] & keep[0]) | (words[1] & keep[1])) & kHighBits) == 0;
    key.words_ = {(words[0] | kCaseBits) & keep[0], (words[1] | kCaseBits) & keep[1]};
    return key;
  }

  // A key of lower-case ASCII letters, as Load gives it for any case.
  static constexpr ShortKey Of(std::string_view letters) {
    std::array<char, kMaxSize> bytes{};
    for (std::size_t i = 0; i < letters.size(); ++i) bytes[i] = letters[i];
    ShortKey key;
    key.words_ = std::bit_cast<Words>(bytes);
    return key;
  }

  // Whether the key holds ASCII bytes only; the others could stand for
  // letters (the Kelvin sign for k), so such a key needs a closer look.
  bool ascii() const { return ascii_; }

  bool operator==(const ShortKey& other) const { return words_ == other.words_; }

 private:
  using Words = std::array<std::uint64_t, 2>;

  static constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  static constexpr std::uint64_t kCaseBits = 0x2020202020202020ull;

  // For each size, the mask that keeps that many first bytes.
  static constexpr std::array<Words, kMaxSize + 1> kKeepFirst = [] {
    std::array<Words, kMaxSize + 1> masks{};
    for (std::size_t size = 0; size <= kMaxSize; ++size) {
      std::array<unsigned char, kMaxSize> bytes{};
      for (std::size_t i = 0; i < size; ++i) bytes[i] = 0xFF;
      masks[size] = std::bit_cast<Words>(bytes);
    }
    return masks;
  }();

  Words words_{};
  bool ascii_ = true;
};

}  // namespace anmelden

#endif  // ANMELDEN_CUSTOMERS_SHORT_KEY_H_
