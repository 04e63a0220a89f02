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
                                   size_t pane_count) {
  // Room the floating outline needs beside the text column.
  constexpr float kOutlineRoom = 248.0f;
  constexpr float kHysteresis = 8.0f;
  const uint32_t kept = outline_visible && current == 2 ? 2 : 1;
  if (pane_count >= 2) return width > 900.0f ? OutlineClearance{0, 0} : OutlineClearance{kept, 0};
  const float overlap = kOutlineRoom - (width - width * column) / 2.0f;
  float threshold = std::min(0.03f * width, 48.0f);
  if (current != 0) threshold = std::max(threshold - kHysteresis, 0.0f);
  // An outline opened although it does not fit keeps the overlap as its shift: the column
  // gives up that much on its right, so the card never stands over the text.
  if (overlap > threshold) return {kept, kept == 2 && width > 0 ? overlap / width : 0.0f};
  return {0, width > 0 ? std::max(overlap, 0.0f) / width : 0.0f};
}

}  // namespace kova::window_panes
