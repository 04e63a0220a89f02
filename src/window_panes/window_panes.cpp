// The pane operations that are not scrolling: attaching the primary view, resets, refreshes,
// re-layout after a zoom or size change, the compact insets, the outline clearance, the pane
// element's callbacks and the scrollbar's visibility timer.
#include <algorithm>
#include <cmath>

#include "app/settings.h"
#include "viewport/pane_layout.h"
#include "window_panes/pane_viewport.h"

namespace kova::viewport {

using host::WindowIdentity;

namespace {

// The right and bottom edges are outside, so a point on the border between two adjoining panes
// falls in only one of them.
bool wp_inside(const PaneRect& r, float x, float y) { return x >= r.x && x < r.right() && y >= r.y && y < r.bottom(); }

}  // namespace

// Returns one top per mounted entry, in the same order, so callers can pair tops[i] with
// pane.mounted[i]. The values are content coordinates: they include the top padding but not the
// scroll distance.
std::vector<float> mounted_tops(const WindowPane& pane) {
  std::vector<float> tops;
  tops.reserve(pane.mounted.size());
  // The fallback position: an entry with no window, or with no slot covering its start, is stacked
  // directly under the entry before it.
  float next = kPaneTopPadding;
  // The index found in the slots is also used on the height model, so slots are used only while
  // both have the same count.
  const bool listed = !pane.slots.empty() && pane.model.count() == pane.slots.size();
  for (const auto& m : pane.mounted) {
    const WindowIdentity* w = mounted_window(m);
    float top = next;
    if (w && listed) {
      // At its slot, or where its start falls in the slot that covers it (the placeholder of a
      // run not listed that far yet), as the scroll position is held.
      auto it = std::upper_bound(pane.slots.begin(), pane.slots.end(), w->window_start,
                                 [](uint64_t at, const WindowSlot& s) { return at < s.start; });
      // The search gives the first slot that starts after the window, so the candidate is the one
      // before it. The end test rejects a window that starts in a gap or past the listing; it also
      // rejects an empty slot, which then uses the stacked position.
      if (it != pane.slots.begin() && (it - 1)->end > w->window_start) {
        const size_t j = static_cast<size_t>(it - pane.slots.begin()) - 1;
        const WindowSlot& slot = pane.slots[j];
        const double share = static_cast<double>(w->window_start - slot.start) /
                             static_cast<double>(std::max<uint64_t>(slot.end - slot.start, 1));
        // A slot covering 1000 to 3000, at offset 400 and 800 high, puts a window starting at 1500
        // a quarter of the way in, at 600 plus the padding. If that slot is a placeholder and the
        // window is 700 high, the top is pulled up to 500 so that it ends at 1200. A window taller
        // than its placeholder stays at the slot's top.
        top = kPaneTopPadding + pane.model.offset_of(j) + static_cast<float>(share * pane.model.height(j));
        // In the unlisted rest the window's own height replaces its share of the estimate: it
        // stays inside, so a window at the document end ends where the content does.
        if (slot.placeholder())
          top = std::max(std::min(top, kPaneTopPadding + pane.model.offset_of(j + 1) - m.height),
                         kPaneTopPadding + pane.model.offset_of(j));
      }
    }
    tops.push_back(top);
    next = top + m.height;
  }
  return tops;
}

// Takes y relative to the pane's top edge and returns the first position a mounted view reports
// there, or nothing when no view has layout at that height. The row must be valid; it is not
// checked here.
std::optional<uint64_t> PaneViewport::pane_position_at(DocumentHost& host, size_t row, float y) {
  const WindowPane& pane = host.session().panes[row];
  const float content_y = std::max(pane.scroll_handle.distance(), 0.0f) + y;
  const std::vector<float> tops = mounted_tops(pane);
  for (size_t i = 0; i < pane.mounted.size(); ++i)
    if (pane.mounted[i].view)
      if (auto pos = pane.mounted[i].view->layout_position_at(content_y - tops[i])) return pos;
  return std::nullopt;
}

void PaneViewport::attach_primary_view(DocumentHost& host) {
  auto& s = host.session();
  WindowPane& pane = s.panes[s.active_pane];
  HostedView* primary = s.primary_view;
  if (pane.view != primary) {
    // The handle the pane held goes, unless the view is still the host's.
    std::erase_if(pane.mounted, [&](const MountedWindow& m) { return m.view == pane.view && m.view != primary; });
    pane.view = primary;
  }
  // The view measured its window when it was installed.
  const auto& model = primary->projection().window_model;
  const auto& g = primary->projection().geometry;
  // Looked up only after the erase above, and taken again after the insert, since both can move
  // the entries in the container.
  MountedWindow* own = pane.find_mounted(primary);
  if (!own) {
    pane.mounted.insert(pane.mounted.begin(), MountedWindow{primary, {}, kProvisionalHeight});
    own = &pane.mounted.front();
  }
  // The measured height counts only if it belongs to the window the view now holds and is at least
  // one pixel; otherwise the entry keeps its earlier or provisional height.
  if (g && model && g->identity == model->identity && g->height >= 1.0f) own->height = g->height;
  start_pane_viewport_update(host, s.active_pane);
}

// Stops the pane's outstanding work but leaves its mounted views, slots and any scroll state that
// is not a started animation. Callers that want the scroll request gone as well must clear it
// themselves, as invalidate_pane does.
void PaneViewport::reset_pane(DocumentHost& host, size_t row) {
  WindowPane& pane = host.session().panes[row];
  if (pane.scroll_state.started_animation()) pane.scroll_state = ScrollState::idle();
  pane.scrollbar_grab.reset();
  pane.renew_cancel();
  // Requests that carry the old number no longer match; retry_window drops them by this
  // comparison.
  ++pane.generation;
  pane.busy = false;
  pane.viewport_timer.stop();
  pane.idle_timer.stop();
  pane.repaging = pane.repage_failed = false;
  pane.last_reset = host.now();
  pane.reserved = {};
  account_pane_memory(host, row);
}

void PaneViewport::invalidate_pane(DocumentHost& host, size_t row) {
  WindowPane& pane = host.session().panes[row];
  if (pane.scroll_state.is_idle()) return;
  reset_pane(host, row);
  // The reset cleared only a started animation; this drops the other kinds of scroll request too.
  pane.scroll_state = ScrollState::idle();
  schedule_pane_viewport(host, row, kUserDelayMs);
}

void PaneViewport::refresh_all_panes(DocumentHost& host) {
  auto& s = host.session();
  if (s.panes.empty()) return;
  s.reveal_pending = true;
  for (size_t i = 0; i < s.panes.size(); ++i) {
    if (i == s.active_pane) continue;
    // Taken before the reset, while the pane still has its current state. It is used below only if
    // the pane is idle after the reset, so a scroll request that survives has priority.
    const ScrollState anchor = pane_reveal_caret(host, i);
    reset_pane(host, i);
    WindowPane& pane = s.panes[i];
    // While this is set, pane_pointer_down and activate_window_view ignore the pane.
    pane.stale = true;
    pane.load_error.reset();
    if (pane.scroll_state.is_idle()) pane.scroll_state = anchor;
    schedule_pane_viewport(host, i, kBusyDelayMs);
  }
}

// Keeps the text at one height of each pane in place through a layout change. The pane containing
// the point holds the text under it; the others hold the text at their middle.
void PaneViewport::relayout_panes(DocumentHost& host, std::optional<std::pair<float, float>> point) {
  auto& s = host.session();
  if (s.resetting || s.source_mode) return;
  for (size_t i = 0; i < s.panes.size(); ++i) {
    WindowPane& pane = s.panes[i];
    if (pane.scroll_state.started_animation()) pane.scroll_state = ScrollState::idle();
    const PaneRect bounds = pane.scroll_handle.bounds;
    // A pane without a height has nothing to hold, and the height is the divisor below. Written as
    // a negation, the test also skips a height that is not a number.
    if (!(bounds.height > 0)) continue;
    const float y = point && wp_inside(bounds, point->first, point->second) ? point->second
                                                                            : bounds.y + 0.5f * bounds.height;
    ScrollState anchor;
    if (auto pos = pane_position_at(host, i, y - bounds.y)) {
      // Where that position's line is now: the caret rectangle when the layout has it.
      float line_y = y - bounds.y;
      if (auto rect = pane_caret_rect(host, i, *pos)) line_y = rect->y;
      // The anchor stores the line's place as a fraction of the pane height: a line at 150 in a
      // pane 600 high gives 0.25. A line that starts above the pane's edge is clamped to 0.
      anchor = ScrollState::anchor(*pos, std::clamp(line_y / bounds.height, 0.0f, 1.0f), ScrollTarget::Offset, true);
    }
    if (pane.scroll_state.is_idle()) pane.scroll_state = anchor;
    pane.follow_caret = false;
    pane.scroll_leader = false;
  }
  host.request_render();
}

// An anchor at mid-pane would let a pane resting at the document's start or end drift off it, so
// the ends are noted before relayout_panes replaces the scroll states and restored afterwards.
void PaneViewport::relayout_panes_keeping_ends(DocumentHost& host) {
  auto& s = host.session();
  enum class End { Top, Bottom, Elsewhere };
  std::vector<End> ends;
  for (size_t i = 0; i < s.panes.size(); ++i) {
    const ScrollHandle& h = s.panes[i].scroll_handle;
    const float d = h.distance();
    // Top is tested first, so a document too short to scroll counts as being at the top. Bottom
    // also needs a caret rectangle for the document's end, so reaching the end of the scroll range
    // is not enough by itself.
    if (d <= 0.5f)
      ends.push_back(End::Top);
    else if (d >= h.max_offset - 0.5f && pane_caret_rect(host, i, s.document_length))
      ends.push_back(End::Bottom);
    else
      ends.push_back(End::Elsewhere);
  }
  relayout_panes(host, std::nullopt);
  for (size_t i = 0; i < s.panes.size() && i < ends.size(); ++i) {
    WindowPane& pane = s.panes[i];
    if (ends[i] == End::Top) {
      // Replaces the mid-pane anchor just set, which would otherwise move the pane away from
      // offset 0.
      pane.scroll_state = ScrollState::idle();
      pane.scroll_handle.offset = 0;
    } else if (ends[i] == End::Bottom) {
      pane.scroll_state = ScrollState::anchor(s.document_length, 1.0f, ScrollTarget::End, true);
    }
  }
}

// The pair is the width and a blend factor: at 0 the side insets are the column's margins, at 1
// they are the compact padding. No pair removes the insets.
void PaneViewport::set_viewport_bounds(DocumentHost& host, std::optional<std::pair<float, float>> bounds) {
  auto& s = host.session();
  if (!bounds) {
    if (s.content_insets) {
      s.content_insets.reset();
      host.request_render();
    }
    return;
  }
  const auto [w, t] = *bounds;
  if (s.panes.size() == 1 && s.panes[0].width) s.panes[0].width = w;
  const Settings& settings = host.settings();
  const bool right_outline = settings.navigation_layout == NavigationLayout::RightOutline;
  const float shift = s.outline_shown && settings.outline_visible && right_outline && s.outline_clearance.mode == 0
                          ? s.outline_clearance.shift
                          : 0.0f;
  const float c = std::clamp(settings.content_width, 0.3f, 1.0f);
  const float m = (1.0f - c) * 0.5f;
  // The shift moves the column left without changing its width. With content width 0.6 and width
  // 1000 each margin is 200; a shift of 0.05 makes them 150 and 250. A shift larger than the
  // margin leaves 0 on the left and the whole remainder on the right.
  const float share = std::max(m - shift, 0.0f);
  const float left = share * w, right = (2 * m - share) * w;
  // Five percent of the width, which reaches its limits at widths of 360 and 600.
  const float pad = std::clamp(0.05f * w, 18.0f, 30.0f);
  // Continuing with margins of 150 and 250 and a padding of 30, a factor of 0.5 gives 90 on the
  // left and 140 on the right.
  const ContentInsets insets{32 + 16 * t, right + (pad - right) * t, 32 + 24 * t, left + (pad - left) * t};
  if (s.content_insets && *s.content_insets == insets) return;
  // Only the change from no insets to some re-anchors the panes, and only if an idle pane is
  // scrolled. It runs before the new insets are stored, so the positions are read from the layout
  // still on screen.
  if (!s.content_insets) {
    const bool scrolled = std::any_of(s.panes.begin(), s.panes.end(), [](const WindowPane& p) {
      return p.scroll_state.is_idle() && p.scroll_handle.distance() > 0.5f;
    });
    if (scrolled) relayout_panes_keeping_ends(host);
  }
  s.content_insets = insets;
  host.request_render();
}

void PaneViewport::update_outline_clearance(DocumentHost& host, float width, float column_fraction) {
  auto& s = host.session();
  const Settings& settings = host.settings();
  if (settings.navigation_layout != NavigationLayout::RightOutline) return;
  const uint32_t mode = s.outline_clearance.mode;
  const window_panes::SplitWidths split = window_panes::split_widths(width, s.split_ratio, settings.source_first);
  const OutlineClearance next = window_panes::outline_clearance(width, column_fraction, mode, settings.outline_visible,
                                                                s.panes.size(), settings.source_first ? split.semantic : split.source);
  // In mode 1 the shift plays no part: a difference in it is not a change, and the stored shift is
  // left as it was.
  if (next.mode == mode && (mode == 1 || next.shift == s.outline_clearance.shift)) return;
  s.outline_clearance.mode = next.mode;
  if (next.mode != 1) s.outline_clearance.shift = next.shift;
  host.request_render();
}

// Handles a press in the pane that misses the text: beside a view, above the document's first
// window or below its last. The caret or context menu goes to the view the press belongs to.
void PaneViewport::pane_pointer_down(DocumentHost& host, size_t row, const PanePress& press) {
  auto& s = host.session();
  if (press.modifiers || s.resetting || s.source_mode || s.busy || s.session_busy || row >= s.panes.size()) return;
  WindowPane& pane = s.panes[row];
  if (pane.stale || pane.load_error) return;
  // While an edit is on its way only the edited view takes the press: it waits there in line
  // with the keys typed before it, and another view cannot take over a window still moving.
  const bool pending = host.primary_has_pending_input();
  HostedView& primary = host.primary();
  const auto& primary_model = primary.projection().window_model;
  if (!press.right && !pending && primary_model && primary_model->length() == 0 &&
      primary.projection().edit_history.empty()) {
    // An empty window: the pane's own view takes the caret at its start.
    if (!pane.view || !activate_view(host, *pane.view)) return;
    const WindowIdentity* w = host::shown_window(*pane.view);
    // The caret is set only if the view, once activated, shows a window starting at 0 and has no
    // input waiting.
    if (w && w->window_start == 0 && !pane.view->has_pending_input()) pane.view->set_selection_from_host(0, 0);
    return;
  }
  const PaneRect& bounds = pane.scroll_handle.bounds;
  const float distance = std::max(pane.scroll_handle.distance(), 0.0f);
  const std::vector<float> tops = mounted_tops(pane);
  for (size_t i = 0; i < pane.mounted.size(); ++i) {
    HostedView* view = pane.mounted[i].view;
    const WindowIdentity* w = mounted_window(pane.mounted[i]);
    if (!view || !w) continue;
    std::optional<size_t> slot;
    if (s.session_ready && !pane.slots.empty()) {
      // A view other than the pane's own must end exactly where its slot ends, so one left from an
      // older listing is passed over.
      slot = pane.slot_at(w->window_start);
      if (!slot || (view != pane.view && pane.slots[*slot].end != w->window_end)) continue;
    }
    auto rect = view->cached_layout_rect();
    // The edited view lays out what its edit left, as its own press does.
    if (!rect && view == &primary) {
      view->ensure_layout();
      rect = view->cached_layout_rect();
    }
    if (!rect) continue;
    // Converts to the view's own coordinates. A press at y 300 in a pane starting at 100, scrolled
    // by 500, is at content height 700; for a view whose top is 620 that is 80.
    std::pair<float, float> at{press.x - bounds.x, press.y - bounds.y + distance - tops[i]};
    if (press.in_view) {
      const auto shown = press.in_view(*view);
      // When the press can supply the point for a view, that replaces the computed one, and a view
      // it has no point for is skipped.
      if (!shown) continue;
      at = *shown;
    }
    const auto [vx, vy] = at;
    // Inside the laid-out text the press is not handled here.
    if (vx >= rect->x && vx < rect->x + rect->width && vy >= rect->y && vy < rect->y + rect->height) continue;
    // The space above a view is taken only at the document's start; elsewhere it belongs to a
    // neighbouring window.
    if (vy < rect->y && w->window_start != 0) continue;
    // Below a view only when its window is the document's last (listed last, or before the
    // pane has a listing, ending where the document does).
    const bool last = slot ? *slot + 1 == pane.slots.size() : w->window_end >= s.document_length;
    if (vy >= rect->y + rect->height && !last) continue;
    // Beside another view while an edit is on its way: the press lands there once it is in.
    if (press.right ? !activate_view(host, *view) : !activate_or_defer(host, row, *view, vx, vy)) return;
    if (press.right)
      view->open_context_menu_at(vx, vy);
    else
      view->place_caret_at_point(vx, vy, false);
    return;
  }
}

// Finds the block under y in a mounted view other than the primary one; it does not call
// activate_view itself. Both ids are checked because a row can by now hold another pane, or the
// pane other views.
std::optional<host::BlockAt> PaneViewport::activate_window_view(DocumentHost& host, size_t row, uint64_t id,
                                                                uint64_t view_id, float y) {
  auto& s = host.session();
  if (row >= s.panes.size() || s.panes[row].id != id) return std::nullopt;
  const WindowPane& pane = s.panes[row];
  if (pane.scrollbar_grab || s.divider_drag || s.resetting || s.source_mode || s.busy || s.session_busy)
    return std::nullopt;
  if (pane.stale || pane.load_error || host.primary_has_pending_input()) return std::nullopt;
  HostedView* view = nullptr;
  for (const auto& m : pane.mounted)
    if (m.view && m.view->view_id() == view_id) view = m.view;
  // The view being edited is the target already.
  if (!view || view == s.primary_view) return std::nullopt;
  {
    const WindowIdentity* w = host::shown_window(*view);
    // The view must be measured and show the host's current revision, or the block could refer to
    // older text.
    if (pane.needs_measure || !w || w->revision != host.revision()) return std::nullopt;
    if (!host.primary().projection().edit_history.empty()) return std::nullopt;
  }
  return view->block_under_y(y);
}

void PaneViewport::retry_pane(DocumentHost& host, size_t row) {
  host.session().panes[row].load_error.reset();
  follow_caret_in_pane(host, row);
}

// The id and generation must be those the retry was offered for, so one from before a reset does
// nothing. Only the error recorded for this start is cleared.
void PaneViewport::retry_window(DocumentHost& host, size_t row, uint64_t id, uint64_t generation, uint64_t start) {
  auto& s = host.session();
  if (s.resetting || s.source_mode || row >= s.panes.size()) return;
  WindowPane& pane = s.panes[row];
  if (pane.id != id || pane.generation != generation) return;
  pane.window_errors.erase(start);
  schedule_pane_viewport(host, row, kUserDelayMs);
  host.request_render();
}

void PaneViewport::toggle_edit_details(DocumentHost& host) {
  host.session().request_details = !host.session().request_details;
  host.request_render();
}

// Returns whether the scrollbar should still show: for 900 ms after the last change of offset.
// Calls with an unchanged offset do not extend the time.
bool PaneViewport::hold_scrollbar_visible(DocumentHost& host, size_t row, float offset) {
  WindowPane& pane = host.session().panes[row];
  const framework::Instant now = host.now();
  if (pane.scrollbar_offset != offset) {
    pane.scrollbar_offset = offset;
    pane.scrollbar_until = now + std::chrono::milliseconds(900);
  }
  if (!pane.scrollbar_until || now >= *pane.scrollbar_until) return false;
  // A running timer is not restarted when the offset changes. With changes at 0 and 600 ms the
  // timer set first fires at 900, and a call after that finds the limit at 1500 and sets another
  // for the rest.
  if (!pane.scrollbar_timer.active()) {
    const uint64_t id = pane.id;
    // Rounded up, so the timer does not fire in the last fraction of a millisecond before the
    // limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*pane.scrollbar_until - now);
    pane.scrollbar_timer = framework::after(left, &host, [&host, id] {
      // The pane is found again by id, because rows can shift or the pane can be gone by the time
      // this runs.
      for (auto& p : host.session().panes)
        if (p.id == id) p.scrollbar_timer.stop();
      host.request_render();
    });
  }
  return true;
}

}  // namespace kova::viewport
