/*
 * Changes the grid of an HTML table and writes the whole table out again. apply_table_operation
 * copies the parsed cells into a working list, edits positions, spans, widths, header flags or
 * alignments there, and sorts it. write_table turns the list into text, read_semantic_table parses
 * that text, and reads_as compares the two grids before a rewrite is returned. Contents and
 * alignments are held as views, so the source text and the parsed table must stay alive through
 * the call.
 */
#include "tables/table_operation.h"

#include <algorithm>
#include <vector>

#include "tables/table_limits.h"

namespace kova::html_table {

namespace {

constexpr std::string_view kNewCellContent = "<p></p>";
constexpr std::string_view kAlignmentNames[] = {"left", "center", "right"};

// A cell as the operation moves it; its content stays a view of the source.
struct Cell {
  std::string_view content;
  std::vector<uint32_t> widths;
  std::string_view align;  // empty: none
  uint64_t row = 0, column = 0;
  uint64_t row_span = 1, column_span = 1;
  bool header = false;

  // The comparison comes first because r - row would wrap for a smaller r. A cell at row 1 with
  // span 2 covers rows 1 and 2, not 3.
  bool covers_row(uint64_t r) const { return row <= r && r - row < row_span; }
  bool covers_column(uint64_t c) const { return column <= c && c - column < column_span; }
};

Cell new_cell(uint64_t row, uint64_t column, bool header) {
  Cell c;
  c.content = kNewCellContent;
  c.row = row;
  c.column = column;
  c.header = header;
  return c;
}

// One header cell starting in row 0 is enough; InsertColumn and Resize then make their new cells
// in that row headers too.
bool row_zero_has_header(const std::vector<Cell>& cells) {
  return std::any_of(cells.begin(), cells.end(), [](const Cell& c) { return c.row == 0 && c.header; });
}

void write_cell(const Cell& c, std::string& out) {
  write_canonical_cell(out, c.header, c.row_span, c.column_span, c.widths, c.align, c.content);
}

// The canonical form: cells sorted by row, then column; a row where no cell starts is an empty tr.
std::string write_table(const std::vector<Cell>& cells, uint64_t rows) {
  std::string out = "<table data-kova-table=\"semantic\"><tbody>";
  std::size_t next = 0;
  // The cursor next passes over the list once, so the list must be sorted: a cell out of order
  // would stop it, and that cell and all after it would be left out.
  for (uint64_t r = 0; r < rows; ++r) {
    out += "<tr>";
    for (; next < cells.size() && cells[next].row == r; ++next) write_cell(cells[next], out);
    out += "</tr>";
  }
  out += "</tbody></table>";
  return out;
}

// The written table as read again holds exactly the cells the operation made.
bool reads_as(const SemanticTable& t, const std::vector<Cell>& cells, uint64_t rows, uint64_t columns) {
  if (t.rows != rows || t.columns != columns || t.cells.size() != cells.size()) return false;
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const SemanticCell& got = t.cells[k];
    const Cell& want = cells[k];
    if (got.row != want.row || got.column != want.column || got.row_span != want.row_span ||
        got.column_span != want.column_span || got.header != want.header || got.column_widths != want.widths ||
        got.align.value_or(std::string()) != want.align) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Attributes come in one fixed order, and a span of 1, an empty width list or an empty alignment
// writes none, so equal cells give equal text. Widths 80 and 0 are written as 80,0. The content
// goes in as markup, without escaping.
void write_canonical_cell(std::string& out, bool header, uint64_t row_span, uint64_t column_span,
                          const std::vector<uint32_t>& widths, std::string_view align, std::string_view content) {
  const char* tag = header ? "th" : "td";
  out += '<';
  out += tag;
  if (row_span > 1) out += " rowspan=\"" + std::to_string(row_span) + '"';
  if (column_span > 1) out += " colspan=\"" + std::to_string(column_span) + '"';
  if (!widths.empty()) {
    out += " data-colwidth=\"";
    for (std::size_t k = 0; k < widths.size(); ++k) {
      if (k > 0) out += ',';
      out += std::to_string(widths[k]);
    }
    out += '"';
  }
  if (!align.empty()) {
    out += " data-align=\"";
    out += align;
    out += '"';
  }
  out += '>';
  out += content;
  out += "</";
  out += tag;
  out += '>';
}

std::optional<TableOperation> table_operation_from_code(uint8_t code, uint64_t index, uint64_t second,
                                                        uint8_t value) {
  switch (code) {
    case 0: return op::InsertRow{index};
    case 1: return op::DeleteRow{index};
    case 2: return op::InsertColumn{index};
    case 3: return op::DeleteColumn{index};
    case 4: return op::Resize{index, second};
    case 5: return op::SetHeaderRow{value != 0};
    case 6:
      // Indexes and sizes are left to apply_table_operation, which knows the table. The alignment
      // byte is checked before the cast, so the enum holds only its four named values.
      if (value > 3) return std::nullopt;
      return op::AlignColumn{index, static_cast<CellAlignment>(value)};
    default: return std::nullopt;
  }
}

BasicResult<TableRewrite, EditWindowError> apply_table_operation(const SemanticTable& table, std::string_view text,
                                                                 uint64_t base, const TableOperation& operation) {
  if (table.start > table.end || table.end > text.size()) return EditWindowError::range();
  std::vector<Cell> cells;
  cells.reserve(table.cells.size());
  for (const SemanticCell& s : table.cells) {
    // Checked before substr: a start past the text would throw, and an end before the start would
    // wrap to a huge length.
    if (s.content_start > s.content_end || s.content_end > text.size()) return EditWindowError::range();
    Cell c;
    c.content = text.substr(s.content_start, s.content_end - s.content_start);
    c.widths = s.column_widths;
    if (s.align) c.align = *s.align;
    c.row = s.row;
    c.column = s.column;
    c.row_span = s.row_span;
    c.column_span = s.column_span;
    c.header = s.header;
    cells.push_back(std::move(c));
  }
  uint64_t rows = table.rows, columns = table.columns;

  if (const auto* o = std::get_if<op::InsertRow>(&operation)) {
    const uint64_t i = o->index;
    if (i > rows) return EditWindowError::range();
    // Cells at or below the new row move down, and a cell that reaches over it from above grows.
    // With i = 1, a cell at row 0 with span 2 gets span 3, while one with span 1 stays and a new
    // cell goes below it.
    for (Cell& c : cells) {
      if (c.row >= i) {
        ++c.row;
      } else if (i - c.row < c.row_span) {
        ++c.row_span;
      }
    }
    // After the shift only the grown cells cover row i, so the columns they leave free are the
    // ones that need a new cell.
    std::vector<bool> covered(columns, false);
    for (const Cell& c : cells) {
      if (!c.covers_row(i)) continue;
      std::fill(covered.begin() + static_cast<std::ptrdiff_t>(c.column),
                covered.begin() + static_cast<std::ptrdiff_t>(std::min(columns, c.column + c.column_span)), true);
    }
    for (uint64_t m = 0; m < columns; ++m) {
      if (!covered[m]) cells.push_back(new_cell(i, m, false));  // body cells, above the header too
    }
    ++rows;
  } else if (const auto* o = std::get_if<op::DeleteRow>(&operation)) {
    const uint64_t i = o->index;
    if (i >= rows || rows == 1) return EditWindowError::range();
    // Cells that lie only in row i go first; otherwise the loop below would reduce their span to
    // 0.
    std::erase_if(cells, [&](const Cell& c) { return c.row == i && c.row_span == 1; });
    for (Cell& c : cells) {
      if (c.row > i) {
        --c.row;
      } else if (c.covers_row(i)) {
        --c.row_span;  // a span that began in row i now begins in the row after it
      }
    }
    --rows;
  } else if (const auto* o = std::get_if<op::InsertColumn>(&operation)) {
    const uint64_t i = o->index;
    if (i > columns) return EditWindowError::range();
    const bool header = row_zero_has_header(cells);
    for (Cell& c : cells) {
      if (c.column >= i) {
        ++c.column;
      } else if (i - c.column < c.column_span) {
        // A 0 goes in at the new column's place, so later widths stay with their columns: at
        // column 1 with widths 80,90,100, inserting at 2 gives 80,0,90,100.
        if (!c.widths.empty()) c.widths.insert(c.widths.begin() + static_cast<std::ptrdiff_t>(i - c.column), 0);
        ++c.column_span;
      }
    }
    std::vector<bool> covered(rows, false);
    for (const Cell& c : cells) {
      if (!c.covers_column(i)) continue;
      std::fill(covered.begin() + static_cast<std::ptrdiff_t>(c.row),
                covered.begin() + static_cast<std::ptrdiff_t>(std::min(rows, c.row + c.row_span)), true);
    }
    for (uint64_t k = 0; k < rows; ++k) {
      if (!covered[k]) cells.push_back(new_cell(k, i, k == 0 && header));
    }
    ++columns;
  } else if (const auto* o = std::get_if<op::DeleteColumn>(&operation)) {
    const uint64_t i = o->index;
    if (i >= columns || columns == 1) return EditWindowError::range();
    std::erase_if(cells, [&](const Cell& c) { return c.column == i && c.column_span == 1; });
    for (Cell& c : cells) {
      if (c.column > i) {
        --c.column;
      } else if (c.covers_column(i)) {
        if (!c.widths.empty()) c.widths.erase(c.widths.begin() + static_cast<std::ptrdiff_t>(i - c.column));
        --c.column_span;
      }
    }
    --columns;
  } else if (const auto* o = std::get_if<op::Resize>(&operation)) {
    const uint64_t r = o->rows, c = o->columns;
    // Bounded as a pipe table's resize is: the whole new size is written at once.
    if (r == 0 || c == 0 || !table_limits::fits(r, c)) return EditWindowError::range();
    const bool header = row_zero_has_header(cells);
    std::erase_if(cells, [&](const Cell& x) { return x.row >= r || x.column >= c; });
    // The cells left all start inside the new size, so both differences are at least 1 and no span
    // falls to 0. With r = 2, a cell at row 1 with span 3 is cut to span 1.
    for (Cell& x : cells) {
      x.row_span = std::min(x.row_span, r - x.row);
      x.column_span = std::min(x.column_span, c - x.column);
      if (x.widths.size() > x.column_span) x.widths.resize(x.column_span);
    }
    // First the added columns of the rows that stay, then whole added rows, so no place is filled
    // twice. From 2 by 2 to 3 by 4, this loop adds 4 cells and the next one 4 more.
    for (uint64_t k = 0; k < std::min(rows, r); ++k) {
      for (uint64_t m = std::min(columns, c); m < c; ++m) cells.push_back(new_cell(k, m, k == 0 && header));
    }
    for (uint64_t k = rows; k < r; ++k) {
      for (uint64_t m = 0; m < c; ++m) cells.push_back(new_cell(k, m, k == 0 && header));
    }
    rows = r;
    columns = c;
  } else if (const auto* o = std::get_if<op::SetHeaderRow>(&operation)) {
    for (Cell& c : cells) {
      if (c.row == 0) c.header = o->on;
    }
  } else if (const auto* o = std::get_if<op::AlignColumn>(&operation)) {
    if (o->column >= columns) return EditWindowError::range();
    const auto a = static_cast<std::size_t>(o->alignment);
    // CellAlignment::None is 3, one past the last name's index, and so gives the empty view that
    // clears the alignment.
    const std::string_view name = a < std::size(kAlignmentNames) ? kAlignmentNames[a] : std::string_view();
    for (Cell& c : cells) {
      if (c.covers_column(o->column)) c.align = name;
    }
  }

  // New cells were pushed at the end; order is restored here for write_table's single pass and for
  // the comparison cell by cell in reads_as.
  std::stable_sort(cells.begin(), cells.end(),
                   [](const Cell& a, const Cell& b) { return a.row != b.row ? a.row < b.row : a.column < b.column; });
  TableRewrite out;
  out.text = write_table(cells, rows);
  auto again = read_semantic_table(out.text, 0, out.text.size());
  if (!again || !reads_as(*again, cells, rows, columns)) return EditWindowError::host(kInvalidGridMessage);
  out.start = base + table.start;
  out.end = base + table.end;
  uint64_t first = 0;
  // The text was reread from offset 0, so source_start counts from the start of the new table:
  // with out.start 1020 and a first node at 50, the caret is 1070. Without a first node the caret
  // stays at the table's start.
  if (!again->cells.empty() && !again->cells.front().nodes.empty()) first = again->cells.front().nodes.front().source_start;
  out.caret = out.start + first;
  return out;
}

}  // namespace kova::html_table
