/*
 * Turns percent widths of inline boxes into absolute ones in a private copy, then lays the
 * paragraph out, through the cache or directly. Without such boxes the caller's input is used
 * uncopied.
 */
#include "text_layout/text_block.h"

#include <algorithm>
#include <cmath>

namespace kova::markdown_render {

std::shared_ptr<const layout::ParagraphLayout> layout_text_block(layout::ParagraphLayoutCache* cache,
                                                                 const layout::ParagraphInput& input, float width,
                                                                 layout::TextSystem& text_system) {
  const bool resolve = std::any_of(input.boxes.begin(), input.boxes.end(),
                                   [](const layout::InlineBox& b) { return b.percent_width.has_value(); });
  const layout::ParagraphInput* effective = &input;
  layout::ParagraphInput copy;
  if (resolve) {
    copy = input;
    for (layout::InlineBox& box : copy.boxes) {
      if (!box.percent_width) continue;
      const float resolved = width * *box.percent_width / 100.0f;
      // Height follows width: a box going from 200 to 100 halves its ascent and descent. A zero
      // width gives no ratio and an overflowing product no finite one, so the heights then stay.
      if (box.width > 0 && std::isfinite(resolved)) {
        const float factor = resolved / box.width;
        box.ascent *= factor;
        box.descent *= factor;
      }
      box.width = resolved;
      box.percent_width.reset();
    }
    effective = &copy;
  }
  if (cache) return cache->get_or_layout(*effective, width, text_system);
  return std::make_shared<const layout::ParagraphLayout>(layout::layout_paragraph(*effective, width, text_system));
}

}  // namespace kova::markdown_render
