// Line helpers of the command layer that the renderer shares.
//
//   commands::line_start(text, 7)              // just after the last "\n" before 7, or 0
//   commands::list_marker_end("  - [x] done")  // 8: blanks and the task marker
//
// Positions are byte offsets on character boundaries; both are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "editing/line_edits.h"

namespace kova::commands {

uint64_t line_start(std::string_view text, uint64_t offset);
// Length of the list, task or quote marker at the line's start, leading blanks and tabs
// included: "- [ ] " (also "x", "X", "*", "+"), then "- ", "* ", "+ ", "> ", then digits
// with "." or ")" and a blank.
std::optional<uint64_t> list_marker_end(std::string_view line);

// Adds `prefix` at each line's first byte, or removes as many bytes as it is long (the caller
// has checked that the prefix is there).
std::vector<line_edits::LineEdit> line_prefix_edits(const std::vector<line_edits::LineRange>& lines, bool outdent,
                                                    std::string_view prefix);
// Indents list lines by two blanks, or outdents them by one tab or up to two leading blanks.
std::vector<line_edits::LineEdit> list_indent_edits(std::string_view text,
                                                    const std::vector<line_edits::LineRange>& lines, bool outdent);

}  // namespace kova::commands
