/*
 * Collects the marker ranges of inline marks that a caret or selection reaches.
 */
#include "editor_view/reveal.h"

namespace kova::editor_view {

std::vector<std::pair<uint64_t, uint64_t>> nodes_in_order(const parse::ParsedWindow& window, uint64_t start,
                                                          uint64_t end) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  for (const InlineMark& m : window.marks) {
    // For a mark over [3, 6), a caret at 6 hits, but selection [6, 8) misses because 6 < 6 fails.
    const bool hit = start == end ? m.open_start <= start && start <= m.close_end
                                  : m.open_start < end && start < m.close_end;
    if (!hit) continue;
    out.emplace_back(m.open_start, m.open_end);
    out.emplace_back(m.close_start, m.close_end);
  }
  return out;
}

}  // namespace kova::editor_view
