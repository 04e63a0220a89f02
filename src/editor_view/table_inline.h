// Typing into a pipe-table cell: whether a range lies inside one cell, and the typed text
// with its pipes escaped so that it stays in that cell.
//
//   table_inline::escape_pipes("| a |", 3, "x|y");   // "x\|y"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kova_mark/parse.h"

namespace kova::table_inline {

// True when one "table-cell" node of the window holds [start, end] (window offsets).
bool range_in_cell(const parse::ParsedWindow& window, uint64_t start, uint64_t end);
// `text` as inserted at `at` of `document`: a pipe not already escaped by an odd run of
// backslashes before it gets one.
std::string escape_pipes(std::string_view document, uint64_t at, std::string_view text);

}  // namespace kova::table_inline
