// The pointer side of a path drag inside one window, for a list that draws its rows through a
// TreeDrag. The list hands over the payload when a row is pressed; past the platform's drag
// distance the list grabs the mouse, a PathDragPreview follows the pointer in the window's drag
// preview layer and every move is mapped by the TreeDrag. The release drops (the owner applies
// the plan while the drag stays frozen); Escape, or a release outside the list or on a refused
// place, puts the row back and moves nothing. No QDrag: its pixmap cannot be re-rendered each
// frame, and these drags never leave the window.
//
//   ListDrag drag_driver(list, tree_drag, {.rows = ..., .generation = ..., .content_point = ...,
//                                          .drop = [&](auto& source, auto& plan) { return move(source, plan); },
//                                          .changed = [&] { list->update(); }});
//   row.on_press = [&](auto& e) { drag_driver.press(e.position, {payload, row_rect, indent, icon}); };
//   row.on_drag = [&](auto& e) { drag_driver.move(e.position); };
//   row.on_release = [&](auto& e) { drag_driver.release(e.position); };
//   // a new row snapshot: drag_driver.rows_changed();
#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "components/icons.h"
#include "tree_drag/path_drag.h"
#include "tree_drag/tree_drag.h"

class QWidget;

namespace kova::tree_drag {

class ListDrag : public QObject {
 public:
  struct Owner {
    // The visible rows now and the identity of their snapshot.
    std::function<std::vector<TreeDragRow>()> rows;
    std::function<std::uint64_t()> generation;
    // A list widget point in content coordinates (first line's top-left, scrolling removed);
    // none outside the list.
    std::function<std::optional<QPointF>(QPointF)> content_point;
    // Applies a drop: true when the move runs, and the drag stays frozen until rows_changed()
    // sees the result; false when it was refused, and the row goes back.
    std::function<bool(const PathDragPayload&, const DropPlan&)> drop;
    std::function<void()> changed;
    // The drag begins (past the drag distance): the owner may start the TreeDrag over its rows;
    // a drag it leaves inactive starts on the first move over the list.
    std::function<void(const PathDragPayload&)> started;
    // While true (a tree operation runs) moves and drops are ignored.
    std::function<bool()> busy;
    // The explorer: a drop into the entry's present folder moves nothing on disk, so it ends at once.
    bool end_when_parent_kept = false;
  };
  // What the pressed row hands over.
  struct Press {
    PathDragPayload payload;  // a geometry is made when none is given
    QRectF row_rect;          // the row in list widget coordinates
    float row_indent = 0;     // where the row's icon starts inside it
    components::Icon icon = components::Icon::FileText;
  };

  ListDrag(QWidget* list, TreeDrag& drag, Owner owner);
  ~ListDrag() override;

  void press(QPointF at, Press press);
  // True while a drag runs (the list leaves its own hover alone).
  bool move(QPointF at);
  // True when the release ended a drag.
  bool release(QPointF at);
  // Escape: the row goes back, nothing moves.
  void cancel();
  // A new row snapshot while a drop waits for it.
  void rows_changed();
  // The move of a waiting drop failed: the drag ends, the rows show what the source has.
  void abandon_drop();

  bool dragging() const { return started_; }
  path_drag::PathDragPreview* preview() const { return preview_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void start(QPointF at);
  void finish_pointer();
  QPointF to_window(QPointF at) const;

  QPointer<QWidget> list_;
  TreeDrag& drag_;
  Owner owner_;
  std::optional<Press> pressed_;
  QPointF press_at_;
  QPointF grab_offset_;
  bool started_ = false;
  QPointer<path_drag::PathDragPreview> preview_;
};

}  // namespace kova::tree_drag
