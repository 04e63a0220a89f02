/*
 * Makes one edit per line, in the order given, through line_edits; the byte length of the indent
 * string also serves as the outdent width, so one argument governs both directions.
 */
#include "editing/editing_rules.h"

namespace kova::editing_rules {

std::vector<line_edits::LineEdit> line_indent_edits(std::string_view text,
                                                    const std::vector<line_edits::LineRange>& lines, bool outdent,
                                                    std::string_view indent) {
  std::vector<line_edits::LineEdit> out;
  out.reserve(lines.size());
  for (const auto& line : lines)
    out.push_back(line_edits::indent_edit(text, line.start, line.end, outdent, indent, indent.size()));
  return out;
}

}  // namespace kova::editing_rules
