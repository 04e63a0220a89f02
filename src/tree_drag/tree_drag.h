// The drag-to-reorder and drag-to-move engine of a draggable list (the explorer tree, the home
// navigation and the home grid). It draws no row and touches no file: the list hands it its
// visible rows and the pointer, it answers where a drop would land, keeps the drawing state of
// the drag (gap, hidden block, slot marker, folder highlights, row motions) and turns the hover
// into a drop plan that the list's owner applies.
//
//   TreeDrag drag(app.clock());
//   drag.sync_rows(payload, rows, snapshot_id, reduce);         // on every move; cheap when unchanged
//   if (drag.hover_at_position(x, y, reduce)) update();          // list content coordinates
//   if (auto plan = drag.plan_drop()) { drag.animate_row(true); drag.freeze(); owner.move(*plan); }
//   drag.settle_after_drop(next_snapshot_id, next_rows, reduce); // until the move shows up
//
// Lines are 30 px high; rows are indented 12 px per level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "components/motion.h"
#include "framework/clock.h"
#include "tree_drag/drag_geometry.h"
#include "tree_drag/row_motion.h"

namespace kova::tree_drag {

using Path = std::filesystem::path;

inline constexpr float kLineHeight = 30;
inline constexpr float kIndentStep = 12;
inline constexpr float kTreeIndentBase = 34;
inline constexpr float kSectionedIndentBase = 12;
inline constexpr framework::Millis kHighlightFade{180};

struct TreeDragRow {
  Path path;
  Path key;  // the caller's second path, copied into plans
  std::uint64_t depth = 0;
  bool is_folder = false;
};

struct TreeHover {
  enum class Kind : std::uint8_t { None, Root, Inside };
  Kind kind = Kind::None;
  std::size_t folder = 0;  // Inside only
  std::size_t slot = 0;    // row index before which the entry goes
  static TreeHover none() { return {}; }
  static TreeHover root(std::size_t slot) { return {Kind::Root, 0, slot}; }
  static TreeHover inside(std::size_t folder, std::size_t slot) { return {Kind::Inside, folder, slot}; }
  bool operator==(const TreeHover& o) const {
    if (kind != o.kind) return false;
    if (kind == Kind::None) return true;
    return slot == o.slot && (kind != Kind::Inside || folder == o.folder);
  }
};

// What a drag source hands over: the dragged entry, the list's second path and label, the
// geometry shared with the preview, and whether the entry is a folder.
struct PathDragPayload {
  Path path;
  Path second_path;
  std::shared_ptr<const std::string> label;
  DragGeometryHandle geometry;
  bool is_folder = false;
};

struct DropPlan {
  Path target_key;  // both empty for a top-level drop
  Path target;
  std::vector<Path> siblings;  // the entry's future siblings in row order, its own block left out
  std::optional<Path> before;
  std::optional<Path> after;  // sectioned lists only
  bool operator==(const DropPlan&) const = default;
};

// The home navigation: K leading folder rows, H favourite lines drawn above.
struct Sections {
  std::size_t first = 0;   // K
  std::uint64_t top_rows = 0;  // H
  // A document dropped on one of the K folder rows moves into that folder.
  bool folder_drops = false;
};

// A spring value with its own clock; it runs while the clock is set.
struct ClockedSpring {
  components::motion::Spring spring{0.05f, 0.1f, 0, 0, 0, 420, 31};
  std::optional<framework::Instant> last;
  bool running() const { return last.has_value(); }
  bool moving() const { return running() && (spring.position != spring.target || spring.velocity != 0); }
  // Starts at `target` when stopped, else retargets; then steps by the time since the last step.
  void advance_to(float target, framework::Instant now, bool reduce_motion);
  void stop() { last.reset(); }
};

struct FolderHighlight {
  components::motion::Fade fade;
  ClockedSpring top, bottom;
  Path path;
  std::size_t row = 0, row_end = 0;
  std::uint64_t depth = 0;
};

// Removes, keeping the order of the rest, the highlights whose fade has run out at 0.01 or less.
void prune_finished_animations(std::vector<FolderHighlight>& highlights, framework::Instant now);

// A row drawn through track_row: its shared motion record and its slot in the list.
struct TrackedRow {
  std::shared_ptr<RowMotion> motion;
  float slot_x = 0, slot_y = 0;
  framework::Instant frame_time;
};

// The slot marker and the highlight boxes in list pixels, as the overlays draw them.
struct OverlayBox {
  float left = 0, top = 0, right_inset = 0, height = 0;  // right_inset from the list's right edge
  float radius = 0;
  float opacity = 1;
  bool operator==(const OverlayBox&) const = default;
};

class TreeDrag {
 public:
  explicit TreeDrag(const framework::Clock& clock) : clock_(&clock) {}

  void sync_rows(const PathDragPayload& source, std::vector<TreeDragRow> rows, std::uint64_t generation,
                 bool reduce_motion);
  bool hover_at_position(float x, float y, bool reduce_motion);
  bool hover_row_index(std::size_t line, bool after, bool reduce_motion);
  bool update_hover(TreeHover candidate, bool reduce_motion);
  std::optional<DropPlan> plan_drop() const;
  bool drop_keeps_parent() const;
  bool is_drop_target(const Path& path) const;
  void animate_row(bool landing);
  // The caller applies a drop: pointer input stops counting and the drag-time rows stay.
  void freeze() { frozen_ = true; }
  void settle_after_drop(std::uint64_t generation, const std::vector<TreeDragRow>& rows, bool reduce_motion);
  void end_drag(bool reduce_motion);
  void update_drag_motion(bool reduce_motion);
  TrackedRow track_row(const Path& path, std::size_t line);
  float animate_to_row(std::size_t line, bool reduce_motion);
  bool is_animating() const;
  // Every highlight fades to 0 (at a drop).
  void fade_highlights_out(bool reduce_motion);

  void set_sections(std::optional<Sections> sections) { sections_ = sections; }

  // Display lines while the drag runs: rows without the dragged block, plus the gap line.
  std::size_t line_count() const;
  std::optional<std::size_t> gap_line() const;
  std::optional<std::size_t> row_of_line(std::size_t line) const;
  // The line a row is drawn on (rows of the dragged block have none).
  std::size_t line_of_row(std::size_t row) const;

  // The overlays' boxes: the slot marker while it runs (not frozen), and one per highlight.
  std::optional<OverlayBox> marker_box(float origin_y, float inset_x) const;
  std::vector<OverlayBox> highlight_boxes(float origin_y, float inset_x);

  bool active() const { return source_.has_value(); }
  bool frozen() const { return frozen_; }
  const std::optional<PathDragPayload>& source() const { return source_; }
  const TreeHover& hover() const { return hover_; }
  bool gap_shown() const { return gap_shown_; }
  std::size_t gap_slot() const { return gap_slot_; }
  const std::vector<TreeDragRow>& rows() const { return rows_; }
  const std::vector<std::size_t>& subtree_end() const { return subtree_end_; }
  const std::vector<std::optional<std::size_t>>& parent() const { return parent_; }
  std::optional<std::pair<std::size_t, std::size_t>> dragged() const { return dragged_; }
  std::uint64_t generation() const { return generation_; }
  const std::vector<FolderHighlight>& highlights() const { return highlights_; }
  std::shared_ptr<RowMotion> motion(const Path& path) const;
  std::size_t motion_count() const { return motions_.size(); }
  const ClockedSpring& marker_y() const { return marker_y_; }
  const ClockedSpring& marker_x() const { return marker_x_; }

 private:
  struct PathHash {
    std::size_t operator()(const Path& p) const { return std::filesystem::hash_value(p); }
  };
  framework::Instant now() const { return clock_->now(); }
  framework::Instant frame_now() const { return frame_time_ ? *frame_time_ : now(); }
  float indent_base() const { return sections_ ? kSectionedIndentBase : kTreeIndentBase; }
  std::size_t block_size() const { return dragged_ ? dragged_->second - dragged_->first : 0; }
  std::size_t dragged_before(std::size_t row) const;
  std::optional<std::size_t> drop_parent(std::size_t row) const;
  std::size_t heading_lines() const;  // h: favourites plus their title
  std::size_t second_title_line() const;  // M
  bool valid(const TreeHover& candidate) const;
  // Sectioned lists with folder drops: a document over one of the leading folder rows.
  std::optional<std::size_t> folder_drop_row(std::size_t line) const;
  std::optional<Path> expected_path(const DropPlan& plan) const;
  std::shared_ptr<RowMotion>& motion_slot(const Path& path);
  void fade_all(bool on_target, const Path* target, bool reduce_motion);

  const framework::Clock* clock_;
  std::vector<TreeDragRow> rows_;
  std::vector<std::size_t> subtree_end_;
  std::vector<std::optional<std::size_t>> parent_;
  std::uint64_t generation_ = 0;
  std::optional<std::pair<std::size_t, std::size_t>> dragged_;
  TreeHover hover_;
  bool gap_shown_ = false;
  std::size_t gap_slot_ = 0;
  std::optional<Sections> sections_;
  std::optional<PathDragPayload> source_;
  bool frozen_ = false;
  std::unordered_map<Path, std::shared_ptr<RowMotion>, PathHash> motions_;
  std::uint64_t frame_counter_ = 0;
  std::optional<framework::Instant> frame_time_;
  ClockedSpring marker_y_, marker_x_;
  ClockedSpring title_;
  std::vector<FolderHighlight> highlights_;
};

}  // namespace kova::tree_drag
