/*
 * Measures a cell by laying it out with no width limit and reading two widths off the result.
 * Hidden segments and objects first become edits on the cell text, ordered by start. A measuring
 * copy is then built from left to right: append_range carries over the stretches between edits and
 * rebases their runs and boxes, while each object leaves a placeholder box. A cell without edits
 * is laid out as it is, with no copy made.
 */
#include "text_layout/table_layout.h"

#include <algorithm>
#include <limits>

#include "text_layout/text_block.h"

namespace kova::table_layout {

namespace {

// A half-open range of cell text, dropped when `replace` is false, else swapped for a box of
// `width`.
struct Edit {
  uint64_t start, end;
  bool replace;
  float width;
};

constexpr float kUnbounded = std::numeric_limits<float>::max();
constexpr std::string_view kPlaceholder = "\uFFFC";

std::pair<float, float> widths(const layout::ParagraphInput& input, layout::ParagraphLayoutCache* cache,
                               layout::TextSystem& ts) {
  auto p = markdown_render::layout_text_block(cache, input, kUnbounded, ts);
  return {p->content_width, p->min_content_width};
}

}  // namespace

// Needs runs and boxes in ascending order, since both are found by binary search. Runs are clipped
// to the range and shifted to where the text lands: with 2 bytes already in the target, range [5,
// 8) turns a run [3, 9) into [2, 5).
void append_range(const layout::ParagraphInput& source, layout::ParagraphInput& target, uint64_t start, uint64_t end) {
  if (start >= end) return;
  const uint64_t base = target.text.size();
  target.text.append(source.text, start, end - start);
  auto run = std::upper_bound(source.runs.begin(), source.runs.end(), start,
                              [](uint64_t s, const layout::StyledRun& r) { return s < r.end; });
  for (; run != source.runs.end() && run->start < end; ++run)
    target.runs.push_back({std::max(run->start, start) - start + base, std::min(run->end, end) - start + base, run->style});
  // A box at `start` is taken and one at `end` is left, so adjoining ranges neither lose nor
  // double a box.
  auto box = std::lower_bound(source.boxes.begin(), source.boxes.end(), start,
                              [](const layout::InlineBox& b, uint64_t s) { return b.offset < s; });
  for (; box != source.boxes.end() && box->offset < end; ++box) {
    layout::InlineBox copy = *box;
    copy.offset = box->offset - start + base;
    target.boxes.push_back(std::move(copy));
  }
}

std::pair<float, float> measure_cell(const layout::ParagraphInput& cell, const std::vector<TextSourceSegment>& segments,
                                     const std::vector<std::pair<uint64_t, uint64_t>>& hidden_source,
                                     const std::vector<CellObjectRange>& objects, layout::ParagraphLayoutCache* cache,
                                     layout::TextSystem& ts) {
  std::vector<Edit> edits;
  for (const TextSourceSegment& seg : segments) {
    if (seg.text_start >= seg.text_end) continue;
    // One hidden range must cover the whole segment: source [4, 8) is cut by (0, 8) but kept with
    // (5, 8).
    const bool hidden = std::any_of(hidden_source.begin(), hidden_source.end(), [&](const auto& h) {
      return h.first <= seg.source_start && seg.source_end <= h.second;
    });
    if (hidden) edits.push_back({seg.text_start, seg.text_end, false, 0});
  }
  // An object of unknown width counts as 12 font sizes, so 192 pixels at size 16.
  for (const CellObjectRange& obj : objects)
    if (obj.start < obj.end) edits.push_back({obj.start, obj.end, true, obj.has_width ? obj.width : 12.0f * cell.font_size});
  if (edits.empty()) return widths(cell, cache, ts);

  // At equal starts the shorter edit comes first and wins. For identical ranges the stable sort
  // keeps hidden segments ahead of objects, because they were added first.
  std::stable_sort(edits.begin(), edits.end(),
                   [](const Edit& a, const Edit& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });
  layout::ParagraphInput measuring;
  measuring.style = cell.style;
  measuring.font_size = cell.font_size;
  measuring.line_height = cell.line_height;
  measuring.font_role = cell.font_role;
  measuring.wrap_mode = cell.wrap_mode;
  measuring.text.reserve(cell.text.size());
  measuring.runs.reserve(cell.runs.size());
  measuring.boxes.reserve(cell.boxes.size() + edits.size());
  // The first byte of the cell text not yet copied or cut.
  uint64_t c = 0;
  for (const Edit& e : edits) {
    if (e.start < c) continue;  // overlaps an earlier edit, which wins
    append_range(cell, measuring, c, e.start);
    c = e.end;
    if (e.replace) {
      layout::InlineBox box;
      box.kind = layout::InlineBoxKind::Text;
      box.flag = 1;
      // Read before the placeholder is appended, so the box sits on the placeholder's first byte.
      box.offset = measuring.text.size();
      box.width = e.width;
      measuring.text.append(kPlaceholder);
      measuring.boxes.push_back(std::move(box));
    }
  }
  append_range(cell, measuring, c, cell.text.size());
  return widths(measuring, cache, ts);
}

}  // namespace kova::table_layout
