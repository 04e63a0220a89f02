/*
 * Turns pointer, wheel and retry events into changes of one pane's state and calls on
 * PaneServices. Handlers resolve their PaneRef through live_pane first, so an event from an
 * element drawn for a pane that is gone does nothing. They draw nothing themselves: they set
 * scroll_state, scrollbar_grab or held_zoom and ask for a render, and after_pane_layout then runs
 * scroll_pane once the container has been laid out.
 */
#include "pane_view/pane_listeners.h"

#include "app/settings.h"
#include "viewport/pane_layout.h"

namespace kova::window_panes {

viewport::WindowPane* live_pane(PaneServices& s, PaneRef ref) {
  PaneList& panes = s.panes();
  // The size test comes first, so a row past the end is never read. The result points into the
  // list itself, so look it up again after a call that may change the list.
  if (ref.row >= panes.size() || panes[ref.row].id != ref.id) return nullptr;
  return &panes[ref.row];
}

PaneRenderEnv pane_render_env(PaneServices& s, std::optional<size_t> row, float surface_width) {
  const auto& ses = s.host().session();
  const Settings& settings = s.host().settings();
  PaneRenderEnv env;
  env.content_insets = ses.content_insets;
  env.pane_count = ses.panes.size();
  env.outline_suspended = ses.outline_suspended;
  env.outline_shown = ses.outline_shown;
  env.outline_visible = settings.outline_visible;
  env.right_outline = settings.navigation_layout == NavigationLayout::RightOutline;
  env.clearance = ses.outline_clearance;
  env.content_width = settings.content_width;
  // The card stands at the right of the surface, over the split's right pane.
  const auto& panes = ses.panes;
  if (row && panes.size() == 2 && !env.content_insets && !env.outline_suspended && env.outline_shown &&
      env.outline_visible && env.right_outline && env.clearance.mode != 1) {
    // The left pane is row 0 when its layout differs from the source semantic layout, else row 1.
    // With left 0 only row 1 gets card_room; with left 1 only row 0 does.
    const size_t left = panes[0].semantic != s.source_semantic_layout() ? 0 : 1;
    if (*row == 1 - left) env.card_room = split_outline_room(surface_width);
  }
  return env;
}

bool pane_listeners_enabled(PaneServices& s) {
  const auto& ses = s.host().session();
  return !ses.source_mode && !ses.resetting;
}

namespace {
// Leaves a running request: the pane is reset and looks at its band again shortly.
void pane_listener_leave_request(PaneServices& s, size_t row) {
  // An idle pane is not reset, so a plain press or wheel keeps its state.
  if (s.panes()[row].scroll_state.is_idle()) return;
  s.reset_pane(row);
  s.panes()[row].scroll_state = ScrollState::idle();
  s.schedule_pane_viewport(row, kRecheckDelayMs);
}
}  // namespace

bool scrollbar_press(PaneServices& s, PaneRef ref, const viewport::PaneRect& thumb, float pointer_y,
                     const viewport::PaneRect& track) {
  if (!live_pane(s, ref) || !pane_listeners_enabled(s)) return false;
  pane_listener_leave_request(s, ref.row);
  s.panes()[ref.row].scrollbar_grab = scrollbar_grab_at(pointer_y, thumb.y, thumb.height);
  drag_scrollbar_to(s, ref.row, pointer_y, track, thumb.height);
  return true;
}

bool scrollbar_move(PaneServices& s, PaneRef ref, float pointer_y, bool left_held, const viewport::PaneRect& track,
                    float thumb_height) {
  auto* pane = live_pane(s, ref);
  if (!pane || !pane->scrollbar_grab || !pane_listeners_enabled(s)) return false;
  // The button went up without scrollbar_up being called. The grab ends here, or the thumb would
  // go on following a pointer that no longer holds it.
  if (!left_held) {
    pane->scrollbar_grab.reset();
    s.request_render();
    return false;
  }
  drag_scrollbar_to(s, ref.row, pointer_y, track, thumb_height);
  return true;
}

bool scrollbar_up(PaneServices& s, PaneRef ref) {
  auto* pane = live_pane(s, ref);
  if (!pane) return false;
  // Read before the reset, as the result tells whether a drag ended. Source mode and resetting are
  // not checked, so a grab can still be let go during them.
  const bool held = pane->scrollbar_grab.has_value();
  pane->scrollbar_grab.reset();
  if (held) s.request_render();
  return held;
}

void zoom_change(PaneServices& s, PaneRef ref, float x, float y, uint32_t percent) {
  if (!live_pane(s, ref) || !pane_listeners_enabled(s)) return;
  // A burst of notches lays out once: the views keep the zoom they show until it settles, and
  // the pane then lays out again around this point.
  const float shown = s.host().settings().zoom;
  for (auto& pane : s.panes()) {
    // Only the first notch of a burst sets held_zoom; the anchor is replaced by each notch, so the
    // last pointer position counts.
    if (!pane.held_zoom) pane.held_zoom = shown;
    pane.zoom_anchor = std::pair{x, y};
  }
  s.store_zoom_percent(percent);
  s.request_render();
}

bool ctrl_wheel_zoom(PaneServices& s, PaneRef ref, float x, float y, float delta_y, bool in_lines, bool ctrl) {
  const Settings& settings = s.host().settings();
  if (!ctrl || !settings.ctrl_wheel_zoom || !live_pane(s, ref)) return false;
  if (auto percent = wheel_zoom_percent(settings.zoom, delta_y, in_lines)) zoom_change(s, ref, x, y, *percent);
  return true;
}

void pane_wheel(PaneServices& s, PaneRef ref) {
  auto* pane = live_pane(s, ref);
  if (!pane) return;
  pane_listener_leave_request(s, ref.row);
  PaneList& panes = s.panes();
  panes[ref.row].follow_caret = false;
  panes[ref.row].scroll_state = ScrollState::idle();
  for (size_t i = 0; i < panes.size(); ++i) panes[i].scroll_leader = i == ref.row;
  // Needed for a pane that was idle, for which pane_listener_leave_request schedules nothing.
  s.schedule_pane_viewport(ref.row, kRecheckDelayMs);
  s.request_render();
}

bool after_pane_layout(PaneServices& s, PaneRef ref) {
  if (!live_pane(s, ref)) return false;
  scroll_pane(s, ref.row);
  // Looked up again, because scroll_pane may have changed the list.
  auto* pane = live_pane(s, ref);
  return pane && pane_listeners_enabled(s) && pane->scroll_state.started_animation();
}

void retry_window(PaneServices& s, PaneRef ref, uint64_t generation, size_t slot) {
  auto* pane = live_pane(s, ref);
  // The pane may have fewer slots now than when the button was drawn.
  if (!pane || slot >= pane->slots.size()) return;
  s.retry_window(ref.row, ref.id, generation, pane->slots[slot].start);
}

void retry_pane(PaneServices& s, PaneRef ref) {
  if (live_pane(s, ref)) s.retry_pane(ref.row);
}

}  // namespace kova::window_panes
