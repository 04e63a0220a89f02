// The folder tree's mark of the active document with its sliding highlight, and the records
// the workspace's side-bar toggle and reduced-motion switch read.
//
//   tree_highlight_anchor(2, 5)          // (56, 158)
//   auto sel = find_tree_selection(rows, "/notes", expanded, std::nullopt, "/notes/a.md");
#pragma once

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/clock.h"

namespace kova::workspace {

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

}  // namespace kova::workspace
