#include "viewport/window_pane.h"

#include <algorithm>

namespace kova::viewport {

namespace {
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
