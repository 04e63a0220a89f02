// The listeners of a pane's element: the scrollbar (press, pointer moves while the thumb is
// held, pointer up), the zoom change, the scroll container's wheel, Ctrl+wheel zoom and the two
// retry buttons. Each captures the pane's index with its id when the element is drawn and acts
// only while the pane at that index still has that id; each returns whether it stopped the
// event's propagation.
//
//   PaneRef ref{row, pane.id};
//   strip.on_press = [&s, ref](auto& e) { scrollbar_press(s, ref, thumb, e.y, track); };
#pragma once

#include <cstdint>
#include <optional>

#include "window_panes/pane_ops.h"
#include "pane_view/pane_render.h"

namespace kova::window_panes {

struct PaneRef {
  size_t row = 0;
  uint64_t id = 0;
};

// The pane `ref` names, while the pane at its index still has its id.
viewport::WindowPane* live_pane(PaneServices& s, PaneRef ref);
// The host's and the settings' values a pane renders with.
// `row` and `surface_width` (px, both panes) tell the floating outline card's room over a pane.
PaneRenderEnv pane_render_env(PaneServices& s, std::optional<size_t> row = std::nullopt, float surface_width = 0.0f);
// Whether the host lets pane listeners act: neither in source mode nor resetting its windows.
bool pane_listeners_enabled(PaneServices& s);

// A press on the scrollbar strip; `thumb` and `track` in the coordinates of `pointer_y`.
bool scrollbar_press(PaneServices& s, PaneRef ref, const viewport::PaneRect& thumb, float pointer_y,
                     const viewport::PaneRect& track);
// A pointer move while the thumb may be held.
bool scrollbar_move(PaneServices& s, PaneRef ref, float pointer_y, bool left_held, const viewport::PaneRect& track,
                    float thumb_height);
bool scrollbar_up(PaneServices& s, PaneRef ref);
// The zoom changed to `percent` with the pointer at (x, y) in window coordinates.
void zoom_change(PaneServices& s, PaneRef ref, float x, float y, uint32_t percent);
// A wheel over the pane's painted bounds: with Ctrl (or the platform key) held and the setting
// on, one notch is ±5 % within 80..160 and the event is consumed even when nothing changes.
bool ctrl_wheel_zoom(PaneServices& s, PaneRef ref, float x, float y, float delta_y, bool in_lines, bool ctrl);
// The scroll container's wheel: the user moves this pane, so it stops following anything.
void pane_wheel(PaneServices& s, PaneRef ref);
// After each layout of the container's children: the pane's scroll request; true while a
// started animation wants another frame.
bool after_pane_layout(PaneServices& s, PaneRef ref);
// "retry-window" of slot `slot`, drawn for the pane's `generation`.
void retry_window(PaneServices& s, PaneRef ref, uint64_t generation, size_t slot);
// "retry-pane".
void retry_pane(PaneServices& s, PaneRef ref);

}  // namespace kova::window_panes
