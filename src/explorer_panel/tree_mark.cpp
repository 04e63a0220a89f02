/*
 * Finds the visual row of the active document in the folder tree and moves the window's mark
 * there. The row found is compared with the stored selection; a following move between two rows on
 * view also stores a slide, whose position is later computed from its start time alone. Row 0 is
 * the open folder, so list index n sits at visual row n + 1, or one lower when the inline editor's
 * row comes before it.
 */
#include "explorer_panel/tree_mark.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "common/easing.h"
#include "framework/element_curves.h"

namespace kova::explorer_panel {

namespace fs = std::filesystem;

QPointF tree_highlight_anchor(uint32_t depth, uint32_t row) {
  return {depth * 12.0 + 32.0, row * kTreeRowHeight + 8.0};
}

QPointF tree_highlight_position(const TreeHighlight& h, framework::Instant now) {
  const double elapsed = std::chrono::duration<double>(now - h.started).count();
  // The clamp holds the highlight at its end once the 180 ms are over; 90 ms gives 0.5 before
  // easing.
  const double t = std::clamp(elapsed / std::chrono::duration<double>(kTreeHighlightDuration).count(), 0.0, 1.0);
  return framework::curves::tree_selection(easing::ease_out_cubic(t), h.from, h.to);
}

std::optional<TreeSelection> find_tree_selection(const TreeView& tree, const fs::path& document) {
  if (!tree.root) return std::nullopt;
  // The inline editor's row sits just below its parent folder's row.
  std::optional<uint32_t> editor_row;
  if (tree.inline_editor) {
    if (tree.inline_editor->parent.compare(*tree.root) == 0) {
      if (tree.expanded.count(*tree.root)) editor_row = 1;
    } else {
      for (size_t i = 0; i < tree.rows.size(); ++i) {
        if (tree.rows[i].path.compare(tree.inline_editor->parent) != 0) continue;
        if (tree.expanded.count(tree.rows[i].path)) editor_row = static_cast<uint32_t>(i + 2);
        break;
      }
    }
  }
  for (size_t n = 0; n < tree.rows.size(); ++n) {
    const TreeRow& row = tree.rows[n];
    if (row.directory) continue;
    if (row.path.compare(document) != 0 && !(row.second_path && row.second_path->compare(document) == 0)) continue;
    uint32_t visual = static_cast<uint32_t>(n + 1);
    // With the parent at index 2 (row 3) the editor takes row 4, so the file at index 3 moves from
    // row 4 to 5, while index 1 stays at row 2.
    if (editor_row && *editor_row <= visual) ++visual;
    return TreeSelection{document, visual, row.depth};
  }
  return std::nullopt;
}

bool follow_tree_mark(const TreeView& tree, const std::optional<fs::path>& document, const TreeMarkFollow& how,
                      TreeMark mark, uint64_t& motion_counter) {
  std::optional<TreeSelection> next;
  if (document && tree.root) next = find_tree_selection(tree, *document);
  const std::optional<TreeSelection>& old = mark.selection;
  bool changed = true;
  if (!old && !next && how.follow) return false;
  if (old && next && old->path.compare(next->path) == 0 && old->row == next->row) {
    if (old->depth == next->depth) {
      if (how.follow) return false;
      changed = false;
    }
  }
  // Any slide still running is taken out here, so it ends unless a new one is stored below.
  std::optional<TreeHighlight> running = std::exchange(mark.highlight, std::nullopt);
  const double offset = tree.scroll_offset;
  const double height = tree.viewport_height;
  auto inside = [&](uint32_t row) {
    // A partly visible row counts as inside. At offset -60 row 2 has its top at 0 and is inside,
    // while row 1 ends exactly at 0 and is not.
    const double top = row * kTreeRowHeight + offset;
    return top < height && top + kTreeRowHeight > 0;
  };
  if (how.follow && changed) {
    if (height > 0 && next && old && !how.reduced_motion && inside(old->row) && inside(next->row)) {
      QPointF from = tree_highlight_anchor(old->depth, old->row);
      // Starting from the interrupted slide's current position avoids a jump back to the old row.
      if (running && how.now - running->started < kTreeHighlightDuration) from = tree_highlight_position(*running, how.now);
      mark.highlight = TreeHighlight{++motion_counter, from, tree_highlight_anchor(next->depth, next->row), how.now};
    }
    if (next && height > 0 && tree.scroll_to) tree.scroll_to(next->row);
  }
  // Assigned last because old refers to this same field and is read above.
  mark.selection = std::move(next);
  return true;
}

}  // namespace kova::explorer_panel
