/*
 * Rebuilds tables as byte ranges by scanning the window's source again, since a "table" node gives
 * only the table's own range. For a pipe table, table_at takes the node, asks container_prefix_at
 * what the enclosing list item or quote puts before a line, steps over that on each line and
 * splits the remainder at its pipes. table_cells_at looks among the window's semantic HTML grids
 * first and falls back to that pipe model, and grid_cell_at searches the grid it returns. The
 * results hold offsets into the window text, so they are of use only for the window they came
 * from.
 */
#include "kova_mark/table_model.h"

#include <algorithm>

#include "common/utf8_char.h"
#include "common/white_space.h"

namespace kova {

namespace {

bool table_blank_byte(char c) {
  return c == ' ' || c == '\t';
}

// Reads only the byte before `at`, so `at` may equal the text's size but must not exceed it.
uint64_t table_line_start_of(std::string_view text, uint64_t at) {
  while (at > 0 && text[at - 1] != '\n') --at;
  return at;
}

// Text before a line's content as the prefix it stands for: tabs to the next multiple of 4,
// ">" kept, every other character one space.
std::string table_prefix_columns(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (utf8::is_continuation(static_cast<unsigned char>(c))) continue;  // one column per character
    // `out` holds one byte per column, so its size is the current column: after "- " a tab adds 4
    // - 2 = 2 spaces, and at column 4 it adds a full 4.
    if (c == '\t')
      out.append(4 - out.size() % 4, ' ');
    else
      out += c == '>' ? '>' : ' ';
  }
  return out;
}

// Width of a list marker with its delimiter and one blank: 2 for a bullet, 4 for number 12 ("12.
// "). Quotes give 0 because the caller writes their "> " itself.
uint64_t table_marker_columns(const parse::WindowContainer& c) {
  if (c.kind == parse::WindowContainer::Kind::ListItem) {
    if (!c.ordered) return 2;
    uint64_t digits = 1;
    for (uint64_t n = c.number; n >= 10; n /= 10) ++digits;
    return digits + 2;
  }
  return 0;
}

// Used when no item or quote node of the window holds the offset, so the only evidence of
// containers is the chain the window was opened with and the blanks at the start of the line.
BasicResult<std::string, EditWindowError> table_prefix_from_chain(const parse::ParsedWindow& window,
                                                                  uint64_t offset) {
  const std::string_view text = *window.text;
  const uint64_t line = table_line_start_of(text, offset);
  const std::string_view before = text.substr(line, offset - line);
  const size_t lead = std::find_if_not(before.begin(), before.end(), table_blank_byte) - before.begin();
  std::string actual;
  // With nothing but blanks before the offset, they count as a prefix only if the chain names a
  // container; otherwise they are plain indentation and are dropped.
  if (lead == before.size())
    actual = window.container_prefix.empty() ? std::string() : std::string(before);
  else
    actual = std::string(before.substr(0, lead));
  std::string expected;
  for (const auto& c : window.container_prefix) {
    if (c.kind == parse::WindowContainer::Kind::Quote)
      expected += "> ";
    else
      expected.append(table_marker_columns(c), ' ');
  }
  // A bullet item in the chain expects two spaces: a line with "  " passes, one with no
  // indentation gives Context. Blanks beyond the expected ones are kept in the result.
  if (!actual.starts_with(expected)) return EditWindowError::context(table_insert::kMissingContainerPrefix);
  return actual;
}

// A line's content split at its pipes: a pipe right after a backslash stays in its cell, and
// code spans play no part, as in the GFM table extension's reference parser.
std::vector<table::CellRange> table_line_cells(std::string_view text, uint64_t from, uint64_t to) {
  std::vector<uint64_t> separators;
  // The test for `from` keeps the scan from looking at a byte before the line's content.
  for (uint64_t i = from; i < to; ++i)
    if (text[i] == '|' && (i == from || text[i - 1] != '\\')) separators.push_back(i);
  std::vector<table::CellRange> segments;
  uint64_t s = from;
  for (uint64_t p : separators) {
    segments.emplace_back(s, p);
    s = p + 1;
  }
  segments.emplace_back(s, to);
  auto blank = [&](const table::CellRange& r) {
    const std::string_view seg = text.substr(r.first, r.second - r.first);
    return white_space::leading_bytes(seg) == seg.size();
  };
  size_t first = 0, last = segments.size();
  // The outer pipes leave blank segments that are not cells: "| a | b |" splits into four segments
  // and keeps two. Without a leading pipe, "a | b" keeps both of its segments, and a line without
  // pipes stays one cell even when blank.
  if (!separators.empty() && blank(segments.front())) first = 1;
  if (segments.size() > 1 && blank(segments.back())) --last;
  std::vector<table::CellRange> cells;
  for (size_t k = first; k < last; ++k) {
    auto [a, b] = segments[k];
    uint64_t x = a;
    while (x < b && table_blank_byte(text[x])) ++x;
    if (x == b) {
      // Between the first two blanks, where the renderer puts a blank cell's caret: text typed
      // there keeps a blank on either side ("|  |" takes "x" as "| x |").
      const uint64_t at = b - a >= 2 ? a + 1 : a;
      cells.emplace_back(at, at);
      continue;
    }
    while (b > x && table_blank_byte(text[b - 1])) --b;
    cells.emplace_back(x, b);
  }
  return cells;
}

}  // namespace

namespace table_insert {

std::optional<WindowNode> container_node_at(const std::vector<WindowNode>& nodes, std::string_view text,
                                            uint64_t offset) {
  std::optional<WindowNode> found;
  for (const auto& n : nodes) {
    if (n.kind != "item" && n.kind != "quote") continue;
    const bool inside = n.start <= offset && offset < n.end;
    const bool at_end = offset == n.end && (offset >= text.size() || offset == 0 || text[offset - 1] != '\n');
    // A later match replaces an earlier one, so the result is the innermost container as long as
    // the list puts outer nodes before the ones they hold.
    if (inside || at_end) found = n;
  }
  return found;
}

BasicResult<std::string, EditWindowError> container_prefix_at(const parse::ParsedWindow& window,
                                                              uint64_t offset) {
  const std::string_view text = window.text ? std::string_view(*window.text) : std::string_view();
  if (offset > text.size()) return EditWindowError::range();
  auto node = container_node_at(window.nodes, text, offset);
  if (!node) return table_prefix_from_chain(window, offset);
  // A quote or bullet marker is one character. An ordered marker is its digits and one delimiter,
  // so "12)" ends three bytes after the node's start.
  uint64_t marker_end = node->start + 1;
  if (node->kind == "item" && node->start < text.size() && text[node->start] != '-' &&
      text[node->start] != '*' && text[node->start] != '+') {
    marker_end = node->start;
    while (marker_end < text.size() && text[marker_end] >= '0' && text[marker_end] <= '9') ++marker_end;
    ++marker_end;
  }
  if (marker_end > text.size()) return EditWindowError::range();
  uint64_t content = marker_end;
  // An item's content starts after all the blanks, while a quote owns at most one, and further
  // blanks belong to what is quoted.
  if (node->kind == "item") {
    while (content < text.size() && table_blank_byte(text[content])) ++content;
  } else if (content < text.size() && table_blank_byte(text[content])) {
    ++content;
  }
  // Starting from the line's beginning takes in outer containers too: for "> - x" the item gives
  // ">   ".
  const uint64_t line = table_line_start_of(text, node->start);
  std::string out = table_prefix_columns(text.substr(line, content - line));
  if (node->kind == "item") {
    const uint64_t w = table_prefix_columns(text.substr(line, marker_end - line)).size();
    // Five or more blank columns after a list marker mean indented code, whose item content starts
    // one column after the marker: "-      x" measures 7 columns against w = 1 and is cut to 2.
    if (out.size() > w + 4) out.resize(w + 1);
  }
  // A marker with no blank after it, as in ">x", still needs one column on the lines that follow.
  if (content == marker_end) out += ' ';
  return out;
}

bool line_bounds_of_node(const std::optional<WindowNode>& node, bool fallback, std::string_view text,
                         uint64_t position) {
  if (!node) return fallback;
  // Both offsets are capped because table_line_start_of reads the byte before its argument.
  const auto clamp = [&](uint64_t at) { return std::min<uint64_t>(at, text.size()); };
  return table_line_start_of(text, clamp(node->start)) == table_line_start_of(text, clamp(position));
}

}  // namespace table_insert

namespace table {

uint64_t content_start_after_prefix(std::string_view text, uint64_t line_start, uint64_t content_end,
                                    std::string_view prefix) {
  // A table inside a container can start in mid-line, with the markers already behind it; looking
  // for them again would be wrong there.
  if (line_start != 0 && (line_start > text.size() || text[line_start - 1] != '\n')) return line_start;
  uint64_t p = line_start;
  auto skip_blanks = [&] {
    while (p < content_end && table_blank_byte(text[p])) ++p;
  };
  for (char c : prefix) {
    if (c != '>') continue;
    skip_blanks();
    // A missing ">" is passed over, so a line with fewer markers than the prefix still yields its
    // content.
    if (p < content_end && text[p] == '>') ++p;
  }
  skip_blanks();
  return p;
}

// Cells are trimmed, so a pipe or the padding beside it belongs to none: in "| ab | c |" offset 4
// is in the first cell and offset 5 gives nothing.
std::optional<std::pair<uint64_t, uint64_t>> TableModel::cell_at(uint64_t offset) const {
  for (uint64_t r = 0; r < rows.size(); ++r)
    for (uint64_t c = 0; c < rows[r].cells.size(); ++c)
      if (rows[r].cells[c].first <= offset && offset <= rows[r].cells[c].second) return std::pair{r, c};
  return std::nullopt;
}

std::optional<TableModel> table_at(const parse::ParsedWindow& window, uint64_t offset) {
  if (!window.text) return std::nullopt;
  const std::string_view text = *window.text;
  const WindowNode* node = nullptr;
  for (const auto& n : window.nodes) {
    if (n.kind == "table" && n.start <= offset && offset <= n.end) {
      node = &n;
      break;
    }
  }
  if (!node || node->end > text.size()) return std::nullopt;
  auto prefix = table_insert::container_prefix_at(window, node->start);
  if (!prefix) return std::nullopt;
  std::vector<TableRow> lines;
  for (uint64_t at = node->start; at < node->end;) {
    const size_t nl = text.find('\n', at);
    // The last line stops at the node's end even when its line break lies beyond it.
    const uint64_t line_end = nl == std::string_view::npos || nl >= node->end ? node->end : nl + 1;
    uint64_t content_end = line_end;
    while (content_end > at && (text[content_end - 1] == '\n' || text[content_end - 1] == '\r'))
      --content_end;
    const uint64_t content = content_start_after_prefix(text, at, content_end, *prefix);
    lines.push_back({table_line_cells(text, content, content_end), at, line_end});
    at = line_end;
  }
  // A pipe table needs its header and its delimiter line.
  if (lines.size() < 2) return std::nullopt;
  TableModel model;
  // With the delimiter set apart, rows[1] is the first body row although it is the third source
  // line.
  model.delimiter = std::move(lines[1]);
  model.rows.push_back(std::move(lines[0]));
  for (size_t i = 2; i < lines.size(); ++i) model.rows.push_back(std::move(lines[i]));
  model.start = node->start;
  model.end = node->end;
  return model;
}

std::optional<TableGrid> table_cells_at(const parse::ParsedWindow& window, uint64_t offset) {
  for (const auto& t : window.html_grids) {
    if (t.start <= offset && offset < t.end) {
      TableGrid grid{{}, t.start, t.end, t.rows, t.columns, true};
      grid.cells.reserve(t.cells.size());
      for (const auto& c : t.cells)
        grid.cells.push_back({c.content_start, c.content_end, c.row, c.column, c.row_span, c.column_span});
      return grid;
    }
  }
  auto model = table_at(window, offset);
  if (!model) return std::nullopt;
  // Rows are copied as they stand: a short row gives fewer cells, and a long one gives cells whose
  // column is at or past the grid's column count, which comes from the delimiter.
  TableGrid grid{{}, model->start, model->end, model->rows.size(), model->columns(), false};
  for (uint64_t r = 0; r < model->rows.size(); ++r)
    for (uint64_t c = 0; c < model->rows[r].cells.size(); ++c)
      grid.cells.push_back({model->rows[r].cells[c].first, model->rows[r].cells[c].second, r, c, 1, 1});
  return grid;
}

// A cell that spans several rows or columns answers with its top-left slot.
std::optional<GridPosition> grid_cell_at(const parse::ParsedWindow& window, uint64_t offset) {
  auto grid = table_cells_at(window, offset);
  if (!grid) return std::nullopt;
  for (const auto& c : grid->cells)
    if (c.start <= offset && offset <= c.end) return GridPosition{grid->start, c.row, c.column};
  return std::nullopt;
}

}  // namespace table

}  // namespace kova
