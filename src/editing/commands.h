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

namespace kova::commands {

uint64_t line_start(std::string_view text, uint64_t offset);
// Length of the list, task or quote marker at the line's start, leading blanks and tabs
// included: "- [ ] " (also "x", "X", "*", "+"), then "- ", "* ", "+ ", "> ", then digits
// with "." or ")" and a blank.
std::optional<uint64_t> list_marker_end(std::string_view line);

}  // namespace kova::commands
