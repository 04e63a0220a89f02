// Semantic HTML tables: the one `table data-kova-table="semantic"` fragment
// that holds merged cells, read into a grid with source ranges.
//
//   if (auto t = html_table::read_semantic_table(text, from, to))
//     for (const auto& cell : t->cells) ... cell.row, cell.column, cell.row_span, cell.nodes
//
// A fragment that breaks any rule of the markup or of the grid is simply no
// semantic table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tables/inline_html.h"

namespace kova::html_table {

// One cell; also one editable paragraph of an HTML block.
struct SemanticCell {
  std::vector<uint32_t> column_widths;  // empty or one per spanned column
  std::vector<InlineNode> nodes;
  std::vector<FormatSpan> spans;
  std::optional<std::string> align;
  uint64_t element_start = 0, element_end = 0;
  uint64_t content_start = 0, content_end = 0;
  uint64_t row = 0, column = 0;
  uint64_t row_span = 1, column_span = 1;
  bool header = false;
  bool operator==(const SemanticCell&) const = default;
};

struct SemanticTable {
  std::vector<SemanticCell> cells;  // in markup order
  uint64_t start = 0, end = 0;      // the table element
  uint64_t rows = 0, columns = 0;
  bool operator==(const SemanticTable&) const = default;
};

// [start, end) holds exactly one semantic table, white space around it allowed.
std::optional<SemanticTable> read_semantic_table(std::string_view text, uint64_t start, uint64_t end);
// The grid of an HTML block that is one semantic table (the window parse's reading of a block).
inline std::optional<SemanticTable> read_html_table_attributes(std::string_view text, uint64_t start, uint64_t end) {
  return read_semantic_table(text, start, end);
}
// The whole text as one semantic table.
inline std::optional<SemanticTable> read_html_table_attributes(std::string_view text) {
  return read_semantic_table(text, 0, text.size());
}

}  // namespace kova::html_table
