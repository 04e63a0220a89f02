// Typing into a pipe-table cell: whether a range lies inside one cell; the typed text's pipes
// are escaped by table_inline::escape_pipes (kova_mark/table_inline.h).
//
//   if (table_inline::range_in_cell(window, s, e)) text = table_inline::escape_pipes(doc, s, text);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kova_mark/parse.h"
#include "kova_mark/table_inline.h"

namespace kova::table_inline {

// True when one "table-cell" node of the window holds [start, end] (window offsets).
bool range_in_cell(const parse::ParsedWindow& window, uint64_t start, uint64_t end);

}  // namespace kova::table_inline
