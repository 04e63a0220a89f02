#include "viewport/pane_layout.h"

namespace kova::window_panes {

float total_pane_width(std::span<const float> widths) {
  float w = 0;
  for (float x : widths) w += x;
  return widths.size() == 2 ? w + kDividerWidth : w;
}

SplitWidths split_widths(float total, float split_ratio, bool source_semantic) {
  const float left = split_ratio * total;
  const float right = (1.0f - split_ratio) * total - kDividerWidth;
  return source_semantic ? SplitWidths{right, left} : SplitWidths{left, right};
}

OutlineClearance outline_clearance(float width, float column, uint32_t current, bool outline_visible,
                                   size_t pane_count, float right_pane) {
  // Room the floating outline needs beside the text column.
  constexpr float kOutlineRoom = 248.0f;
  constexpr float kHysteresis = 8.0f;
  if (pane_count >= 2) {
    // The card stands over the right pane, whose text makes room for it; where that pane cannot
    // keep its shortest line beside the card, the card hides even when it was opened anyway, as
    // it would otherwise stand over the text.
    const bool beside = right_pane - 32.0f - split_outline_room(width) >= kShortestOutlinedColumn;
    if (!beside) return {1, 0};
    const uint32_t kept = outline_visible && current == 2 ? 2 : 1;
    return width > 900.0f ? OutlineClearance{0, 0} : OutlineClearance{kept, 0};
  }
  const float overlap = kOutlineRoom - (width - width * column) / 2.0f;
  float threshold = std::min(0.03f * width, 48.0f);
  if (current != 0) threshold = std::max(threshold - kHysteresis, 0.0f);
  if (overlap <= threshold) return {0, width > 0 ? std::max(overlap, 0.0f) / width : 0.0f};
  // A wanted outline that does not fit beside the column makes the column give up the overlap
  // on its right, so the card never stands over the text, as long as the column keeps its
  // shortest line; only a narrower surface hides the card.
  if (!outline_visible || width <= 0) return {1, 0};
  const float shift = overlap / width;
  if (narrowed_column_width(width, column, shift) < kShortestOutlinedColumn) return {1, 0};
  return {2, shift};
}

float split_outline_room(float width) {
  // As the card is placed in a split: at most 220 px wide, 3.5 % of the width (32..160 px) from
  // the right edge.
  const float card = std::min(220.0f, std::max(0.0f, width - 16.0f));
  return card + std::clamp(0.035f * width, 32.0f, 160.0f) + 16.0f;
}

float narrowed_column_width(float width, float column, float shift) {
  const float box = std::clamp(column, 0.3f, 1.0f);
  const float centred = (1.0f - box) / 2.0f;
  const float right = 1.0f - centred - shift;
  // The column keeps a little of its left margin rather than touching the pane's edge.
  const float left = std::max(centred - shift, std::min(centred, 0.03f));
  return std::max(right - left, 0.0f) * width;
}

}  // namespace kova::window_panes
