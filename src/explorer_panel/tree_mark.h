// The folder tree's mark of the active document with its sliding highlight.
//
//   tree_highlight_anchor(2, 5)          // (56, 158)
//   auto sel = find_tree_selection(tree, "/notes/a.md");
//   if (follow_tree_mark(tree, document, {true, reduced, now}, mark, motion_counter)) notify();
#pragma once

#include <QPointF>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/clock.h"

namespace kova::explorer_panel {

// The row of the active document in the folder tree.
struct TreeSelection {
  std::filesystem::path path;
  uint32_t row = 0;  // visual row (0 is the open folder's own row)
  uint32_t depth = 0;
  bool operator==(const TreeSelection&) const = default;
};

// The sliding highlight between two rows.
struct TreeHighlight {
  uint64_t id = 0;
  QPointF from;
  QPointF to;
  framework::Instant started{};
};
inline constexpr framework::Millis kTreeHighlightDuration{180};
inline constexpr double kTreeRowHeight = 30;

// One visible row of the explorer's list (below the open folder's own row).
struct TreeRow {
  uint32_t depth = 0;
  std::filesystem::path path;
  std::optional<std::filesystem::path> second_path;
  bool directory = false;
};
// The explorer's inline create or rename editor when it adds a row under `parent`.
struct TreeInlineEditor {
  std::filesystem::path parent;
};
// What the explorer shows, read when the selection is computed.
struct TreeView {
  std::optional<std::filesystem::path> root;  // the open folder
  std::vector<TreeRow> rows;
  std::set<std::filesystem::path> expanded;
  std::optional<TreeInlineEditor> inline_editor;
  double scroll_offset = 0;  // 0 or negative
  double viewport_height = 0;
  std::function<void(uint32_t row)> scroll_to;  // the list's scroll-to-item
};

// Where the highlight of a row of `depth` at visual index `row` is anchored.
QPointF tree_highlight_anchor(uint32_t depth, uint32_t row);
// The highlight's position `elapsed` after its start (eased, ends at `to`).
QPointF tree_highlight_position(const TreeHighlight& h, framework::Instant now);
// The document's row, when a folder is open and a file row shows the path.
std::optional<TreeSelection> find_tree_selection(const TreeView& tree, const std::filesystem::path& document);

// A window's mark: the marked row and the slide towards it.
struct TreeMark {
  std::optional<TreeSelection>& selection;
  std::optional<TreeHighlight>& highlight;
};
struct TreeMarkFollow {
  bool follow = false;  // the mark follows the document: slides and scrolls the row into view
  bool reduced_motion = false;
  framework::Instant now{};
};
// Moves the mark to the document's row (none: no document, or no row shows it). A following
// move between two visible rows slides from the old row (or from where a running slide is) and
// takes the next id of `motion_counter`; the tree scrolls to the new row. False when the mark
// stays as it was and nothing needs to be shown again.
bool follow_tree_mark(const TreeView& tree, const std::optional<std::filesystem::path>& document,
                      const TreeMarkFollow& how, TreeMark mark, uint64_t& motion_counter);

}  // namespace kova::explorer_panel
