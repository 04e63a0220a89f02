/*
 * Stateless rules over plain lists that the caller passes in: picking a node, region or list,
 * filtering cells, pages and link ranges, and measuring runs and windows. Most of the pickers
 * return an index into the caller's vector, which holds only while that vector keeps its order.
 * Ranges are byte offsets and mostly half-open; the places that include the end say so.
 * `HeightTree` is the one type with behaviour of its own, and `window_heights` reads the previous
 * model's heights through it.
 */
#include "components/editor_callbacks.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace kova::components {

namespace editing_rules {

namespace {

// An inverted range counts as 0 long, since the unsigned subtraction would otherwise wrap to a
// huge length.
std::size_t length_of(const Node& n) { return n.end < n.start ? 0 : n.end - n.start; }

bool is_one_of(const std::string& name, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

// Smallest key, first on ties.
template <class Qualifies, class Key>
std::optional<std::size_t> smallest(const std::vector<Node>& nodes, Qualifies qualifies, Key key) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!qualifies(nodes[i])) continue;
    // The strict comparison keeps the earlier of equals: for keys 5, 3, 3 the best moves to index
    // 1 and stays there.
    if (!best || key(nodes[i]) < key(nodes[*best])) best = i;
  }
  return best;
}

// Only Unicode white space between the list's end and the offset.
bool blank_between(std::string_view text, std::size_t from, std::size_t to) {
  // Keeps the pointer arithmetic below inside the text. When `from` equals `to` the gap is empty
  // and counts as blank, so a list ending right at the offset qualifies.
  if (from > to || to > text.size()) return false;
  const QString gap = QString::fromUtf8(text.data() + from, static_cast<qsizetype>(to - from));
  return std::all_of(gap.begin(), gap.end(), [](QChar c) { return c.isSpace(); });
}

// Largest end, last on ties.
template <class Qualifies>
std::optional<std::size_t> last_ending(const std::vector<Node>& nodes, std::string_view text, std::size_t offset,
                                       Qualifies qualifies) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node& n = nodes[i];
    // The white space test comes last because it decodes the whole gap; it also relies on `n.end`
    // being at or before the offset.
    if (n.name != "list" || n.end > offset || !qualifies(n) || !blank_between(text, n.end, offset)) continue;
    // `>=` lets the later node win: if an outer list and one listed after it both end at 40, the
    // second is taken.
    if (!best || n.end >= nodes[*best].end) best = i;
  }
  return best;
}

}  // namespace

// The end is exclusive, so with a paragraph at 0..10 and a heading at 10..20, offset 10 finds the
// heading.
std::optional<std::size_t> structural_node_at(const std::vector<Node>& nodes, std::size_t offset) {
  return smallest(
      nodes,
      [&](const Node& n) {
        return n.start <= offset && offset < n.end &&
               is_one_of(n.name, {"code", "html", "table", "image", "heading", "paragraph"});
      },
      length_of);
}

std::optional<std::size_t> first_block_in(const std::vector<Node>& nodes, std::size_t start, std::size_t end) {
  return smallest(
      nodes,
      [&](const Node& n) { return n.start >= start && n.end <= end && is_one_of(n.name, {"code", "heading", "paragraph"}); },
      [](const Node& n) { return n.start; });
}

// The end is inclusive here, unlike in `structural_node_at`, so a caret right after a quote's last
// character still finds it. Of nested quotes the shortest, and so the inner one, wins.
std::optional<std::size_t> quote_at(const std::vector<Node>& nodes, std::size_t caret) {
  return smallest(
      nodes, [&](const Node& n) { return n.name == "quote" && n.start <= caret && caret <= n.end; }, length_of);
}

std::optional<std::size_t> sibling_list_before(const std::vector<Node>& nodes, std::string_view text,
                                               std::optional<std::size_t> parent, std::size_t offset) {
  // Compares two optionals: an empty `parent` matches only lists that have no parent themselves.
  return last_ending(nodes, text, offset, [&](const Node& n) { return n.parent == parent; });
}

std::optional<std::size_t> outer_list_before(const std::vector<Node>& nodes, std::string_view text,
                                             std::size_t offset) {
  return last_ending(nodes, text, offset, [&](const Node& n) {
    // A parent index outside the list is treated as no parent; that check has to stand before the
    // lookup it guards.
    return !n.parent || *n.parent >= nodes.size() || nodes[*n.parent].name != "item";
  });
}

std::vector<Replacement> drop_noop_replacements(std::vector<Replacement> replacements) {
  // Both conditions are needed: an empty range with text is an insertion, and a range with empty
  // text is a deletion.
  std::erase_if(replacements, [](const Replacement& r) { return r.start == r.end && r.text.empty(); });
  return replacements;
}

}  // namespace editing_rules

namespace table_cells {

Align delimiter_alignment(std::string_view cell) {
  const std::string t = QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size())).trimmed().toStdString();
  // `front()` and `back()` below need at least one character.
  if (t.empty()) return Align::None;
  if (t.front() == ':') return t.back() == ':' ? Align::Center : Align::Left;  // a lone ":" too
  if (t.back() == ':') return Align::Right;
  return Align::None;
}

std::optional<std::vector<std::uint32_t>> parse_colwidths(std::string_view value) {
  std::vector<std::uint32_t> out;
  std::size_t i = 0;
  while (true) {
    const std::size_t comma = value.find(',', i);
    std::string_view piece = value.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i);
    // Takes off one plus sign only, so "++5" fails the digit test that follows.
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    // One bad piece rejects the whole value: "", "10," and "10, 20" all give none, the last
    // because of its blank.
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    std::uint32_t n = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
    // Only digits get this far, so what fails here is a number too large for 32 bits, such as
    // 4294967296.
    if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    out.push_back(n);
    if (comma == std::string_view::npos) return out;
    // After a trailing comma this equals `value.size()`, which `substr` accepts and answers with
    // an empty piece.
    i = comma + 1;
  }
}

void delete_row(std::vector<Cell>& cells, std::size_t row) {
  // A cell that starts in this row but spans further down stays, and the remaining cells keep
  // their row numbers.
  std::erase_if(cells, [&](const Cell& c) { return c.row == row && c.rowspan <= 1; });
}

void delete_column(std::vector<Cell>& cells, std::size_t column) {
  std::erase_if(cells, [&](const Cell& c) { return c.column == column && c.colspan == 1; });
}

void truncate_grid(std::vector<Cell>& cells, std::size_t rows, std::size_t columns) {
  // Goes by where a cell starts: in a grid cut to 4 columns, a cell at column 2 with colspan 3
  // stays, its span unchanged.
  std::erase_if(cells, [&](const Cell& c) { return c.row >= rows || c.column >= columns; });
}

std::vector<std::size_t> cells_covering(const std::vector<Cell>& cells, const std::vector<std::size_t>& indices,
                                        std::size_t row) {
  std::vector<std::size_t> out;
  for (std::size_t i : indices) {
    // Indices past the end are skipped. Only the end of the span is tested, so the indices should
    // name cells that start at or above `row`: a cell at row 2 with rowspan 2 is kept for row 3
    // and dropped for row 4.
    if (i < cells.size() && cells[i].row + cells[i].rowspan > row) out.push_back(i);
  }
  return out;
}

std::optional<std::size_t> region_at(const std::vector<Region>& regions, std::size_t offset) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const Region& r = regions[i];
    // The end is exclusive, so a region of length 0 holds no offset.
    if (r.start > offset || offset >= r.start + r.length) continue;
    if (!best || r.length < regions[*best].length) best = i;
  }
  return best;
}

}  // namespace table_cells

namespace pdf {

std::vector<std::size_t> select_pages(std::size_t page_count, const PageSelection& selection) {
  std::vector<std::size_t> kept;
  for (std::size_t n = 0; n < page_count; ++n) {
    // No ranges at all means no range filter. Walking the pages rather than the ranges keeps the
    // result ascending and free of duplicates even when ranges overlap.
    if (!selection.ranges.empty() &&
        std::none_of(selection.ranges.begin(), selection.ranges.end(),
                     [&](const auto& r) { return r.first <= n && n <= r.second; })) {
      continue;
    }
    // Parity goes by the zero-based index: of 6 pages with range 1..4 and parity 1, indices 1 and
    // 3 are kept.
    if (selection.parity && static_cast<int>(n % 2) != *selection.parity) continue;
    kept.push_back(n);
  }
  return kept;
}

}  // namespace pdf

namespace viewport {

HeightTree::HeightTree(const std::vector<float>& heights) : tree_(heights.size() + 1, 0.0) {
  for (std::size_t i = 1; i < tree_.size(); ++i) {
    tree_[i] += heights[i - 1];
    // Adds the lowest set bit of `i` to find the slot that also covers this one. Ascending order
    // matters, as slot `i` must be complete before it is passed up: heights 1, 2, 3, 4 give slots
    // 1, 3, 3, 10.
    const std::size_t up = i + (i & (~i + 1));
    if (up < tree_.size()) tree_[up] += tree_[i];
  }
}

double HeightTree::prefix(std::size_t k) const {
  double sum = 0;
  // Each step clears the lowest set bit, so the cost is logarithmic: with the slots 1, 3, 3, 10,
  // `prefix(3)` adds slot 3 and slot 2 for 6. A `k` above `size()` makes `at` throw.
  for (; k > 0; k &= k - 1) sum += tree_.at(k);
  return sum;
}

double HeightTree::height(std::size_t h) const { return prefix(h + 1) - prefix(h); }

std::vector<float> window_heights(const std::vector<NewWindow>& windows, const std::vector<WindowKey>& previous,
                                  const HeightTree& previous_heights) {
  std::vector<float> out;
  out.reserve(windows.size());
  for (const auto& w : windows) {
    float h = w.estimate;
    if (w.measured) {
      h = *w.measured;
    } else {
      // The search needs `previous` sorted by key, and a position in it is used as the window
      // number in `previous_heights`, so both must describe the same model.
      auto it = std::lower_bound(previous.begin(), previous.end(), w.id.key,
                                 [](const WindowKey& k, std::uint64_t key) { return k.key < key; });
      // Only the first entry with the key is looked at; if its `second` differs, the estimate
      // stands.
      if (it != previous.end() && it->key == w.id.key && it->second == w.id.second) {
        h = static_cast<float>(previous_heights.height(static_cast<std::size_t>(it - previous.begin())));
      }
    }
    out.push_back(std::max(h, 1.0f));
  }
  return out;
}

}  // namespace viewport

namespace paint {

std::vector<LinkRange> filter_link_ranges(const std::vector<LinkRange>& ranges, const std::vector<Span>& excluded,
                                          std::size_t from) {
  std::vector<LinkRange> kept;
  std::size_t floor = from;
  for (const auto& r : ranges) {
    const bool touches = std::any_of(excluded.begin(), excluded.end(), [&](const Span& x) {
      // An empty range overlaps nothing by the test below, so it is checked as a point instead.
      if (r.start == r.end) return x.start <= r.start && r.start < x.end;
      return r.start < x.end && x.start < r.end;
    });
    if (touches) continue;
    LinkRange k = r;
    // Exclusion was judged on the untrimmed range; now the overlap with the last kept one is cut.
    // From 0, the ranges 2..6, 4..9 and 5..8 become 2..6 and 6..9, and the third is used up and
    // dropped.
    k.start = std::max(k.start, floor);
    if (k.start >= k.end) continue;
    floor = k.end;
    kept.push_back(std::move(k));
  }
  return kept;
}

}  // namespace paint

namespace markdown_lint {

std::vector<std::string> code_block_lines(const std::vector<std::string>& texts) {
  std::vector<std::string> lines;
  for (const auto& text : texts) {
    std::size_t i = 0;
    while (i < text.size()) {
      std::size_t nl = text.find('\n', i);
      std::string line = text.substr(i, nl == std::string::npos ? std::string::npos : nl - i);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Trimming is only for the blank test; the line is kept with its indentation and trailing
      // blanks.
      if (!QString::fromStdString(line).trimmed().isEmpty()) lines.push_back(std::move(line));
      if (nl == std::string::npos) break;
      i = nl + 1;
    }
  }
  return lines;
}

}  // namespace markdown_lint

namespace layout {

namespace {

using Glyphs = std::vector<std::pair<std::size_t, double>>;

// Index of the first glyph whose offset is not below `offset`.
std::size_t first_glyph_at(const Glyphs& glyphs, std::size_t offset) {
  return static_cast<std::size_t>(
      std::lower_bound(glyphs.begin(), glyphs.end(), offset, [](const auto& g, std::size_t o) { return g.first < o; }) -
      glyphs.begin());
}

double glyph_x(const Glyphs& glyphs, std::size_t i, double end_position) {
  return i < glyphs.size() ? glyphs[i].second : end_position;
}

}  // namespace

void unadvance_marked_positions(std::vector<MarkedPosition>& marks, const Glyphs& glyphs, double end_position) {
  for (auto& mark : marks) {
    const double at = glyph_x(glyphs, first_glyph_at(glyphs, mark.offset), end_position);
    // The character is three bytes long, so the next glyph starts at `offset + 3`. With glyphs (0,
    // 0), (3, 12), (6, 20), a mark at offset 3 with x 20 moves back by 8 to 12.
    const double after = glyph_x(glyphs, first_glyph_at(glyphs, mark.offset + 3), end_position);
    mark.x -= after - at;
  }
}

RunGeometry run_geometry(const std::vector<StyledRun>& runs, std::size_t j, const Glyphs& glyphs, double font_size,
                         double end_position) {
  // Throws when `j` is out of range, so the neighbour lookups below can rely on it.
  const StyledRun& run = runs.at(j);
  auto first_at = [&](std::size_t offset) { return first_glyph_at(glyphs, offset); };
  auto x_at = [&](std::size_t i) { return glyph_x(glyphs, i, end_position); };
  RunGeometry g;
  g.first_glyph = first_at(run.start);
  g.end_glyph = first_at(run.end);
  g.xa = x_at(g.first_glyph);
  g.xb = x_at(g.end_glyph);
  g.start = run.start;
  if (run.wide_chip || run.narrow_chip) {
    // The narrow padding wins if both flags are set. At font size 16 it is 2.88, and the wide one
    // is 6.
    const double p = (run.narrow_chip ? 0.18 : 0.375) * font_size;
    auto chip = [](const StyledRun& r) { return r.wide_chip || r.narrow_chip; };
    // Neighbouring chips of either kind join into one, so only the outer edges of such a row are
    // padded.
    g.left_padding = j == 0 || !chip(runs[j - 1]) ? p : 0;
    g.right_padding = j + 1 >= runs.size() || !chip(runs[j + 1]) ? p : 0;
  }
  // The factors multiply: 1200 thousandths in a wide chip with `script` set gives 1.2 * 0.75 *
  // 0.92 = 0.828.
  g.scale = run.size_thousandths == 0 ? 1.0 : run.size_thousandths / 1000.0;
  if (run.script) g.scale *= 0.75;
  if (run.wide_chip) g.scale *= 0.92;
  return g;
}

}  // namespace layout

namespace viewport {

int scroll_anchor(double offset, double max_offset, bool caret_in_pane) {
  // The top is tested first, so content that fits its pane (`max_offset` 0) reports 0. Half a unit
  // of slack absorbs rounding: 299.7 of 300 counts as the bottom.
  if (std::abs(offset) <= 0.5) return 0;
  if (std::abs(max_offset - offset) <= 0.5) return caret_in_pane ? 1 : 2;
  return 2;
}

}  // namespace viewport

}  // namespace kova::components
