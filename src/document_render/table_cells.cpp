/*
 * Turns the inline text of a table cell into a laid-out paragraph in two passes, because a
 * column's width is known only after its cells are measured. The first pass builds the paragraph
 * input and measures its widest and narrowest content. The second lays the same input out at the
 * final width, taking over the measuring layout when it already fits. The remaining helpers are
 * pure functions that place a cell's text and map it back to source ranges.
 */
#include "document_render/table_cells.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "text_layout/table_layout.h"
#include "text_layout/text_block.h"

namespace kova::markdown_render::table_cells {

layout::ParagraphInput paragraph(const InlineText& cell, const RunStyle& base, float font_size, float line_height) {
  layout::ParagraphInput in;
  in.text = cell.text;
  in.style = base.to_text_style();
  in.font_size = font_size;
  in.line_height = line_height;
  in.font_role = layout::FontRole::Ui;
  in.wrap_mode = layout::WrapMode::UnicodeBreaks;
  in.runs.reserve(cell.runs.size());
  for (const InlineText::Run& r : cell.runs) in.runs.push_back({r.start, r.end, r.style.to_text_style()});
  in.boxes.reserve(cell.object_list.size());
  for (const InlineObject& o : cell.object_list) in.boxes.push_back(to_layout_box(o));
  return in;
}

namespace {

// A cell without objects and without a non-empty span lying wholly inside a revealed range is laid
// out once, unwrapped, and that layout is handed back for reuse. Any other cell gets widths only
// and a null layout, so layout_fitted must lay it out itself.
Measure measure_with(const layout::ParagraphInput& paragraph, const InlineText& cell, const Ranges& revealed,
                     layout::ParagraphLayoutCache* cache, RenderWindow& window) {
  const bool hides = std::any_of(cell.spans.begin(), cell.spans.end(), [&](const OffsetSpan& s) {
    return s.text_start < s.text_end && std::any_of(revealed.begin(), revealed.end(), [&](const auto& r) {
             return r.first <= s.source_start && s.source_end <= r.second;
           });
  });
  if (!hides && cell.object_list.empty()) {
    // What measuring would lay out is the cell itself.
    SharedLayout laid =
        markdown_render::layout_text_block(cache, paragraph, std::numeric_limits<float>::max(), window.text_system);
    return {laid->content_width, laid->min_content_width, laid};
  }
  std::vector<table_layout::TextSourceSegment> segments;
  segments.reserve(cell.spans.size());
  for (const OffsetSpan& s : cell.spans) segments.push_back({s.text_start, s.text_end, s.source_start, s.source_end});
  std::vector<table_layout::CellObjectRange> objects;
  for (const InlineObject& o : cell.object_list) {
    const bool sized = !(o.kind == InlineObjectFlag::Image && o.percent == 1);
    objects.push_back({sized, o.width, o.text_offset, o.text_offset + kObjectReplacement.size()});
  }
  const auto [max_content, min_content] =
      table_layout::measure_cell(paragraph, segments, revealed, objects, cache, window.text_system);
  return {max_content, min_content, nullptr};
}

}  // namespace

Measure measure(const layout::ParagraphInput& paragraph, const InlineText& cell, const Ranges& revealed,
                const RenderOptions& options, RenderWindow& window) {
  // The borrow is held until measuring returns. With no cache lent, or none to borrow at the
  // moment, the measuring runs uncached.
  if (options.layout_cache) {
    if (auto borrow = options.layout_cache->try_borrow())
      return measure_with(paragraph, cell, revealed, &borrow->cache(), window);
  }
  return measure_with(paragraph, cell, revealed, nullptr, window);
}

SharedLayout layout_fitted(const layout::ParagraphInput& paragraph, float width, const Measure& measured,
                           const RenderOptions& options, RenderWindow& window) {
  // The small slack keeps float rounding from wrapping a text exactly as wide as its column:
  // content of 120.005 still fits a width of 120.
  const float wrap = width + 0.01f;
  if (measured.unwrapped && measured.unwrapped->content_width <= wrap) return measured.unwrapped;
  const bool pictures = std::any_of(paragraph.boxes.begin(), paragraph.boxes.end(),
                                    [](const layout::InlineBox& b) { return b.kind == layout::InlineBoxKind::Image; });
  if (!pictures) return layout_text_block(options.layout_cache, paragraph, wrap, window);
  layout::ParagraphInput copy = paragraph;
  for (layout::InlineBox& b : copy.boxes) {
    if (b.kind != layout::InlineBoxKind::Image) continue;
    const float old = b.width;
    // The percent is taken of the cell width and the result capped at it; height follows in
    // proportion. At width 200, a 400 wide picture set to 50 percent becomes 100, so f is 0.25 and
    // an ascent of 80 becomes 20. The floor under `old` prevents division by zero.
    const float nw = std::min(b.percent_width ? width * *b.percent_width / 100.0f : b.width, width);
    const float f = nw / std::max(old, std::ldexp(1.0f, -23));
    // Cleared because the width is now final; a percent left here could be applied a second time
    // by the layout.
    b.percent_width.reset();
    b.width = nw;
    b.ascent *= f;
    b.descent *= f;
  }
  return layout_text_block(options.layout_cache, copy, wrap, window);
}

// True when the text, trimmed of white space, is exactly one object placeholder; a second object
// or any word beside it gives false.
bool lone_object(const InlineText& cell) {
  if (cell.object_list.empty()) return false;
  std::string_view t = cell.text;
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  return t == kObjectReplacement;
}

float align_shift(const std::optional<std::string>& align, float width, float text_width) {
  if (!align || (*align != "right" && *align != "center")) return 0;
  // Text wider than the cell gets no shift instead of a negative one. With width 200 and text 120,
  // center gives 40 and right gives 80.
  const float room = std::max(0.0f, width - text_width);
  return *align == "center" ? room / 2.0f : room;
}

float height_of(const ParagraphLayout& layout) {
  // An empty layout still counts as one line, so an empty cell keeps a line's height.
  return static_cast<float>(std::max<size_t>(layout.lines.size(), 1)) * layout.line_height;
}

std::string_view slice(std::string_view text, uint64_t start, uint64_t end) {
  // Start is clamped first so that std::clamp gets a valid lower bound; an end before start yields
  // an empty view.
  start = std::min<uint64_t>(start, text.size());
  end = std::clamp<uint64_t>(end, start, text.size());
  return text.substr(start, end - start);
}

// The smallest range covering all spans, in whatever order they come, gaps included: [10, 14) and
// [20, 25) give {10, 25}.
std::pair<uint64_t, uint64_t> source_range(const std::vector<OffsetSpan>& spans) {
  if (spans.empty()) return {0, 0};
  uint64_t lo = UINT64_MAX, hi = 0;
  for (const OffsetSpan& s : spans) {
    lo = std::min(lo, s.source_start);
    hi = std::max(hi, s.source_end);
  }
  return {lo, hi};
}

}  // namespace kova::markdown_render::table_cells
