/*
 * Sizes a label by measuring each run with the caller's measurer, or by estimate without one, then
 * adding run widths along a line and line heights down the block.
 */
#include "mermaid/text_block.h"

#include <algorithm>
#include <cmath>

#include "mermaid/budget.h"

namespace kova::mermaid {

TextMetrics TextSizer::measure(std::string_view text, bool bold) const {
  TextMetrics m = measurer ? measurer->measure(text, size, bold ? 700 : 400)
                           : estimate_text(text, size, bold ? 700 : 400);
  // A measurer is outside code: keep its answers finite and in range.
  auto sane = [&](double v, double fallback) { return std::isfinite(v) && v >= 0 && v < 1e6 ? v : fallback; };
  TextMetrics est = estimate_text(text, size, bold ? 700 : 400);
  // Each field falls back by itself: a NaN width takes the estimate's width while a good ascent
  // stays.
  return {sane(m.width, est.width), sane(m.ascent, est.ascent), sane(m.descent, est.descent)};
}

TextBlock measure_label(const Label& label, const TextSizer& sizer) {
  TextBlock b;
  TextMetrics blank = sizer.measure("", false);
  for (auto& line : label.lines) {
    LineMetrics lm{0, blank.ascent, blank.descent};
    for (auto& run : line) {
      TextMetrics m = sizer.measure(run.text, run.bold);
      lm.width += m.width;
      lm.ascent = std::max(lm.ascent, m.ascent);
      lm.descent = std::max(lm.descent, m.descent);
    }
    b.w = std::max(b.w, lm.width);
    // A line takes at least 1.5 times the font size, 24 at size 16; taller runs stretch their own
    // line.
    b.h += std::max(sizer.line_height(), lm.ascent + lm.descent);
    b.lines.push_back(lm);
  }
  if (b.lines.empty()) {
    b.lines.push_back({0, blank.ascent, blank.descent});
    b.h = sizer.line_height();
  }
  return b;
}

}  // namespace kova::mermaid
