// Where a dragged tab would land, and where its drag's button went up.
//
//   drags.update_tab_drag_target(TabDropSlot::before(tab_id), QPointF(x, y), "notes.md");
//   comparison_drag::record_tab_release(release_event, window);   // the first left release wins
#pragma once

#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QWindow>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>


class QMouseEvent;
class QWidget;

namespace kova::comparison {

// A screen point with the top-level window of this program under it (none outside them).
struct DragPointer {
  QPoint screen;
  QPointer<QWindow> window;
  bool operator==(const DragPointer& o) const { return screen == o.screen && window == o.window; }
};

// Shared with the workspace's drag handling: a pointer it stored takes precedence over polling.
struct TabDragRecord {
  std::optional<DragPointer> pointer;
};

// Where a dropped tab or group goes: before or after the group holding the target tab, onto
// that single tab to pair with it, or at the end. The target is a tab id, so a slot that went
// stale (its group moved or closed) is told apart instead of naming another group.
enum class TabDropKind : std::uint8_t { Before = 0, After = 1, Combine = 2, Append = 3 };
struct TabDropSlot {
  TabDropKind kind = TabDropKind::Append;
  std::uint64_t target = 0;  // the target group's first tab; unused for Append
  static TabDropSlot before(std::uint64_t tab) { return {TabDropKind::Before, tab}; }
  static TabDropSlot after(std::uint64_t tab) { return {TabDropKind::After, tab}; }
  static TabDropSlot combine(std::uint64_t tab) { return {TabDropKind::Combine, tab}; }
  static TabDropSlot append() { return {TabDropKind::Append, 0}; }
  bool operator==(const TabDropSlot& o) const {
    return kind == o.kind && (kind == TabDropKind::Append || target == o.target);
  }
};

// The pointer as the tab drag last reported it (window coordinates) with its text.
struct TabDragPointer {
  QPointF at;
  std::string text;
};

// Whether storing (target, pointer, text) over the stored values changes anything.
bool tab_drag_target_changes(const std::optional<TabDropSlot>& stored, const std::optional<TabDragPointer>& stored_pointer,
                             const std::optional<TabDropSlot>& target, std::optional<QPointF> pointer,
                             std::string_view text);

// The application-wide slot of the running tab drag: its release record while it runs.
struct ActiveTabDrag {
  std::weak_ptr<TabDragRecord> record;
};

namespace comparison_drag {

// A release position in whole screen pixels: rounded, held inside the 32-bit range, 0 for
// a value that is not a number.
int screen_coordinate(double value);

// Fills the running tab drag's release record once: left button only, the first release wins.
// The point is the global position; the window the top-level under it. Where other windows'
// places are unknown (Wayland) only releases over this program's windows are recorded.
void record_tab_release(const QMouseEvent& event, QWindow* window);

// The workspace root's pointer-up listener: every release in `root`'s window, over its
// widgets or outside them (a grab), reaches record_tab_release.
void watch_tab_releases(QWidget* root);

}  // namespace comparison_drag

}  // namespace kova::comparison
