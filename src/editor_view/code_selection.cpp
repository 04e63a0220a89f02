/*
 * Scans the parsed window's nodes in order for the fenced code block around a selection, turning
 * node offsets into document offsets to compare.
 */
#include "editor_view/code_selection.h"

#include <algorithm>
#include <string_view>

namespace kova::code_blocks {

std::optional<std::pair<uint64_t, uint64_t>> block_at_selection(const parse::ParsedWindow& window,
                                                                uint64_t window_start, uint64_t anchor, uint64_t head) {
  if (!window.text) return std::nullopt;
  const uint64_t lo = std::min(anchor, head), hi = std::max(anchor, head);
  if (lo < window_start) return std::nullopt;
  const std::string_view text = *window.text;
  for (const auto& n : window.nodes) {
    if (n.kind != "code" || n.end > text.size()) continue;
    const std::string_view source = text.substr(n.start, n.end - n.start);
    if (!source.starts_with("```") && !source.starts_with("~~~")) continue;  // indented code
    // Both ends are inclusive: with the window at 100 and a node from 20 to 80, a caret at 120 or
    // at 180 still gets {120, 180}.
    if (window_start + n.start <= lo && hi <= window_start + n.end)
      return std::pair{window_start + n.start, window_start + n.end};
  }
  return std::nullopt;
}

}  // namespace kova::code_blocks
