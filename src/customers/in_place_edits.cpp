/*
 * Recovers a failure's original line and column from the rewritten buffer, folding batched edits
 * into character counts for the current line.
 */
#include "customers/in_place_edits.h"

namespace anmelden {

void InPlaceEdits::Fold() {
  // Back from the newest text to the first line feed between texts: the
  // texts before it lie on earlier lines.
  std::size_t first_on_line = 0;
  // Only the gaps are searched: a line feed inside a text came from decoding and starts no line in
  // the file.
  for (std::size_t i = pending_; i-- > 0;) {
    const char* gap_begin = i == 0 ? folded_end_ : batch_[i - 1].end;
    if (const char* line_feed = LastLineFeed(gap_begin, batch_[i].begin)) {
      line_begin_ = line_feed + 1;
      original_on_line_ = 0;
      rewritten_on_line_ = 0;
      first_on_line = i;
      break;
    }
  }
  for (std::size_t i = first_on_line; i < pending_; ++i) {
    original_on_line_ += batch_[i].characters;
    rewritten_on_line_ += CountCharacters(batch_[i].begin, batch_[i].end);
  }
  if (pending_ > 0) folded_end_ = batch_[pending_ - 1].end;
  pending_ = 0;
}

TextPosition InPlaceEdits::PositionOf(const char* begin, const char* at) const {
  InPlaceEdits edits = *this;
  edits.Fold();
  TextPosition position{CountLineFeeds(begin, at) - added_line_feeds_ + 1, 1};
  if (const char* line_feed = LastLineFeed(edits.folded_end_, at)) {
    position.column += CountCharacters(line_feed + 1, at);
  } else {
    position.column +=
        CountCharacters(edits.line_begin_, at) + edits.original_on_line_ - edits.rewritten_on_line_;
  }
  return position;
}

}  // namespace anmelden
