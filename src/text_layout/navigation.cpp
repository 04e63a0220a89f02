/*
 * Moves a byte offset to a neighbouring caret stop. Grapheme and word steps ask a BoundaryCursor
 * for one boundary at a time, while line steps search for newline bytes; no state is kept between
 * calls.
 */
#include "text_layout/navigation.h"

#include <algorithm>

#include "text_layout/segmentation.h"

namespace kova::navigation {

uint64_t step_offset(std::string_view text, uint64_t offset, CaretUnit unit, bool forward) {
  offset = std::min<uint64_t>(offset, text.size());
  switch (unit) {
    case CaretUnit::Grapheme: {
      // Only the boundaries next to the offset are found: the text can be a long read.
      if (forward) return layout::BoundaryCursor(text, layout::Segments::Graphemes).following(offset);
      const std::string_view before = text.substr(0, offset);
      return layout::BoundaryCursor(before, layout::Segments::Graphemes).preceding(offset);
    }
    case CaretUnit::Word: {
      // Segments are walked out from the offset and the walk stops at the first word.
      if (forward) {
        const std::string_view after = text.substr(offset);
        layout::BoundaryCursor words(after, layout::Segments::Words);
        for (size_t from = 0; from < after.size();) {
          const size_t to = words.following(from);
          // The cursor counts from the slice, so `offset` is added back: in "one two" from 3, the
          // space ends at 1, the word at 4, and the result is 3 + 4 = 7.
          if (!layout::white_space_only(after.substr(from, to - from))) return offset + to;
          from = to;
        }
        return text.size();
      }
      const std::string_view before = text.substr(0, offset);
      layout::BoundaryCursor words(before, layout::Segments::Words);
      for (size_t to = before.size(); to > 0;) {
        const size_t from = words.preceding(to);
        if (!layout::white_space_only(before.substr(from, to - from))) return from;
        to = from;
      }
      return 0;
    }
    default:
      break;
  }
  if (forward) {
    const size_t at = text.find_first_of("\r\n", offset);
    return at == std::string_view::npos ? text.size() : at;
  }
  // At 0, `offset - 1` would wrap round and make rfind search the whole text. Just after a
  // newline, the search finds that newline and the offset stays put.
  if (offset == 0) return 0;
  const size_t lf = text.rfind('\n', offset - 1);
  return lf == std::string_view::npos ? 0 : lf + 1;
}

}  // namespace kova::navigation
