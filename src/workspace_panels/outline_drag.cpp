// The outline's input: keys, row hover, the row click, the heading drag with its drop target,
// hover-expand and edge auto-scroll, the panel drag with its saved place, and the menu.
#include <QEvent>
#include <QLineF>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "app/settings.h"
#include "document_host/document_host.h"
#include "framework/app.h"
#include "framework/executor.h"
#include "i18n/interface_texts.h"
#include "workspace_panels/outline_controller.h"
#include "workspace_panels/outline_view.h"

namespace kova::workspace_panels {

namespace {

// Both the heading drag and the panel drag use this distance, so a press with a slight hand
// movement still counts as a click.
constexpr double kDragThreshold = 5;
// Measured from the top and from the bottom of the list. In a list lower than 72 the two bands
// overlap and cover all of it.
constexpr double kAutoScrollBand = 36;
constexpr framework::Millis kHoverExpandDelay{500};
// The window's drag timers tick at this period.
constexpr framework::Millis kAutoScrollTick{16};

// Missing settings count as the right outline, in line with the controller's layout_of.
bool sidebar_layout() {
  const Settings* s = installed_settings();
  return s && s->navigation_layout != NavigationLayout::RightOutline;
}

double distance(QPointF a, QPointF b) { return QLineF(a, b).length(); }

}  // namespace

// ---- keys ----

bool OutlineController::on_outline_key(const std::string& key) {
  OutlinePanel& p = cells_.panel;
  if (key == "escape") {
    // With nothing to cancel, Escape gives the keyboard back to the document.
    const bool idle = !cells_.drag && !cells_.menu_open && !p.heading_drag && p.panel_drag == PanelDragState::Idle;
    // The idle test above has to come first, because these lines clear the very state it looks at.
    p.cancel_drags();
    cells_.drag.reset();
    cells_.menu_open = false;
    changed();
    if (idle && p.focus && p.focus->hasFocus()) focus_editor();
    // Escape reports itself as not handled even when it cancelled something.
    return false;
  }
  host::DocumentHost* host = context().host;
  if (!p.shown || !host) return false;
  const host::OutlineSnapshot snapshot = host->outline_rows();
  const OutlineHeading* row = outline::find_row(snapshot, p.cursor);
  if (key == "enter") {
    if (row) host->go_to_outline_heading(*row, snapshot.revision);
  } else if (key == "down") {
    // The cursor stops at the last row without wrapping, and stays 0 in an empty list.
    p.cursor = std::min<uint64_t>(p.cursor + 1, snapshot.visible_count > 0 ? snapshot.visible_count - 1 : 0);
  } else if (key == "up") {
    if (p.cursor > 0) --p.cursor;
  } else if (key == "right" || key == "left" || key == "space") {
    if (row) {
      // Level-1 headings don't fold in the sidebar, so the key is reported as not handled and the
      // list doesn't scroll.
      if (sidebar_layout() && row->level < 2) return false;
      if (row->has_children) {
        // Right only unfolds, left only folds and space does either. A key with nothing to change,
        // such as right on an open heading, still counts as handled and brings the cursor's row
        // into view.
        const bool change = key == "space" || (key == "right" && row->collapsed) || (key == "left" && !row->collapsed);
        if (change) toggle_outline_heading(*row);
      }
    }
  } else {
    return false;
  }
  p.cursor_visible = true;
  // The cursor's row comes into view.
  const double pitch = sidebar_layout() ? 30 : 32;
  auto& scroll = cells_.scroll;
  // Uses the list height and scroll range of the last frame. With a pitch of 32, a list of 320 and
  // no scroll, moving to row 10 puts its bottom at 352, so the list scrolls to 32.
  const double top = static_cast<double>(p.cursor) * pitch;
  double scrolled = -scroll.offset.y();
  if (top < scrolled) scrolled = top;
  else if (top + pitch > scrolled + p.list_height) scrolled = top + pitch - p.list_height;
  scroll.offset.setY(std::clamp(-scrolled, -scroll.max_offset, 0.0));
  changed();
  return true;
}

// ---- hover, wheel and menu ----

void OutlineController::set_outline_row_hover(const std::string& key, bool hovered) {
  outline::set_row_hover(cells_.panel.row_fades, key, hovered, context().reduced_motion,
                         framework::App::get().clock().now());
  changed();
}

void OutlineController::on_outline_bulk_hover(bool over) {
  cells_.panel.bulk_fade.set_target(over, context().reduced_motion, framework::Millis(140),
                                      framework::App::get().clock().now());
  changed();
}

bool OutlineController::scroll_outline_list(double dy) {
  auto& scroll = cells_.scroll;
  // A positive dy moves down the list: from offset 0, a dy of 50 gives -50, or less if the range
  // ends sooner.
  const double next = std::clamp(scroll.offset.y() - dy, -scroll.max_offset, 0.0);
  // At either end nothing moves, so no frame is asked for and the caller learns that the scroll
  // wasn't used.
  if (std::abs(next - scroll.offset.y()) < 0.01) return false;
  scroll.offset.setY(next);
  changed();
  return true;
}

void OutlineController::open_outline_menu(std::optional<records::OutlineHeading> row, QPointF at) {
  OutlinePanel& p = cells_.panel;
  if (!p.shown) return;
  p.cursor_visible = false;
  // The open state lives in the panel and in the workspace's menu_open cell; both have to be set
  // and cleared together.
  p.menu = OutlineMenuState{true, std::move(row), at};
  cells_.menu_open = true;
  changed();
}

// ---- rows ----

void OutlineController::on_outline_row_press(const records::OutlineHeading& row, QPointF pointer) {
  OutlinePanel& p = cells_.panel;
  p.cursor_visible = false;
  if (p.focus) p.focus->setFocus(Qt::MouseFocusReason);
  host::DocumentHost* host = context().host;
  if (host) {
    const host::OutlineSnapshot snapshot = host->outline_rows();
    // A mode other than 1 counts as read-only: the press still takes focus, but no heading drag
    // can follow.
    const bool read_only = host->primary().editor_mode() != 1;
    const bool busy = host->session().busy || host->session().session_busy;
    // The rows must come from the current revision, because a drop moves a section by the row
    // captured here.
    if (!read_only && !busy && snapshot.revision == host->revision()) {
      p.hover_expand = {};
      // This only arms the drag. It starts once drag_outline_heading sees the pointer pass the
      // threshold, and until then a release is a plain click. The view id and revision of the
      // press are kept for the target search and the final move.
      p.heading_drag = HeadingDrag{row, std::nullopt, pointer, pointer, snapshot.view_id, snapshot.revision,
                                   ++p.drop_target_counter, false, false, OutlineDropZone::Before};
    }
  }
  changed();
}

void OutlineController::on_outline_row_click(const records::OutlineHeading& row) {
  OutlinePanel& p = cells_.panel;
  // The release that ended a heading drag also arrives as a click, which must not jump to the
  // dragged row.
  if (p.drag_completed) {
    p.drag_completed = false;
    return;
  }
  p.cursor = row.position;
  // The jump runs once the press's focus change has settled the views it reveals in.
  QPointer<OutlineController> weak(this);
  // The row is copied into the task, while the host and revision are read when it runs, so a
  // document closed in between is simply skipped.
  framework::foreground_executor().post([weak, row] {
    host::DocumentHost* host = weak ? weak->context().host : nullptr;
    if (host) host->go_to_outline_heading(row, host->outline_rows().revision);
  });
  changed();
}

// ---- the two drags ----

void OutlineController::start_outline_panel_drag(QPointF pointer) {
  OutlinePanel& p = cells_.panel;
  // Both bounds come from the last drawn frame; without them there is no start position to measure
  // from.
  if (!p.shown || !*p.panel_bounds || !*p.container_bounds) return;
  p.cursor_visible = false;
  if (p.focus) p.focus->setFocus(Qt::MouseFocusReason);
  p.panel_drag_start_pointer = pointer;
  // Taken relative to the container, as the live and saved positions are, so the place doesn't
  // depend on where the pane sits in the window.
  p.panel_drag_start_position = (*p.panel_bounds)->topLeft() - (*p.container_bounds)->topLeft();
  p.panel_drag = PanelDragState::Pressed;
  changed();
}

void OutlineController::drag_outline_heading(QPointF pointer, Qt::MouseButtons buttons) {
  OutlinePanel& p = cells_.panel;
  // 1. The button went up somewhere we did not see.
  if (!(buttons & Qt::LeftButton)) {
    // Plain pointer moves end here without asking for a frame.
    if (p.panel_drag == PanelDragState::Idle && !p.heading_drag) return;
    drop_drags();
    changed();
    return;
  }
  // 2.
  if (p.panel_drag != PanelDragState::Idle) {
    // Only a pressed panel is tested. Once dragging, it follows the pointer even back to within 5
    // pixels of the start.
    if (p.panel_drag == PanelDragState::Pressed && distance(pointer, p.panel_drag_start_pointer) < kDragThreshold)
      return;
    p.panel_drag = PanelDragState::Dragging;
    // From a start of (600, 20), a move of (-50, 10) gives (550, 30). The position may leave the
    // container here; it is clamped when the drag finishes.
    p.live_position = p.panel_drag_start_position + (pointer - p.panel_drag_start_pointer);
    changed();
    return;
  }
  // 3.
  if (!p.heading_drag) return;
  HeadingDrag& d = *p.heading_drag;
  if (!d.started) {
    if (distance(pointer, d.press_point) < kDragThreshold) return;
    d.started = true;
  }
  // Kept because the auto-scroll timer needs a pointer position while the mouse rests and sends no
  // moves.
  d.last_pointer = pointer;
  update_heading_drag(pointer);
}

void OutlineController::update_heading_drag(QPointF pointer) {
  OutlinePanel& p = cells_.panel;
  host::DocumentHost* host = context().host;
  if (!p.heading_drag || !host) return;
  HeadingDrag& d = *p.heading_drag;
  const bool sidebar = sidebar_layout();
  // 4.-5.
  const auto& scroll = cells_.scroll;
  const auto hit = outline::hit_row(scroll.bounds, -scroll.offset.y(), pointer, sidebar);
  const host::OutlineSnapshot snapshot = host->outline_rows();
  // If the view has changed since the press there is no target, because a position may now mean
  // another heading.
  const OutlineHeading* target =
      hit && snapshot.view_id == d.view_id ? outline::find_row(snapshot, hit->row) : nullptr;
  const OutlineDropZone zone = hit ? hit->zone : OutlineDropZone::Before;
  // 6.-7.
  const bool valid = target && outline::drop_valid(d.source, *target, zone);
  // True only on entering another row. Moving between the zones of one row doesn't restart the
  // wait for its unfolding.
  const bool changed = target && (!d.target || d.target->position != target->position);
  if (changed) {
    // The number marks this one stay on the row. Leaving and coming back gives a new number, so an
    // older timer can't unfold the row early.
    d.target_counter = ++p.drop_target_counter;
    if (target->has_children && target->collapsed && (!sidebar || target->level > 1)) {
      QPointer<OutlineController> weak(this);
      const uint64_t counter = d.target_counter;
      const OutlineHeading captured = *target;
      p.hover_expand = framework::after(kHoverExpandDelay, this, [weak, counter, captured] {
        if (!weak) return;
        const OutlinePanel& panel = weak->cells_.panel;
        const auto& drag = panel.heading_drag;
        // A move to a row with nothing to unfold sets no new timer, so the old one may still fire.
        // It acts only if the same drag is still on the same stay and heading.
        if (!drag || !drag->started || drag->target_counter != counter || !drag->target ||
            host::heading_key(*drag->target) != host::heading_key(captured))
          return;
        weak->toggle_outline_heading(captured);
      });
    }
  }
  // 8.
  d.target = target ? std::optional(*target) : std::nullopt;
  d.valid = valid;
  d.zone = zone;
  // 9. Near the list's top or bottom edge the list scrolls while the pointer rests.
  const QRectF& b = scroll.bounds;
  const bool inside = b.contains(pointer);
  const double from_top = pointer.y() - b.top();
  // In a list 400 high this holds for the first 36 pixels and beyond 364. The active() test keeps
  // pointer moves inside the band from starting the timer over.
  if (inside && (from_top < kAutoScrollBand || from_top > b.height() - kAutoScrollBand) && !p.autoscroll.active()) {
    QPointer<OutlineController> weak(this);
    p.autoscroll = framework::every(kAutoScrollTick, this, [weak] {
      if (!weak) return;
      OutlineController& w = *weak;
      OutlinePanel& panel = w.cells_.panel;
      if (!panel.heading_drag || !panel.heading_drag->started) {
        w.cells_.drag.reset();
        panel.autoscroll = {};
        return;
      }
      // Rebuilt on each tick with the newest pointer. The callback searches for the target again,
      // since scrolling brings another row under a resting pointer.
      w.cells_.drag = OutlineDrag{true, panel.heading_drag->last_pointer, [weak](QPointF at) {
                                            if (weak && weak->cells_.panel.heading_drag) weak->update_heading_drag(at);
                                          }};
      // When the list can't scroll further the timer stops; a later update of the drag within a
      // band can start it again.
      if (!w.on_outline_row_drag()) {
        w.cells_.drag.reset();
        panel.autoscroll = {};
      }
    });
  }
  // 10.
  this->changed();
}

void OutlineController::on_outline_drop(QPointF pointer) {
  OutlinePanel& p = cells_.panel;
  if (p.panel_drag == PanelDragState::Idle) {
    if (!p.heading_drag) return;
    // A heading released outside the panel is cancelled, and the document stays as it was.
    if (*p.panel_bounds && (*p.panel_bounds)->contains(pointer)) {
      finish_outline_drag();
      return;
    }
    drop_drags();
    changed();
    return;
  }
  // The panel drag is cancelled only by a release outside the window. In a window 1000 wide, x
  // from 0 up to but not including 1000 is inside. Outside the pane but within the window, the
  // place is clamped and saved.
  const QWidget* win = window();
  const bool outside = win && (pointer.x() < 0 || pointer.y() < 0 || pointer.x() >= win->width() ||
                               pointer.y() >= win->height());
  if (outside) {
    drop_drags();
    changed();
    return;
  }
  finish_outline_drag();
}

void OutlineController::finish_outline_drag() {
  OutlinePanel& p = cells_.panel;
  // 1.-2.
  p.autoscroll = {};
  cells_.drag.reset();
  std::optional<HeadingDrag> drag = std::move(p.heading_drag);
  // Moving from an optional leaves it engaged, so without this reset the drag would still look
  // active.
  p.heading_drag.reset();
  // 3.
  if (drag && drag->started) {
    p.drag_completed = true;
    // The click that follows this release does nothing; later clicks act again.
    QPointer<OutlineController> weak(this);
    framework::foreground_executor().post([weak] {
      if (weak) weak->cells_.panel.drag_completed = false;
    });
    if (drag->target) {
      if (!drag->valid) {
        // Dropping a heading on itself is silent; another forbidden target tells the user that the
        // move is blocked.
        if (drag->target->byte != drag->source.byte) {
          if (hooks_.notice) hooks_.notice(std::string(i18n::ui_text("outline.moveBlocked")));
        }
      } else if (host::DocumentHost* host = context().host) {
        // The revision is the one from the press, so the host gets the state the captured rows
        // belong to.
        host->move_outline_section(drag->source, *drag->target, static_cast<uint8_t>(drag->zone), drag->row_revision);
      }
    }
    changed();
  }
  // 4.
  const PanelDragState state = std::exchange(p.panel_drag, PanelDragState::Idle);
  // A press on the panel without a drag saves nothing, so a click can't turn the card's default
  // place into a saved one.
  if (state == PanelDragState::Pressed) {
    changed();
  } else if (state == PanelDragState::Dragging) {
    if (const auto& c = *p.container_bounds) {
      const float w = static_cast<float>(c->width()), h = static_cast<float>(c->height());
      // In a container 1000 wide, a card of 240 may start between 8 and 752. The outer max keeps
      // the upper limit at 8 or more when the card doesn't fit, because std::clamp is undefined if
      // its limits cross.
      const float max_left = std::max(8.0f, w - outline::card_width(w) - 8);
      const float max_top = std::max(8.0f, h - p.panel_height - 8);
      SavedOutlinePosition at{std::clamp(static_cast<float>(p.live_position.x()), 8.0f, max_left),
                              std::clamp(static_cast<float>(p.live_position.y()), 8.0f, max_top), std::nullopt};
      if (Settings* s = installed_settings()) SavedOutlinePosition::save(*s, at, w);
    }
    changed();
  }
}

bool OutlineController::on_outline_row_drag() {
  // 1.
  auto& drag = cells_.drag;
  if (!drag || !drag->started) return false;
  // 2.-5.
  OutlineScrollHandle& handle = cells_.scroll;
  // An empty result means there is nothing to scroll for this pointer, which the timer takes as
  // its sign to stop.
  auto next = outline_autoscroll_offset(handle, drag->last_pointer);
  if (!next) return false;
  // 6.
  handle.offset.setY(*next);
  if (drag->moved) drag->moved(drag->last_pointer);
  changed();
  return true;
}

// Cancels without moving a section or saving a place, unlike finish_outline_drag. A pending hover
// timer may still fire, but it finds no heading drag and does nothing.
void OutlineController::drop_drags() {
  OutlinePanel& p = cells_.panel;
  p.panel_drag = PanelDragState::Idle;
  p.heading_drag.reset();
  p.autoscroll = {};
  cells_.drag.reset();
}

void OutlineController::on_outline_window_deactivated() {
  OutlinePanel& p = cells_.panel;
  // The drags end here because the release may go to another window and not be seen.
  drop_drags();
  p.menu = {};
  cells_.menu_open = false;
  changed();
}

}  // namespace kova::workspace_panels
