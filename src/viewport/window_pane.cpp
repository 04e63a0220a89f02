/*
 * Builds pane records and re-cuts a pane's slot list so that a mounted window can have one slot to
 * itself. Slots are kept sorted by start, which the binary searches rely on, and height i of the
 * model belongs to slot i. Splitting and merging therefore do nothing when the two counts differ,
 * and otherwise change both lists together and rebuild the model from the edited heights.
 */
#include "viewport/window_pane.h"

#include <algorithm>

namespace kova::viewport {

namespace {
// Incremented before use, so the first pane gets 1 and 0 stays the id of a record not built by
// make.
std::atomic<uint64_t> g_window_pane_ids{0};
}  // namespace

WindowPane WindowPane::make(host::HostedView* view, ViewSubscription subscription, bool semantic,
                            framework::Instant now) {
  WindowPane p;
  p.id = ++g_window_pane_ids;
  p.view = view;
  p.semantic = semantic;
  p.mounted.push_back(MountedWindow{view, std::move(subscription), kProvisionalHeight});
  p.last_reset = p.idle_deadline = p.clock_start = now;
  return p;
}

void WindowPane::renew_cancel() {
  // Holders of the old flag keep seeing true; clearing that same flag instead would revive the
  // work just cancelled.
  cancel->store(true);
  cancel = std::make_shared<std::atomic<bool>>(false);
}

MountedWindow* WindowPane::find_mounted(const host::HostedView* v) {
  auto it = std::find_if(mounted.begin(), mounted.end(), [&](const MountedWindow& m) { return m.view == v; });
  return it == mounted.end() ? nullptr : &*it;
}

const MountedWindow* WindowPane::find_mounted(const host::HostedView* v) const {
  return const_cast<WindowPane*>(this)->find_mounted(v);
}

std::optional<size_t> WindowPane::slot_at(uint64_t start) const {
  auto it = std::lower_bound(slots.begin(), slots.end(), start,
                             [](const WindowSlot& s, uint64_t at) { return s.start < at; });
  if (it == slots.end() || it->start != start) return std::nullopt;
  return static_cast<size_t>(it - slots.begin());
}

ViewportModel pane_layout(std::span<const WindowSlot> slots) {
  std::vector<float> heights;
  heights.reserve(slots.size());
  for (const auto& s : slots) heights.push_back(s.estimated_height);
  return ViewportModel::from_heights(heights);
}

}  // namespace kova::viewport

namespace kova::viewport {

void split_slot_at(WindowPane& pane, uint64_t at) {
  // Finds the first slot starting after `at`, so the one before it is the only candidate to hold
  // `at`.
  auto it = std::upper_bound(pane.slots.begin(), pane.slots.end(), at,
                             [](uint64_t a, const WindowSlot& s) { return a < s.start; });
  if (it == pane.slots.begin() || pane.model.count() != pane.slots.size()) return;
  const size_t j = static_cast<size_t>(it - pane.slots.begin()) - 1;
  WindowSlot& slot = pane.slots[j];
  if (slot.placeholder() || at <= slot.start || at >= slot.end) return;
  // Splitting [100, 300) at 150 gives a share of 0.25: a height of 80 becomes 20 and 60.
  const float share = static_cast<float>(static_cast<double>(at - slot.start) / static_cast<double>(slot.end - slot.start));
  std::vector<float> heights = pane.model.heights();
  const float whole = heights[j];
  // Copied before the slot is shortened, so the second half keeps the old end.
  WindowSlot after = slot;
  after.start = at;
  after.estimated_height = slot.estimated_height * (1.0f - share);
  slot.end = at;
  slot.estimated_height *= share;
  heights[j] = whole * share;
  heights.insert(heights.begin() + static_cast<std::ptrdiff_t>(j) + 1, whole * (1.0f - share));
  pane.slots.insert(pane.slots.begin() + static_cast<std::ptrdiff_t>(j) + 1, std::move(after));
  pane.model = ViewportModel::from_heights(heights);
}

void give_window_its_slot(WindowPane& pane, uint64_t start, uint64_t end) {
  split_slot_at(pane, start);
  // The split returns silently on a count mismatch, so it is tested again before slot indices are
  // used on the heights.
  if (pane.model.count() != pane.slots.size()) return;
  const auto first = pane.slot_at(start);
  if (!first) return;
  size_t last = *first;
  while (last < pane.slots.size() && pane.slots[last].end < end && !pane.slots[last].placeholder()) ++last;
  // With slots [0, 100), [100, 200) and [200, 300), a window [50, 300) merges into one slot after
  // the split at 50. For [50, 250) the walk stops at the slot ending at 300, so nothing merges,
  // but the split at 50 remains.
  if (last >= pane.slots.size() || last == *first || pane.slots[last].end != end || pane.slots[last].placeholder()) return;
  std::vector<float> heights = pane.model.heights();
  WindowSlot& kept = pane.slots[*first];
  for (size_t i = *first + 1; i <= last; ++i) {
    heights[*first] += heights[i];
    kept.estimated_height += pane.slots[i].estimated_height;
  }
  kept.end = end;
  const auto from = static_cast<std::ptrdiff_t>(*first) + 1, to = static_cast<std::ptrdiff_t>(last) + 1;
  heights.erase(heights.begin() + from, heights.begin() + to);
  pane.slots.erase(pane.slots.begin() + from, pane.slots.begin() + to);
  pane.model = ViewportModel::from_heights(heights);
}

}  // namespace kova::viewport
