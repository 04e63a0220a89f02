/*
 * Lays out a parsed HTML table as nodes and gives the style that inline marks add to text. The
 * cells are first turned into paragraphs and measured; the measures decide the column widths, the
 * widths decide the line breaks, and these decide the row heights, so no step can move before the
 * one it feeds on. Nodes are pushed once the geometry is final. Source ranges revealed by the
 * caret affect both what text a cell shows and its colour, and thus can change the widths too.
 */
#include "document_render/html_table_render.h"

#include <algorithm>

#include "document_render/column_widths.h"
#include "document_render/table_cells.h"
#include "kova_mark/parse.h"
#include "text_layout/text_tokens.h"

namespace kova::markdown_render {

namespace {

using html_table::InlineMark;

// One line-broken part of a cell, filled in stages: text and object_align first, then input and
// measured, then laid. shift moves it sideways for its alignment, offset is its distance down from
// the top of the cell's content.
struct CellParagraph {
  InlineText text;
  layout::ParagraphInput input;
  table_cells::Measure measured;
  std::optional<std::string> object_align;
  SharedLayout laid;
  float shift = 0, offset = 0;
};

// content is the summed height of the paragraphs, without the cell's padding.
struct CellLayout {
  std::vector<CellParagraph> paragraphs;
  float content = 0;
};

// Looks for exactly this range; one that merely contains it does not count. item_style, by
// contrast, tests for containment.
bool is_revealed(const Ranges& revealed, uint64_t start, uint64_t end) {
  return std::find(revealed.begin(), revealed.end(), std::make_pair(start, end)) != revealed.end();
}

// An inline item, or a piece of a link's revealed tags shown as its source.
struct Segment {
  const html_table::InlineNode* item = nullptr;
  std::string piece;
  uint64_t start = 0, end = 0;
};

// Merges the cell's items with the revealed tag pieces in source order. An item segment points
// into the cell, which must outlive the result. Pieces have no item, which is how cell_paragraphs
// tells them apart.
std::vector<Segment> segments_of(const html_table::SemanticCell& cell, const Ranges& revealed, std::string_view text) {
  std::vector<Segment> out;
  for (const html_table::InlineNode& n : cell.nodes) out.push_back({&n, {}, n.source_start, n.source_end});
  auto add_pieces = [&](uint64_t from, uint64_t to) {
    for (auto& piece : link_display::visible_range(text, from, to))
      out.push_back({nullptr, std::move(piece.text), piece.start, piece.end});
  };
  // A link whose tags the caret reveals shows them around its text.
  for (const html_table::FormatSpan& span : cell.spans) {
    if (span.mark != InlineMark::Link) continue;
    if (is_revealed(revealed, span.open_start, span.open_end)) add_pieces(span.open_start, span.open_end);
    if (is_revealed(revealed, span.close_start, span.close_end)) add_pieces(span.close_start, span.close_end);
  }
  // Stable, so where an item and a piece start at the same place the item, added first, stays
  // first.
  std::stable_sort(out.begin(), out.end(), [](const Segment& a, const Segment& b) { return a.start < b.start; });
  return out;
}

// One paragraph per hard line break of the cell; an empty one keeps a caret stop.
std::vector<CellParagraph> cell_paragraphs(const html_table::SemanticCell& cell, const RunStyle& base,
                                           const Ranges& revealed, BlockBuilder& b) {
  // Starts with one paragraph, so even a cell without items returns one.
  std::vector<CellParagraph> out(1);
  std::optional<uint64_t> last_break_end;
  for (const Segment& seg : segments_of(cell, revealed, b.source)) {
    InlineText& t = out.back().text;
    if (!seg.item) {
      html_table::InlineNode as_source;
      as_source.source_start = seg.start;
      as_source.source_end = seg.end;
      t.push_text(seg.piece, item_style(base, as_source, revealed), seg.start,
                  seg.piece == table_cells::slice(b.source, seg.start, seg.end));
      t.widen_last_span(seg.end);
      continue;
    }
    const html_table::InlineNode& item = *seg.item;
    if (!item.object && item.text == "\n") {
      // A break with nothing before it leaves an empty paragraph, which gets a zero-width span at
      // the break. The emplace_back that follows may move the paragraphs, so t must not be used
      // after it.
      if (t.spans.empty()) t.spans.push_back({t.text.size(), t.text.size(), item.source_start, item.source_start, true});
      out.emplace_back();
      last_break_end = item.source_end;
      continue;
    }
    const RunStyle s = item_style(base, item, revealed);
    if (item.object) {
      t.push_inline_atom(*item.object, item.source_start, item.source_end, s, b.options, b.window);
      // With several images the last one sets this, but push_table uses it only where the object
      // stands alone in its paragraph.
      if (const auto* img = std::get_if<inline_object::Image>(&*item.object)) out.back().object_align = img->align;
    } else if (!item.text.empty()) {
      t.push_text(item.text, s, item.source_start,
                  table_cells::slice(b.source, item.source_start, item.source_end) == item.text);
      t.widen_last_span(item.source_end);
    } else {
      // An item with no text still records its source range, at the current end of the text.
      const uint64_t at = t.text.size();
      t.spans.push_back({at, at, item.source_start, item.source_end, false});
    }
  }
  InlineText& t = out.back().text;
  if (t.spans.empty()) {
    // After a trailing break the caret stop stands behind that break; in an empty cell, at the
    // start of its content.
    const uint64_t at = last_break_end.value_or(cell.content_start);
    t.spans.push_back({t.text.size(), t.text.size(), at, at, true});
  }
  return out;
}

}  // namespace

// Marks add up on the base style. Where two set the same field, as code and link do with the
// colour, the later in the list wins.
RunStyle item_style(const RunStyle& base, const html_table::InlineNode& item, const Ranges& revealed) {
  RunStyle s = base;
  for (InlineMark m : item.marks) {
    switch (m) {
      case InlineMark::Bold: s.bold = 1; break;
      case InlineMark::Italic: s.italic = 1; break;
      case InlineMark::Code:
        s.monospace = 1;
        s.code = 1;
        s.no_hyphens = 1;
        s.color = layout::token_color(layout::TextToken::AccentStrong);
        break;
      case InlineMark::Strike: s.strikethrough = 1; break;
      case InlineMark::Underline: s.underline = 1; break;
      case InlineMark::Highlight: s.highlight = 1; break;
      case InlineMark::Superscript: s.baseline_shift = 1; break;
      case InlineMark::Subscript: s.baseline_shift = -1; break;
      case InlineMark::Link:
        s.underline = 1;
        s.no_hyphens = 1;
        s.color = layout::token_color(layout::TextToken::Link);
        break;
    }
  }
  // Runs after the marks so that the muted colour replaces theirs. The item must lie wholly inside
  // a revealed range.
  if (std::any_of(revealed.begin(), revealed.end(), [&](const auto& r) {
        return item.source_start >= r.first && item.source_end <= r.second;
      }))
    s.color = layout::token_color(layout::TextToken::MutedForeground);
  return s;
}

// Takes the table through checking, measuring, column widths, row heights and painting. Cells,
// measures and paragraphs share the index of table.cells throughout.
void push_table(BlockBuilder& b, const html_table::SemanticTable& table, const Ranges& revealed) {
  // Checked before the builder is touched, so a throw leaves nothing half drawn. The xs and ys
  // look-ups below rely on it. The row and column tests come first so that the subtractions can't
  // fall below zero: with 3 rows, a cell in row 2 spanning 2 fails, as 2 > 3 - 2.
  for (const html_table::SemanticCell& c : table.cells) {
    if (c.row_span == 0 || c.column_span == 0 || c.row >= table.rows || c.column >= table.columns ||
        c.row_span > table.rows - c.row || c.column_span > table.columns - c.column)
      throw RenderFault{"table cell beyond the table's rows or columns"};
  }
  b.flush_text();
  const float z = b.zoom();
  // The larger of the two gaps counts, not their sum: at z = 1 a pending margin of 20 gives 42.
  b.y += std::max(b.pending_margin, 42.0f * z);  // also above a table that opens the window
  b.pending_margin = 0;
  const float top = b.y;
  const size_t first = b.nodes.size();
  const float w = std::max(b.right - b.left, 1.0f);

  RunStyle body = RunStyle::with_token(0);
  RunStyle head = RunStyle::with_token(1);
  head.bold = 1;
  head.heavy = 1;

  std::vector<CellLayout> cells(table.cells.size());
  std::vector<table_layout::CellMeasure> measures;
  for (size_t i = 0; i < table.cells.size(); ++i) {
    const html_table::SemanticCell& c = table.cells[i];
    const float size = (c.header ? 13.0f : 14.0f) * z;
    cells[i].paragraphs = cell_paragraphs(c, c.header ? head : body, revealed, b);
    table_layout::CellMeasure m;
    for (uint32_t declared : c.column_widths) m.fixed_widths.push_back(static_cast<float>(declared) * z);
    m.column = c.column;
    m.column_span = c.column_span;
    // Must agree with the 23 z taken off for the text width below: 11 z before the text and 12 z
    // after it.
    m.inset = 23.0f * z;
    m.no_minimum = c.header;
    for (CellParagraph& p : cells[i].paragraphs) {
      p.input = table_cells::paragraph(p.text, c.header ? head : body, size, 1.55f * size);
      p.measured = table_cells::measure(p.input, p.text, revealed, b.options, b.window);
      // The cell is as wide as its widest paragraph, both at its natural width and at its
      // narrowest.
      m.max_content = std::max(m.max_content, p.measured.max_content);
      m.min_content = std::max(m.min_content, p.measured.min_content);
    }
    measures.push_back(std::move(m));
  }

  // Fitted to w - z because the first column starts z to the right of the left edge.
  const std::vector<float> widths = table_layout::fit_column_widths(
      table_layout::column_widths(table.columns, measures, z), std::max(w - z, 0.0f));
  // Running sums: column c reaches from xs[c] to xs[c + 1], and a spanning cell needs just two
  // look-ups. With left 0, z = 1 and widths 100 and 60 they are 1, 101, 161, so a cell over both
  // is 160 wide and its text gets 137.
  std::vector<float> xs(table.columns + 1, b.left + z);
  for (size_t i = 0; i < widths.size(); ++i) xs[i + 1] = xs[i] + widths[i];

  // The least row height equals one line of body text with its padding: 14 * 1.55 + 18 = 39.7.
  std::vector<float> heights(table.rows, 39.7f * z);
  for (size_t i = 0; i < table.cells.size(); ++i) {
    const html_table::SemanticCell& c = table.cells[i];
    const float u = std::max(xs[c.column + c.column_span] - xs[c.column] - 23.0f * z, 1.0f);
    CellLayout& cl = cells[i];
    for (CellParagraph& p : cl.paragraphs) {
      p.laid = table_cells::layout_fitted(p.input, u, p.measured, b.options, b.window);
      p.offset = cl.content;
      cl.content += table_cells::height_of(*p.laid);
      const std::optional<std::string>& align =
          table_cells::lone_object(p.text) && p.object_align ? p.object_align : c.align;
      p.shift = table_cells::align_shift(align, u, p.laid->outer_width);
    }
    // Cells that span rows wait until every single-row height is known; counting them here would
    // stretch their first row.
    if (c.row_span == 1) heights[c.row] = std::max(heights[c.row], cl.content + 18.0f * z);
  }
  // A cell spanning rows that needs more height hands the rest to its last row.
  for (size_t i = 0; i < table.cells.size(); ++i) {
    const html_table::SemanticCell& c = table.cells[i];
    float spanned = 0;
    for (uint64_t r = c.row; r < c.row + c.row_span; ++r) spanned += heights[r];
    // Two rows of 40 under a cell that needs 100 become 40 and 60. A later cell over the same rows
    // already sees the 60.
    const float need = cells[i].content + 18.0f * z;
    if (spanned < need) heights[c.row + c.row_span - 1] += need - spanned;
  }
  std::vector<float> ys(table.rows + 1, top);
  for (size_t r = 0; r < heights.size(); ++r) ys[r + 1] = ys[r] + heights[r];
  const float right_edge = xs.back(), bottom = ys.back();

  // The frame starts at b.left, z before the first column, so its own colour has room at the left.
  b.nodes.emplace_back(StyledRect{{b.left, top, right_edge - b.left, bottom - top}, 0, ColorRef::role(6),
                                  ColorRef::role(8)});
  // Fills only: a border on every cell drew two lines between neighbours. One 1 z line follows
  // each cell's right and bottom edge inside the frame, as the pipe table's grid has it.
  std::vector<Box> lines;
  // The lines are collected here and pushed after the loop: the one at a cell's right edge lies
  // inside the next cell's box, whose fill would otherwise cover it.
  for (const html_table::SemanticCell& c : table.cells) {
    const Box box{xs[c.column], ys[c.row], xs[c.column + c.column_span] - xs[c.column],
                  ys[c.row + c.row_span] - ys[c.row]};
    b.nodes.emplace_back(StyledRect{box, 0, ColorRef{}, ColorRef::role(c.header ? 7 : 8)});
    b.nodes.emplace_back(TableCell{box, table.start, c.row, c.column, c.row_span, c.column_span, c.content_start,
                                   c.content_end});
    // Only inner edges get a line, so a cell reaching the last column or row adds none there.
    if (c.column + c.column_span < table.columns) lines.push_back({box.x + box.width, box.y, z, box.height});
    if (c.row + c.row_span < table.rows) lines.push_back({box.x, box.y + box.height - z, box.width, z});
  }
  for (const Box& line : lines) b.nodes.emplace_back(StyledRect{line, 0, ColorRef{}, ColorRef::role(6)});
  // Text goes on top of fills and lines. The spans are moved out, so the paragraphs must not be
  // read after this.
  for (size_t i = 0; i < table.cells.size(); ++i) {
    const html_table::SemanticCell& c = table.cells[i];
    for (CellParagraph& p : cells[i].paragraphs)
      b.nodes.emplace_back(TextBox{xs[c.column] + 11.0f * z + p.shift, ys[c.row] + 9.0f * z + p.offset, p.laid,
                                   std::move(p.text.spans)});
  }

  // first was taken before the frame was pushed, so the nodes from there on are the table's. The
  // call gets both the width available and the width the columns reached.
  b.y = bottom;
  b.wrap_overflow(first, table.start, table.end, top, w, right_edge - b.left);
  b.request_margin(20.0f * z);
}

}  // namespace kova::markdown_render
