// Line edits: the indent and outdent edits the line builders of the code-block, editing-rule
// and block commands return, one per affected line, at its first byte.
//
//   commands::list_indent_edits(text, {{0, 6}, {7, 12}}, true);   // drop a tab or up to two blanks
//
// Offsets index the text the caller passes; an insertion has start == end, a removal an
// empty text. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kova::line_edits {

struct LineEdit {
  std::string text;
  uint64_t start = 0, end = 0;
  bool operator==(const LineEdit&) const = default;
};

// A line [start, end) of the text, without its line break.
struct LineRange {
  uint64_t start = 0, end = 0;
};

// At `at` of a line ending at `line_end`: inserts `indent`, or on an outdent removes one tab,
// else the leading blanks there up to `width` of them (an empty removal when there are none).
LineEdit indent_edit(std::string_view text, uint64_t at, uint64_t line_end, bool outdent, std::string_view indent,
                     uint64_t width);

}  // namespace kova::line_edits
