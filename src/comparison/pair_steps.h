// Side-by-side pairs made and undone by the user in one window: combining two Markdown tabs,
// swapping a pair's sides, ungrouping it, and the divider's ratio by pointer and keys. The
// window owns the steps and answers them through `PairStepsHost`; the groups are its record's.
//
//   PairSteps pairs(host);
//   if (pairs.can_combine_tabs(moved, target)) pairs.combine_tabs_side_by_side(moved, target);
//   pairs.on_divider_key(Qt::Key_Left, false);   // the shown pair's left side 2 % narrower
//
// UI thread only. A step that must wait (a member still to be restored, input still settling)
// runs again from the start once it may.
#pragma once

#include <QRect>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/window_services.h"
#include "comparison/comparison.h"
#include "document_host/records.h"

class QObject;

namespace kova::host {
class DocumentHost;
}

namespace kova::comparison {

// What the pair steps ask of their window.
class PairStepsHost {
 public:
  virtual ~PairStepsHost() = default;
  // The window; a step run again later is dropped once it is gone.
  virtual QObject* owner() = 0;
  virtual GroupList& groups() = 0;
  virtual const GroupList& groups() const = 0;
  // No prompt, close, dialog or Mini mode in the way of a tab or group command.
  virtual bool tab_operations_allowed() const = 0;
  // The active tab; none while the home screen shows.
  virtual std::optional<uint64_t> active_tab_id() const = 0;
  // Every tab of the window, in order.
  virtual std::vector<uint64_t> tab_ids() const = 0;
  virtual bool has_tab(uint64_t tab_id) const = 0;
  virtual host::DocumentHost* tab_host(uint64_t tab_id) const = 0;
  virtual std::optional<std::filesystem::path> document_path(const host::DocumentHost& host) const = 0;
  // A tab still to be restored: its saved path (none when untitled); none for any other tab.
  virtual std::optional<std::optional<std::filesystem::path>> pending_restore_path(uint64_t tab_id) const = 0;
  virtual std::optional<std::uint8_t> editor_mode(uint64_t tab_id) const = 0;
  virtual void set_editor_mode(uint64_t tab_id, std::uint8_t mode) = 0;
  virtual host::EditStatus arrange_panes(host::DocumentHost& host, std::uint8_t mode) = 0;
  virtual void clear_preview(uint64_t tab_id) = 0;
  virtual void activate_tab(uint64_t tab_id) = 0;
  // True when `request` waits for a member still to be restored (it runs once the member is back).
  virtual bool defer_until_group_restored(const std::vector<uint64_t>& tab_ids, std::function<void()> request) = 0;
  // False when input must settle first (`request` runs again then).
  virtual bool prepare_tabs_for_regroup(const std::vector<uint64_t>& tab_ids, std::function<void()> request) = 0;
  virtual void schedule_layout_save() = 0;
};

// The window's cells the divider's drag reads and ends: the shown pair's area in window
// coordinates, and whether its divider is being dragged.
struct PairDividerCells {
  const std::optional<QRect>& pair_area_bounds;
  bool& divider_dragging;
};

class PairSteps {
 public:
  PairSteps(framework::WindowServices& services, PairStepsHost& host, PairDividerCells divider)
      : services_(services), host_(host), divider_(divider) {}
  PairSteps(const PairSteps&) = delete;
  PairSteps& operator=(const PairSteps&) = delete;

  // Untitled counts; a tab still to be restored by its saved path.
  bool tab_is_markdown_file(uint64_t tab_id) const;
  bool can_combine_tabs(uint64_t moved, uint64_t target) const;
  // The pair takes the target's place, the moved tab on the right and active.
  void combine_tabs_side_by_side(uint64_t moved, uint64_t target);
  // Splits the pair of `tab_id` in place into two singles, or swaps its sides.
  void ungroup_comparison(uint64_t tab_id, bool swap);
  // The pair of the active tab; none on the home screen or for a single.
  std::optional<ComparisonGroup> active_pair() const;
  // Both tabs get `mode`, or neither (the ones switched go back).
  bool set_tabs_editor_mode(const std::vector<uint64_t>& tab_ids, std::uint8_t mode);
  bool check_tabs_idle(const std::vector<uint64_t>& tab_ids);
  // The divider of the shown pair while its drag runs: a pointer x in window coordinates with
  // the left button held sets the ratio; the first move without it ends the drag and saves.
  void drag_comparison_divider(float pointer_x, bool left_held);
  void set_comparison_ratio(float ratio, bool save);
  bool on_divider_key(int key, bool shift);
  // Shows the group's current tab; a member still to be restored is loaded and shown by the
  // restore. Nothing while tab operations are not allowed.
  void switch_to_group(const ComparisonGroup& group);

 private:
  framework::WindowServices& services_;
  PairStepsHost& host_;
  PairDividerCells divider_;
};

}  // namespace kova::comparison
