// Sizes of labels as blocks of lines, measured with the caller's measurer or by
// estimate, at the diagram's font size.
#pragma once

#include <string>
#include <vector>

#include "mermaid/label.h"
#include "mermaid/measure.h"

namespace kova::mermaid {

struct TextSizer {
  const TextMeasurer* measurer = nullptr;  // none: estimate_text
  double size = 16;
  TextMetrics measure(std::string_view text, bool bold) const;
  double line_height() const { return size * 1.5; }
};

struct LineMetrics {
  double width = 0, ascent = 0, descent = 0;
};

struct TextBlock {
  double w = 0, h = 0;
  std::vector<LineMetrics> lines;
};

TextBlock measure_label(const Label& label, const TextSizer& sizer);

}  // namespace kova::mermaid
