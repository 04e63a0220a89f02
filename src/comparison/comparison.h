// The window's tab groups in tab-strip order (a single tab, or two tabs side by side), the
// check of which documents stay live when the shown tabs change, and the deferred save of the
// window's tab layout.
//
//   comparison::add_tab_group(groups, tab_id);                 // a newly opened tab
//   if (!comparison::check_tabs_idle(tabs, {tab_id}, notice)) return;
//   layout_save.schedule(gate);                                // saves 160 ms later, once
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/executor.h"
#include "framework/unique_function.h"
#include "i18n/edit_window_error.h"

namespace kova::comparison {

struct ComparisonGroup {
  enum class Kind : uint8_t { Single = 0, Pair = 1 };
  Kind kind = Kind::Single;
  uint64_t left = 0;  // the single tab's id
  uint64_t right = 0;
  uint64_t focused = 0;
  float ratio = 0.5f;

  static ComparisonGroup single(uint64_t tab_id) { return {Kind::Single, tab_id, 0, tab_id, 0.5f}; }
  bool holds(uint64_t tab_id) const { return left == tab_id || (kind == Kind::Pair && right == tab_id); }
  // The tab of a single, the focused member of a pair.
  uint64_t current_tab() const { return kind == Kind::Single ? left : focused; }
  bool operator==(const ComparisonGroup& o) const {
    if (kind != o.kind) return false;
    if (kind == Kind::Single) return left == o.left;
    return left == o.left && right == o.right && focused == o.focused && ratio == o.ratio;
  }
};

using GroupList = std::vector<ComparisonGroup>;

// One entry of the tab strip per group, built each frame: the group, the tab-list index of its
// first member (none while that member is still to be restored), the member titles joined by
// "\uFF5C", whether a member has unsaved changes, and whether a single's path is a favourite.
struct TabStripEntry {
  ComparisonGroup group;
  std::optional<size_t> first_index;
  std::string title;
  bool modified = false;
  bool favorite = false;
};

std::optional<ComparisonGroup> group_containing(const GroupList& groups, uint64_t tab_id);
ComparisonGroup* find_group_entry(GroupList& groups, uint64_t tab_id);
std::optional<size_t> group_index(const GroupList& groups, uint64_t tab_id);
// A pair becomes, in place, a single of the other member; a single is removed.
void detach_tab(GroupList& groups, uint64_t tab_id);
// Appends a single for a newly opened tab unless a group already holds it.
void add_tab_group(GroupList& groups, uint64_t tab_id);

// One tab as the idle check sees its host.
struct IdleCheckTab {
  uint64_t tab_id = 0;
  bool parked = false;
  bool holds_live = false;  // a host that keeps itself live is never parked here
  // What keeps the host from changing (its edit blocker, composing views included).
  std::function<std::optional<EditWindowError>()> blocker;
  // Flips the host's parked state when `shown` equals it; an error when that failed.
  std::function<std::optional<EditWindowError>(bool shown)> set_shown;
};

// Decides which documents stay live when `shown` are the tabs to be shown (none: every host is
// parked). Every host that has to change is checked first; at the first blocker `notice` gets
// its error and nothing has changed. Then the hosts change in tab order; a failure there is
// reported the same way (hosts already changed stay changed). True when every host changed.
bool check_tabs_idle(std::span<const IdleCheckTab> tabs, std::span<const uint64_t> shown,
                     const std::function<void(const EditWindowError&)>& notice);

// When a layout save may be scheduled.
struct LayoutSaveGate {
  bool window_closing = false;
  bool application_dialog = false;
  bool session_live = true;
  bool folder_open_pending = false;
  bool allows() const { return !window_closing && !application_dialog && session_live && !folder_open_pending; }
};

inline constexpr framework::Millis kLayoutSaveDelay{160};

// At most one deferred save of the window's tab layout; dropping the scheduler cancels it.
class LayoutSaveScheduler {
 public:
  LayoutSaveScheduler(framework::Executor& foreground, framework::UniqueFunction<void()> save_now);
  ~LayoutSaveScheduler();
  LayoutSaveScheduler(const LayoutSaveScheduler&) = delete;
  LayoutSaveScheduler& operator=(const LayoutSaveScheduler&) = delete;

  // Starts the deferred save unless the gate forbids it or one is already pending.
  void schedule(const LayoutSaveGate& gate);
  // Drops the pending save (the immediate save does this first).
  void cancel();
  bool pending() const { return pending_ && *pending_; }

 private:
  framework::Executor& foreground_;
  std::shared_ptr<framework::UniqueFunction<void()>> save_now_;
  std::shared_ptr<bool> pending_;  // true while the deferred save waits
};

}  // namespace kova::comparison
