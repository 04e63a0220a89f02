/*
 * Lays out a pipe table as render nodes. The gatherer first drains the table's events into rows of
 * inline text, handling marks, code, formulas, footnotes, HTML and pictures. The layout then
 * measures each cell, fits the column widths to the space available and places the rows from top
 * to bottom. Nodes are emitted last, when the sizes are known: frame, header bands and rules, then
 * the cells with their text. Position, pending margin and node list live in the shared block
 * builder, so the order of the steps matters.
 */
#include "document_render/pipe_table.h"

#include <algorithm>

#include "document_render/column_widths.h"
#include "document_render/table_cells.h"
#include "kova_mark/table_inline.h"
#include "objects/link_display.h"
#include "tables/inline_html.h"
#include "text_layout/text_tokens.h"

namespace kova::markdown_render {

namespace {

using markdown_parser::Alignment;
using markdown_parser::EventKind;
using markdown_parser::Tag;

// `end` is the cell's end in the source; an HTML atom that would run past it is not accepted.
struct Cell {
  InlineText text;
  std::optional<std::string> object_align;  // of the last picture, for a cell holding only it
  uint64_t end = 0;
};
struct Row {
  bool header = false;
  std::vector<Cell> cells;
};

// The gatherer styles runs from this base and the paragraphs are measured with it, so both have to
// use the same header flag.
RunStyle cell_base(bool header) {
  RunStyle s = RunStyle::with_token(header ? 1 : 0);
  s.bold = header ? 1 : 0;
  return s;
}

// Holds references to the builder, events and inputs, which must outlive it. Content goes to the
// last cell of the last row, so events have to arrive in document order.
class Gatherer {
 public:
  Gatherer(BlockBuilder& b, TableEvents& events, const BlockInputs& in) : b_(b), events_(events), in_(in) {}

  std::vector<Row> rows;

  // Until the table's end.
  void run() {
    // Consumes the table's end event as well, and also stops if the events run out first.
    while (const WindowEvent* e = events_.next()) {
      if (e->is_end(Tag::table)) return;
      step(*e);
    }
  }

 private:
  // Clamps both ends to the source; substr would throw for a start past the end.
  std::string_view src(uint64_t s, uint64_t e) const {
    s = std::min<uint64_t>(s, b_.source.size());
    return b_.source.substr(s, std::min<uint64_t>(e, b_.source.size()) - s);
  }
  // Null until the current row has a cell; callers then drop the content. The pointer is fetched
  // anew for each event because growing the vectors can move the cells.
  Cell* cell() { return rows.empty() || rows.back().cells.empty() ? nullptr : &rows.back().cells.back(); }
  RunStyle style() const { return state_.run_style(cell_base(!rows.empty() && rows.back().header)); }

  uint8_t* counter(Tag tag) { return mark_counter(state_, tag); }

  void step(const WindowEvent& e) {
    switch (e.kind) {
      case EventKind::start:
        if (uint8_t* c = counter(e.tag)) {
          // Marks are counted so that nested ones close correctly. Stopping at 255 keeps the byte
          // from wrapping to 0, which would switch the mark off.
          if (*c < 255) ++*c;
        } else if (e.tag == Tag::table_head) {
          // The head opens a row of its own. A row that starts before the head ends is marked as a
          // header too.
          rows.push_back({true, {}});
          in_head_ = true;
        } else if (e.tag == Tag::table_row) {
          rows.push_back({in_head_, {}});
        } else if (e.tag == Tag::table_cell) {
          // A fresh state for each cell keeps an unclosed mark or tag from styling the next one.
          state_ = InlineHtmlState{};
          if (!rows.empty()) {
            rows.back().cells.emplace_back();
            Cell& c = rows.back().cells.back();
            c.end = e.end;
            // An empty span at the cell's start gives even a cell without content a source
            // position, which the source range taken at the end reads.
            c.text.spans.push_back({0, 0, e.start, e.start, true});
          }
        } else if (e.tag == Tag::image) {
          image(e);
        }
        break;
      case EventKind::end:
        if (uint8_t* c = counter(e.tag)) {
          if (*c > 0) --*c;
        } else if (e.tag == Tag::table_head) {
          in_head_ = false;
        }
        break;
      case EventKind::text:
        if (Cell* c = cell()) {
          RunStyle s = style();
          // Revealed source is muted after the style is built, so this colour replaces the one the
          // marks gave.
          if (std::any_of(in_.revealed_ranges.begin(), in_.revealed_ranges.end(),
                          [&](const auto& r) { return table_cells::inside(e.start, e.end, r); }))
            s.color = layout::token_color(layout::TextToken::MutedForeground);
          // The span is verbatim only if the source bytes equal the text. "&amp;" drawn as "&" is
          // not, so offsets inside it cannot be mapped one to one; widening makes the span reach
          // the event's end.
          c->text.push_text(e.text, s, e.start, src(e.start, e.end) == e.text);
          c->text.widen_last_span(e.end);
        }
        break;
      case EventKind::code:
        if (Cell* c = cell()) {
          RunStyle s = style();
          s.monospace = 1;
          s.code = 1;
          s.color = layout::token_color(layout::TextToken::AccentStrong);
          // The event's range can include the backticks. For "`ab`" starting at 10 the text is
          // found at 1, so the span starts at 11. An escaped pipe makes text and source differ;
          // the run then stands for the whole range.
          const size_t found = src(e.start, e.end).find(e.text);
          if (found != std::string_view::npos) {
            c->text.push_text(e.text, s, e.start + found, true);
          } else {
            c->text.push_text(e.text, s, e.start, false);
            c->text.widen_last_span(e.end);
          }
        }
        break;
      case EventKind::inline_math:
      case EventKind::display_math:
        if (Cell* c = cell())
          c->text.push_inline_atom(inline_object::MathInline{e.text}, e.start, e.end, style(), b_.options, b_.window);
        break;
      case EventKind::footnote_reference:
        if (Cell* c = cell())
          c->text.push_inline_atom(inline_object::FootnoteRef{e.text}, e.start, e.end, style(), b_.options, b_.window);
        break;
      case EventKind::inline_html:
        inline_html(e);
        break;
      default:
        break;
    }
  }

  void inline_html(const WindowEvent& e) {
    Cell* c = cell();
    if (!c) return;
    // Whole atoms are tried before single tags. Consuming the atom's range keeps the events inside
    // it from being added a second time.
    if (auto atom = html_table::parse_inline_atom(b_.source, e.start); atom && atom->object && atom->source_end <= c->end) {
      c->text.push_inline_atom(*atom->object, atom->source_start, atom->source_end, style(), b_.options, b_.window);
      if (const auto* img = std::get_if<inline_object::Image>(&*atom->object)) c->object_align = img->align;
      events_.consume(atom->source_start, atom->source_end);
      return;
    }
    // Result 0 adds a line break, 2 shows the tag itself as monospace text, and other results draw
    // nothing.
    switch (state_.apply_tag(e.text)) {
      case 0:
        c->text.push_text("\n", style(), e.start, false);
        c->text.widen_last_span(e.end);
        break;
      case 2: {
        RunStyle s = RunStyle::with_token(2);
        s.monospace = 1;
        c->text.push_text(e.text, s, e.start, true);
        break;
      }
      default:
        break;
    }
  }

  void image(const WindowEvent& e) {
    // Runs before the cell check because it may pull further events from the stream, whether or
    // not there is a cell to receive the picture.
    const ImageSpan read = table_inline::read_image(b_.source, events_.next, e.destination, e.title, e.start, e.end);
    Cell* c = cell();
    if (c) {
      const ImageProperties& p = read.properties;
      // Needs source_shown_ranges to be sorted, and matches only a range equal to the event's, not
      // one that merely contains it.
      const bool as_text = std::binary_search(in_.source_shown_ranges.begin(), in_.source_shown_ranges.end(),
                                              std::make_pair(e.start, e.end));
      inline_object::Image img{p.src, p.alt, std::nullopt, image_properties::parse_width(p.width)};
      if (!p.align.empty()) img.align = p.align;
      if (as_text) {
        c->text.push_text(link_display::object_label(kova::InlineObject(img)), style(), e.start, false);
        c->text.widen_last_span(read.end);
      } else {
        // Set only when the picture is drawn as an object; shown as text, it leaves the column's
        // alignment in force.
        c->object_align = img.align;
        c->text.push_inline_atom(img, e.start, read.end, style(), b_.options, b_.window);
      }
    }
    // When the picture's source runs on past its event, the events of that remainder are consumed
    // so they do not appear as text.
    if (read.end > e.end) events_.consume(e.start, read.end);
  }

  BlockBuilder& b_;
  TableEvents& events_;
  const BlockInputs& in_;
  InlineHtmlState state_;
  bool in_head_ = false;
};

// Columns beyond the alignment list, and those without a stated side, give no alignment.
std::optional<std::string> column_align(const std::vector<Alignment>& alignments, size_t c) {
  if (c >= alignments.size()) return std::nullopt;
  switch (alignments[c]) {
    case Alignment::left: return "left";
    case Alignment::center: return "center";
    case Alignment::right: return "right";
    default: return std::nullopt;
  }
}

}  // namespace

// Null means the tag is not a mark, which lets the gatherer go on to its table tags. The pointer
// refers into `s` and is valid only as long as it.
uint8_t* mark_counter(InlineHtmlState& s, Tag tag) {
  switch (tag) {
    case Tag::emphasis: return &s.emphasis;
    case Tag::strong: return &s.strong;
    case Tag::strikethrough: return &s.strike;
    case Tag::superscript: return &s.superscript;
    case Tag::subscript: return &s.subscript;
    case Tag::link: return &s.link;
    default: return nullptr;
  }
}

void push_pipe_table(BlockBuilder& b, const WindowEvent& start, TableEvents& events, const BlockInputs& inputs) {
  b.flush_text();
  Gatherer gather(b, events, inputs);
  // Runs before any early return, so the table's events are used up even when it has no columns.
  gather.run();
  std::vector<Row>& rows = gather.rows;

  const float z = b.zoom();
  const float bz = z, pad_x = 11.0f * z, pad_y = 9.0f * z;
  // The margins do not add up: at zoom 1 a pending 20 gives 42, a pending 50 stays 50.
  b.y += std::max(b.pending_margin, 42.0f * z);  // also above a table that opens the window
  b.pending_margin = 0;
  const float top = b.y;
  const size_t first = b.nodes.size();

  size_t n = start.alignments.size();
  // A row longer than the alignment list adds columns, so widths[c] and edges[c] below stay in
  // range for every cell.
  for (const Row& r : rows) n = std::max(n, r.cells.size());
  if (n == 0) return;

  const float w = std::max(b.right - b.left, 1.0f);
  const float available = std::max(w - bz, 0.0f);

  // Measure every cell in its row's face.
  std::vector<std::vector<layout::ParagraphInput>> paragraphs(rows.size());
  std::vector<std::vector<table_cells::Measure>> measured(rows.size());
  std::vector<table_layout::CellMeasure> measures;
  for (size_t r = 0; r < rows.size(); ++r) {
    const bool header = rows[r].header;
    for (size_t c = 0; c < rows[r].cells.size(); ++c) {
      const InlineText& cell = rows[r].cells[c].text;
      paragraphs[r].push_back(table_cells::paragraph(cell, cell_base(header), (header ? 13.0f : 14.0f) * z,
                                                     (header ? 20.15f : 21.7f) * z));
      measured[r].push_back(table_cells::measure(paragraphs[r].back(), cell, inputs.revealed_ranges, b.options, b.window));
      // The extra width is padding on both sides plus one border: 2 * 11 + 1 = 23 at zoom 1.
      measures.push_back(
          {{}, c, 1, measured[r].back().max_content, measured[r].back().min_content, 2.0f * pad_x + bz, header});
    }
  }
  const std::vector<float> widths =
      table_layout::fit_column_widths(table_layout::column_widths(n, measures, z), available);
  // Each edge is where a column starts, after the left border. At zoom 1 with left 0, widths 100
  // and 60 give edges 1, 101, 161 and a total of 161.
  std::vector<float> edges(n + 1, b.left + bz);
  for (size_t c = 0; c < n; ++c) edges[c + 1] = edges[c] + widths[c];
  float total = bz;
  for (float cw : widths) total += cw;

  // Cells are held back because their height depends on the tallest in the row, and the
  // backgrounds have to be emitted before them.
  struct Placed {
    Box cell;
    uint64_t row, column;
    TextBox text;
  };
  std::vector<Placed> placed;
  std::vector<std::pair<float, float>> row_bands;  // top, height
  float ry = top;
  for (size_t r = 0; r < rows.size(); ++r) {
    const bool header = rows[r].header;
    // Starts at one line's height, so a row of empty cells does not collapse.
    float rh = header ? 20.15f * z : 21.7f * z;
    const size_t row_first = placed.size();
    for (size_t c = 0; c < rows[r].cells.size(); ++c) {
      const Cell& cell = rows[r].cells[c];
      const float cw = widths[c];
      // The width left for text: a 100 px column at zoom 1 leaves 100 - 22 - 1 = 77. The floor of
      // 1 keeps it positive in very narrow columns.
      const float ww = std::max(cw - 2.0f * pad_x - bz, 1.0f);
      SharedLayout laid = table_cells::layout_fitted(paragraphs[r][c], ww, measured[r][c], b.options, b.window);
      // A picture alone in its cell uses its own alignment if it has one; otherwise the column's
      // applies.
      const std::optional<std::string> align =
          table_cells::lone_object(cell.text) && cell.object_align ? cell.object_align : column_align(start.alignments, c);
      const float shift = table_cells::align_shift(align, ww, laid->outer_width);
      rh = std::max(rh, table_cells::height_of(*laid));
      placed.push_back({{edges[c], ry, cw, 0}, r, c, TextBox{edges[c] + pad_x + shift, ry + pad_y, laid, cell.text.spans}});
    }
    rh += 2.0f * pad_y;
    // Now that the row's height is final, it replaces the 0 each cell was given.
    for (size_t i = row_first; i < placed.size(); ++i) placed[i].cell.height = rh;
    row_bands.emplace_back(ry, rh);
    ry += rh;
  }
  const float bottom = ry;

  b.nodes.emplace_back(StyledRect{{b.left, top, total, bottom - top}, 6.0f, ColorRef::role(6), ColorRef::role(8)});
  for (size_t r = 0; r < rows.size(); ++r) {
    const auto [band_top, rh] = row_bands[r];
    if (rows[r].header)
      b.nodes.emplace_back(StyledRect{{b.left + 1.0f, band_top + 1.0f, total - 2.0f, rh - 1.0f}, 5.0f, ColorRef{},
                                      ColorRef::role(7)});
    // The last row gets no rule, as the frame's border is there. The half pixel absorbs rounding
    // in the summed heights.
    if (band_top + rh < bottom - 0.5f)
      b.nodes.emplace_back(StyledRect{{b.left, band_top + rh - 1.0f, total, 1.0f}, 0, ColorRef{}, ColorRef::role(6)});
  }
  for (size_t c = 0; c + 1 < n; ++c)
    b.nodes.emplace_back(StyledRect{{edges[c + 1], top, 1.0f, bottom - top}, 0, ColorRef{}, ColorRef::role(6)});
  for (Placed& p : placed) {
    // Read before the text box is moved from below, which would take the spans with it.
    const auto [lo, hi] = table_cells::source_range(p.text.spans);
    b.nodes.emplace_back(TableCell{p.cell, start.start, p.row, p.column, 1, 1, lo, hi});
    b.nodes.emplace_back(std::move(p.text));
  }

  b.y = bottom;
  // Called once the table's nodes are all in place, since `first` tells it where they begin.
  b.wrap_overflow(first, start.start, start.end, top, w, total);
  b.request_margin(20.0f * z);
}

}  // namespace kova::markdown_render
