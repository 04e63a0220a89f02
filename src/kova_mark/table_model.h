// Tables of a parsed window as cells: the pipe-table model (the byte ranges of its lines and
// cells, container prefixes stripped), the uniform grid over pipe and semantic HTML tables, and
// the container prefix a table line carries inside a list item or block quote.
//
//   if (auto t = table::table_at(window, caret)) t->cell_at(caret);      // (row, cell)
//   if (auto g = table::table_cells_at(window, caret)) g->cells[0].row;  // pipe or semantic
//   table::grid_cell_at(window, caret);                                  // (table start, row, column)
//
// Every offset is a window offset (a byte offset into the window text). Pure: nothing here
// keeps state or changes the window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "i18n/edit_window_error.h"
#include "kova_mark/parse.h"

namespace kova {

// A table edit chosen by a table control, a key or a menu. Kinds: 0 insert a row after row
// `index`, 1 insert a row before it, 2 delete row `index`, 3 insert a column at `index`,
// 4 delete column `index`, 5 align column `index` (`argument` 0 ":---", 1 ":---:", 2 "---:",
// 3 "---"), 6 resize to `index` rows and `count` columns, 7 convert the table's form
// (`argument`: on a pipe table 0 makes it a semantic HTML table, 1 leaves it).
struct TableAction {
  uint8_t kind = 0;
  uint8_t argument = 0;
  uint64_t index = 0;
  uint64_t count = 0;
  bool operator==(const TableAction&) const = default;
};

namespace table_insert {

inline constexpr const char* kMissingContainerPrefix =
    "当前片段缺少外层列表或引用的实际前缀，请加载完整容器后插表；原文已保留";

// The innermost "item" or "quote" node holding the offset: start <= offset < end, or offset at
// its end when that is the text's end, 0, or not just after a line feed.
std::optional<WindowNode> container_node_at(const std::vector<WindowNode>& nodes, std::string_view text,
                                            uint64_t offset);
// The characters that keep a line at the offset inside its list items and quotes: "> " for a
// quote, spaces for a list item's marker; Context when the window starts inside containers
// whose markers it does not show.
BasicResult<std::string, EditWindowError> container_prefix_at(const parse::ParsedWindow& window,
                                                              uint64_t offset);
// Whether the node starts on the position's line; `fallback` without a node.
bool line_bounds_of_node(const std::optional<WindowNode>& node, bool fallback, std::string_view text,
                         uint64_t position);

}  // namespace table_insert

namespace table {

// The start of a line's content past the container prefix: one ">" (after blanks) per ">" of
// the prefix, then blanks. A line start that is not at a line's beginning stays.
uint64_t content_start_after_prefix(std::string_view text, uint64_t line_start, uint64_t content_end,
                                    std::string_view prefix);

using CellRange = std::pair<uint64_t, uint64_t>;

// One source line of a pipe table.
struct TableRow {
  std::vector<CellRange> cells;  // trimmed of spaces and tabs; a blank cell is empty at its segment start
  uint64_t line_start = 0;       // the header: the table's start; later rows: the physical line start
  uint64_t line_end = 0;         // past the line break, or the table's end
  bool operator==(const TableRow&) const = default;
};

struct TableModel {
  std::vector<TableRow> rows;  // the header row first; the delimiter line is not among them
  TableRow delimiter;
  uint64_t start = 0, end = 0;

  uint64_t columns() const { return delimiter.cells.size(); }
  // (row, cell) of the first cell holding the offset, both ends included; the delimiter is not searched.
  std::optional<std::pair<uint64_t, uint64_t>> cell_at(uint64_t offset) const;
  bool operator==(const TableModel&) const = default;
};

// The pipe table whose "table" node holds the offset (ends included); none without one, for a
// table of one line, or when its container prefix cannot be known.
std::optional<TableModel> table_at(const parse::ParsedWindow& window, uint64_t offset);

// One cell of a table in grid form: its content range and its top-left slot.
struct GridCell {
  uint64_t start = 0, end = 0;
  uint64_t row = 0, column = 0;
  uint64_t row_span = 1, column_span = 1;
  bool operator==(const GridCell&) const = default;
};

struct TableGrid {
  std::vector<GridCell> cells;  // source order
  uint64_t start = 0, end = 0;  // the table element, or the "table" node; the table's key is its start
  uint64_t rows = 0, columns = 0;
  bool semantic = false;
  bool operator==(const TableGrid&) const = default;
};

// The semantic table with start <= offset < end, else the pipe table at the offset.
std::optional<TableGrid> table_cells_at(const parse::ParsedWindow& window, uint64_t offset);

struct GridPosition {
  uint64_t table = 0;  // the table's start
  uint64_t row = 0, column = 0;
  bool operator==(const GridPosition&) const = default;
};

// The first cell of the table at the offset whose content holds it, ends included.
std::optional<GridPosition> grid_cell_at(const parse::ParsedWindow& window, uint64_t offset);

}  // namespace table

}  // namespace kova
