/*
 * Finds, edits and switches a window's tab groups: lookups scan the list in strip order and return
 * the first group holding a tab as a copy, a pointer or an index. The edits go through the index,
 * so an unknown tab leaves the list alone on removal and is appended on adding. The idle check
 * collects the hosts to change before it touches any. The save scheduler shares a flag with its
 * posted task, which is how a cancelled task learns that it has nothing to do.
 */
#include "comparison/comparison.h"

#include <algorithm>

namespace kova::comparison {

std::optional<ComparisonGroup> group_containing(const GroupList& groups, uint64_t tab_id) {
  for (const auto& g : groups) {
    if (g.holds(tab_id)) return g;
  }
  return std::nullopt;
}

// The pointer goes into the vector, so adding or removing groups can leave it dangling.
ComparisonGroup* find_group_entry(GroupList& groups, uint64_t tab_id) {
  for (auto& g : groups) {
    if (g.holds(tab_id)) return &g;
  }
  return nullptr;
}

std::optional<size_t> group_index(const GroupList& groups, uint64_t tab_id) {
  for (size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].holds(tab_id)) return i;
  }
  return std::nullopt;
}

void detach_tab(GroupList& groups, uint64_t tab_id) {
  auto index = group_index(groups, tab_id);
  if (!index) return;
  ComparisonGroup& g = groups[*index];
  if (g.kind == ComparisonGroup::Kind::Single) {
    groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(*index));
    return;
  }
  // The surviving id is read before the assignment overwrites the pair: detaching 5 from {5, 9}
  // leaves a single 9 at the same index.
  g = ComparisonGroup::single(g.left == tab_id ? g.right : g.left);
}

void add_tab_group(GroupList& groups, uint64_t tab_id) {
  if (!group_index(groups, tab_id)) groups.push_back(ComparisonGroup::single(tab_id));
}

bool check_tabs_idle(std::span<const IdleCheckTab> tabs, std::span<const uint64_t> shown,
                     const std::function<void(const EditWindowError&)>& notice) {
  struct Change {
    const IdleCheckTab* tab;
    bool shown;
  };
  std::vector<Change> changes;
  for (const auto& tab : tabs) {
    const bool is_shown = std::find(shown.begin(), shown.end(), tab.tab_id) != shown.end();
    if ((tab.parked && is_shown) || (!tab.parked && is_shown == tab.holds_live)) changes.push_back({&tab, is_shown});
  }
  for (const auto& c : changes) {
    // Calling an empty std::function throws, so a tab without a blocker counts as free to change.
    if (!c.tab->blocker) continue;
    if (auto error = c.tab->blocker()) {
      notice(*error);
      return false;
    }
  }
  for (const auto& c : changes) {
    if (!c.tab->set_shown) continue;
    if (auto error = c.tab->set_shown(c.shown)) {
      notice(*error);
      return false;
    }
  }
  return true;
}

LayoutSaveScheduler::LayoutSaveScheduler(framework::Executor& foreground,
                                         framework::UniqueFunction<void()> save_now)
    : foreground_(foreground),
      save_now_(std::make_shared<framework::UniqueFunction<void()>>(std::move(save_now))) {}

LayoutSaveScheduler::~LayoutSaveScheduler() { cancel(); }

void LayoutSaveScheduler::schedule(const LayoutSaveGate& gate) {
  // Requests made while a save waits join it, and the delay runs from the first: requests at 0 and
  // 100 ms give one save at 160 ms.
  if (!gate.allows() || pending()) return;
  // Each request gets its own flag, so a later request cannot revive a cancelled task that is
  // still queued.
  auto alive = std::make_shared<bool>(true);
  pending_ = alive;
  std::weak_ptr<framework::UniqueFunction<void()>> save = save_now_;
  foreground_.post_after(kLayoutSaveDelay, [alive, save] {
    // The flag drops before the save runs, so the save itself may schedule the next one.
    if (!*alive) return;
    *alive = false;
    // The locked pointer keeps the function alive through the call, even if the save destroys the
    // scheduler.
    if (auto fn = save.lock()) (*fn)();
  });
}

void LayoutSaveScheduler::cancel() {
  if (pending_) *pending_ = false;
  pending_.reset();
}

}  // namespace kova::comparison
