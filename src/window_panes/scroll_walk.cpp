/*
 * Moves the pane's scroll offset down in equal steps and lets the host's clock run after each one
 * until the pane has no load and no timer left. Every tick lays the views out, advances the host
 * and samples the budget registry and the mounted windows, and the maxima end up in the returned
 * figures. The first error ends the stepping but not the final settling, so the closing figures
 * are filled in either way.
 */
#include "window_panes/scroll_walk.h"

#include <algorithm>

namespace kova::viewport {

bool ScrollFigures::within_limits() const {
  const auto& limits = policies::shared_resident_limits();
  return !error && max_views_outside_band <= limits.views && max_source_outside_band <= limits.source_bytes &&
         !over_limits_after;
}

ScrollFigures walk_pane_to_end(host::HostHarness& harness, PaneViewport& panes, const ScrollWalk& walk,
                               const std::function<void()>& lay_out) {
  ScrollFigures f;
  auto& host = harness.host();
  auto pane = [&]() -> WindowPane& { return host.session().panes[0]; };
  pane().scroll_handle.bounds = PaneRect{0, 0, walk.width, walk.height};
  auto measure = [&] {
    ++f.ticks;
    const auto totals = pane().budget.registry()->totals();
    f.max_views = std::max(f.max_views, totals.views);
    f.max_source_bytes = std::max(f.max_source_bytes, totals.source_bytes);
    const WindowPane& p = pane();
    if (p.slots.empty() || p.model.count() != p.slots.size()) return;
    // The model's heights start below the top padding, so the padding is taken off the scroll
    // distance before a window is looked up.
    const float top = std::max(p.scroll_handle.distance() - kPaneTopPadding, 0.0f);
    const size_t last = p.slots.size() - 1;
    const uint64_t from = p.slots[std::min(p.model.window_at(top), last)].start;
    const uint64_t to = p.slots[std::min(p.model.window_at(top + walk.height), last)].end;
    uint64_t views = 0, source = 0;
    for (const auto& m : p.mounted) {
      const host::WindowIdentity* w = mounted_window(m);
      // Ranges are half-open: with a band of 100 to 300, a window of 50 to 100 counts as outside.
      if (!w || (w->window_start < to && w->window_end > from)) continue;
      ++views;
      source += w->window_end - w->window_start;
    }
    f.max_views_outside_band = std::max(f.max_views_outside_band, views);
    f.max_source_outside_band = std::max(f.max_source_outside_band, source);
  };
  auto settle = [&](uint64_t at_least_ms) {
    // One tick is 20 ms, so this gives up quietly after 1000 ticks. With a hold of 400 the
    // earliest return is after the 21st tick.
    for (uint64_t ms = 0; ms < 20000; ms += 20) {
      lay_out();
      if (!harness.advance(20)) {
        f.error = "the host's jobs did not come back";
        return;
      }
      lay_out();
      measure();
      const WindowPane& p = pane();
      if (ms >= at_least_ms && !p.busy && !p.viewport_timer.active() && !p.idle_timer.active()) return;
    }
  };
  settle(walk.hold_ms);
  if (pane().load_error) f.error = pane().load_error;
  for (uint64_t k = 1; k <= walk.steps && !f.error; ++k) {
    WindowPane& p = pane();
    // Measured again for each step, because heights reported meanwhile change the total. With a
    // maximum of 8000 and 200 steps, step 50 sets the offset to -2000.
    const float total = p.model.offset_of(p.model.count()) + kPaneTopPadding;
    const float max_offset = std::max(total - walk.height, 0.0f);
    p.scroll_handle.max_offset = max_offset;
    p.scroll_handle.offset = -max_offset * static_cast<float>(k) / static_cast<float>(walk.steps);
    panes.schedule_pane_viewport(host, 0, kUserDelayMs);
    settle(walk.hold_ms);
    ++f.steps;
    if (pane().load_error) f.error = pane().load_error;
  }
  settle(1000);
  f.over_limits_after = resident_budget::over_limits(pane().budget);
  f.slots = pane().slots.size();
  f.complete = pane().complete;
  return f;
}

}  // namespace kova::viewport
