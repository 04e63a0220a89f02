// What pipe tables and HTML tables share about their cells: the cell paragraph in the
// table face, its measuring for the column limits, its pictures fitted to the cell, and
// the shift of aligned text.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "document_render/render.h"

namespace kova::markdown_render::table_cells {

// The cell's text as a paragraph in the table face (line breaks at any Unicode break).
layout::ParagraphInput paragraph(const InlineText& cell, const RunStyle& base, float font_size, float line_height);
struct Measure {
  float max_content = 0;  // widest line
  float min_content = 0;  // widest unbreakable piece
  // The cell itself laid out without wrapping, when measuring had nothing to leave out;
  // it serves as the cell's layout in any column it fits.
  SharedLayout unwrapped;
};
// Revealed syntax does not count, so the columns stay put while the caret moves through
// a cell.
Measure measure(const layout::ParagraphInput& paragraph, const InlineText& cell, const Ranges& revealed,
                const RenderOptions& options, RenderWindow& window);
// Laid out at the wrap width (plus the 1/100 px that rounding the column widths may have
// taken from a column sized to its content, so such a cell never wraps), pictures given in percent taken of it and every picture
// capped at it.
SharedLayout layout_fitted(const layout::ParagraphInput& paragraph, float width, const Measure& measured,
                           const RenderOptions& options, RenderWindow& window);
// The text is one object and nothing else (blank around it allowed).
bool lone_object(const InlineText& cell);
float align_shift(const std::optional<std::string>& align, float width, float text_width);
float height_of(const ParagraphLayout& layout);
// [s, e) lies within the range r.
inline bool inside(uint64_t s, uint64_t e, const std::pair<uint64_t, uint64_t>& r) { return s >= r.first && e <= r.second; }
// The window text [start, end), clamped to it.
std::string_view slice(std::string_view text, uint64_t start, uint64_t end);
// From the smallest source start to the largest source end of the spans.
std::pair<uint64_t, uint64_t> source_range(const std::vector<OffsetSpan>& spans);

}  // namespace kova::markdown_render::table_cells
