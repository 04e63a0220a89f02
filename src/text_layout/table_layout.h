// Table cell measuring: the widest line of a cell's content and its widest piece that
// cannot be broken, with hidden source text cut out and every object (image,
// formula) replaced by a placeholder box of its width.
//
//   auto [max_width, min_width] = table_layout::measure_cell(cell, segments, hidden, objects,
//                                                             &cache, text_system);
#pragma once

#include <utility>
#include <vector>

#include "text_layout/layout.h"

namespace kova::table_layout {

struct TextSourceSegment {
  uint64_t text_start = 0, text_end = 0;
  uint64_t source_start = 0, source_end = 0;
};

struct CellObjectRange {
  bool has_width = false;
  float width = 0;
  uint64_t start = 0, end = 0;  // the object's text in the cell text
};

// (maximum content width, minimum content width) in pixels; never fails.
std::pair<float, float> measure_cell(const layout::ParagraphInput& cell, const std::vector<TextSourceSegment>& segments,
                                     const std::vector<std::pair<uint64_t, uint64_t>>& hidden_source,
                                     const std::vector<CellObjectRange>& objects, layout::ParagraphLayoutCache* cache,
                                     layout::TextSystem& text_system);

// Appends source text [start, end) with its runs and boxes to the target.
void append_range(const layout::ParagraphInput& source, layout::ParagraphInput& target, uint64_t start, uint64_t end);

}  // namespace kova::table_layout
