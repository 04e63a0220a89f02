// The selection rules, table helpers, page filter and viewport heights that the
// editor, the table code and the PDF writer run over their lists. Where several
// candidates qualify the rule says which wins: "smallest, first on ties" keeps
// the earlier of equals, "largest, last on ties" the later.
//
//   auto i = editing_rules::structural_node_at(nodes, caret);
//   auto kept = pdf::select_pages(page_count, selection);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::components {

namespace editing_rules {

struct Node {
  std::string name;  // "item", "list", "quote", "code", "heading", "paragraph", ...
  std::size_t start = 0;
  std::size_t end = 0;
  std::optional<std::size_t> parent;
};

// The shortest "code", "html", "table", "image", "heading" or "paragraph" node
// with start <= offset < end.
std::optional<std::size_t> structural_node_at(const std::vector<Node>& nodes, std::size_t offset);
// The "code", "heading" or "paragraph" node wholly inside the selection that starts first.
std::optional<std::size_t> first_block_in(const std::vector<Node>& nodes, std::size_t start, std::size_t end);
// The shortest "quote" node with start <= caret <= end.
std::optional<std::size_t> quote_at(const std::vector<Node>& nodes, std::size_t caret);
// The "list" node with the given parent (none: top level) that ends last at or
// before the offset with only white space between.
std::optional<std::size_t> sibling_list_before(const std::vector<Node>& nodes, std::string_view text,
                                               std::optional<std::size_t> parent, std::size_t offset);
// The same among lists whose parent is not an "item".
std::optional<std::size_t> outer_list_before(const std::vector<Node>& nodes, std::string_view text,
                                             std::size_t offset);

struct Replacement {
  std::string text;
  std::size_t start = 0;
  std::size_t end = 0;
};
// Drops the empty replacements of empty ranges.
std::vector<Replacement> drop_noop_replacements(std::vector<Replacement> replacements);

}  // namespace editing_rules

namespace table_cells {

enum class Align { None, Left, Center, Right };
// The alignment of a delimiter-row cell (":---:", "---:", ":--", "---").
Align delimiter_alignment(std::string_view cell);
// The numbers of a data-colwidth value ("+12,30"); none on any bad piece.
std::optional<std::vector<std::uint32_t>> parse_colwidths(std::string_view value);

struct Cell {
  std::size_t row = 0;
  std::size_t column = 0;
  std::size_t rowspan = 1;
  std::size_t colspan = 1;
};
void delete_row(std::vector<Cell>& cells, std::size_t row);
void delete_column(std::vector<Cell>& cells, std::size_t column);
void truncate_grid(std::vector<Cell>& cells, std::size_t rows, std::size_t columns);
// Of the cell indices, those whose cell still covers `row`.
std::vector<std::size_t> cells_covering(const std::vector<Cell>& cells, const std::vector<std::size_t>& indices,
                                        std::size_t row);
// The table region (start, length) holding the offset, shortest first.
struct Region {
  std::size_t start = 0;
  std::size_t length = 0;
};
std::optional<std::size_t> region_at(const std::vector<Region>& regions, std::size_t offset);

}  // namespace table_cells

namespace pdf {

struct PageSelection {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;  // inclusive page indices
  std::optional<int> parity;                                // 0: 1st, 3rd, ...; 1: the others
};
// The indices of the pages kept, in order.
std::vector<std::size_t> select_pages(std::size_t page_count, const PageSelection& selection);

}  // namespace pdf

namespace viewport {

// A binary indexed tree over window heights (n + 1 slots), built in one pass.
class HeightTree {
 public:
  explicit HeightTree(const std::vector<float>& heights);
  // The height of window h (prefix(h + 1) - prefix(h)).
  double height(std::size_t h) const;
  double prefix(std::size_t k) const;
  std::size_t size() const { return tree_.size() - 1; }

 private:
  std::vector<double> tree_;
};

struct WindowKey {
  std::uint64_t key = 0;
  std::uint64_t second = 0;
  bool operator==(const WindowKey&) const = default;
};

struct NewWindow {
  WindowKey id;
  float estimate = 0;
  std::optional<float> measured;  // the mounted view's height, when one shows it
};

// The heights of a new model: measured, else the previous model's (its windows
// sorted by key), else the estimate; never below 1.
std::vector<float> window_heights(const std::vector<NewWindow>& windows, const std::vector<WindowKey>& previous,
                                  const HeightTree& previous_heights);

}  // namespace viewport

namespace paint {

struct LinkRange {
  std::optional<std::string> target;
  std::size_t start = 0;
  std::size_t end = 0;
};
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
};
// Drops ranges touching an excluded one and makes the rest disjoint and ordered,
// each starting no earlier than the previous kept end (the first: `from`).
std::vector<LinkRange> filter_link_ranges(const std::vector<LinkRange>& ranges, const std::vector<Span>& excluded,
                                          std::size_t from);

}  // namespace paint

namespace markdown_lint {

// The non-blank lines of a code block's texts, line ends removed.
std::vector<std::string> code_block_lines(const std::vector<std::string>& texts);

}  // namespace markdown_lint

namespace layout {

struct StyledRun {
  std::size_t start = 0;
  std::size_t end = 0;
  std::uint32_t size_thousandths = 0;  // 0: none
  bool wide_chip = false;
  bool narrow_chip = false;
  bool script = false;
};
struct RunGeometry {
  std::size_t first_glyph = 0, end_glyph = 0;
  double xa = 0, xb = 0;
  double scale = 1;
  double left_padding = 0, right_padding = 0;
  std::size_t start = 0;
};
// The geometry of run j over glyph positions (byte offset, x) sorted by offset.
RunGeometry run_geometry(const std::vector<StyledRun>& runs, std::size_t j,
                         const std::vector<std::pair<std::size_t, double>>& glyphs, double font_size,
                         double end_position);

struct MarkedPosition {
  std::size_t offset = 0;  // of a three-byte character
  double x = 0;
};
// Each mark's x moved back by the advance of its character, read from the glyph positions
// (byte offset, x) sorted by offset; past the last glyph the layout's end position counts.
void unadvance_marked_positions(std::vector<MarkedPosition>& marks,
                                const std::vector<std::pair<std::size_t, double>>& glyphs, double end_position);

}  // namespace layout

namespace viewport {

// Per pane: 0 at the top, 1 at the bottom with the caret shown there, else 2.
int scroll_anchor(double offset, double max_offset, bool caret_in_pane);

}  // namespace viewport

}  // namespace kova::components
