// What decoding texts in place in the file's buffer changes for the position
// arithmetic, kept so that a failure's line and column can still be counted
// from the rewritten buffer. A decoded text may hold line feeds (from \n)
// and fewer characters than its escapes had; the bytes between the texts
// stay as they were, and a string in the file holds no line feed.
#ifndef ANMELDEN_CUSTOMERS_IN_PLACE_EDITS_H_
#define ANMELDEN_CUSTOMERS_IN_PLACE_EDITS_H_

#include <array>
#include <cstddef>

#include "customers/text_position.h"

namespace anmelden {

// Constant in size. Noting a text costs a few stores: which texts share the
// failure's line is found out in batches, looking back from the newest text
// to the line feed before it, and the characters a text has now are counted
// only for texts on the line of the newest.
class InPlaceEdits {
 public:
  explicit InPlaceEdits(const char* begin) : line_begin_(begin), folded_end_(begin) {}

  // The string body [begin, end), after every one noted before, has been
  // rewritten; it had `characters` characters, and its decoded text holds
  // `line_feeds` line feeds.
  void Note(const char* begin, const char* end, std::size_t characters, std::size_t line_feeds) {
    added_line_feeds_ += line_feeds;
    if (pending_ == kBatch) Fold();
    batch_[pending_++] = {begin, end, characters};
  }

  // The position of `at`, which lies after every text noted, in the buffer
  // that begins at `begin`, as the file had it.
  TextPosition PositionOf(const char* begin, const char* at) const;

 private:
  struct Edit {
    const char* begin;
    const char* end;
    std::size_t characters;  // as the file had them
  };
  static constexpr std::size_t kBatch = 32;

  // Takes the batch into the counts of the line.
  void Fold();

  std::array<Edit, kBatch> batch_{};
  std::size_t pending_ = 0;
  const char* line_begin_;  // where the line of the last folded text begins
  const char* folded_end_;  // the end of the last folded text
  // The characters the folded texts on that line had, and have now.
  std::size_t original_on_line_ = 0;
  std::size_t rewritten_on_line_ = 0;
  std::size_t added_line_feeds_ = 0;
};

}  // namespace anmelden

#endif  // ANMELDEN_CUSTOMERS_IN_PLACE_EDITS_H_
