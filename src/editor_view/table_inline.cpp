/*
 * Scans the parsed nodes for one table cell that holds a whole range, ends included.
 */
#include "editor_view/table_inline.h"

namespace kova::table_inline {

bool range_in_cell(const parse::ParsedWindow& window, uint64_t start, uint64_t end) {
  for (const auto& node : window.nodes)
    if (node.kind == "table-cell" && node.start <= start && end <= node.end) return true;
  return false;
}

}  // namespace kova::table_inline
