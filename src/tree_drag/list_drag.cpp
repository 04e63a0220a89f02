/*
 * Turns press, move and release calls for one list into a row drag. A press is only remembered;
 * the drag starts when a move has gone far enough, and later moves feed the TreeDrag. The pointer
 * side (preview, mouse grab, event filter) ends with release or cancel, while the TreeDrag can
 * stay frozen after a drop until rows_changed settles it or abandon_drop ends it. Rows, generation
 * and repaint notices pass through the Owner callbacks.
 */
#include "tree_drag/list_drag.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStyleHints>
#include <QWidget>

#include "components/motion.h"

namespace kova::tree_drag {

ListDrag::ListDrag(QWidget* list, TreeDrag& drag, Owner owner) : list_(list), drag_(drag), owner_(std::move(owner)) {}

ListDrag::~ListDrag() { finish_pointer(); }

QPointF ListDrag::to_window(QPointF at) const {
  if (!list_) return at;
  return at + QPointF(list_->mapTo(list_->window(), QPoint(0, 0)));
}

void ListDrag::press(QPointF at, Press press) {
  if (started_) return;
  // start writes to the geometry without a null check, so it is filled in here.
  if (!press.payload.geometry) press.payload.geometry = std::make_shared<DragGeometry>();
  pressed_ = std::move(press);
  press_at_ = at;
}

void ListDrag::start(QPointF at) {
  started_ = true;
  const QRectF row = pressed_->row_rect;
  // Measured from the press, not from the move that started the drag, so the row stays under the
  // pointer where it was grabbed: a press at (30, 110) on a row at (10, 100) gives (20, 10).
  grab_offset_ = press_at_ - row.topLeft();
  const QPointF origin = to_window(at) - grab_offset_;
  pressed_->payload.geometry->write({static_cast<float>(origin.x()), static_cast<float>(origin.y()),
                                     static_cast<float>(row.width()), path_drag::kRowLabelHeight, 0, true, false});
  auto spec = path_drag::PreviewSpec::row(pressed_->payload.label, pressed_->payload.geometry,
                                          static_cast<float>(row.width()), pressed_->row_indent, pressed_->icon);
  preview_ = new path_drag::PathDragPreview(list_->window(), std::move(spec));
  preview_->place_at(origin);
  if (list_->isVisible()) list_->grabMouse();
  // Installed on the application so that Escape is seen whichever widget has the focus.
  qApp->installEventFilter(this);
  path_drag::begin_drop_window_tracking(list_);
  if (owner_.started) owner_.started(pressed_->payload);
}

bool ListDrag::move(QPointF at) {
  if (!pressed_ || !list_) return false;
  if (!started_) {
    if ((at - press_at_).manhattanLength() < QGuiApplication::styleHints()->startDragDistance()) return false;
    start(at);
  }
  if (preview_) preview_->place_at(to_window(at) - grab_offset_);
  // While an earlier drop is still settling, or the owner is busy, the preview follows the pointer
  // but the rows are left alone.
  if (drag_.frozen() || (owner_.busy && owner_.busy())) return true;
  const bool reduce = components::motion::reduce_motion();
  bool changed = false;
  if (const auto point = owner_.content_point(at)) {
    if (!drag_.active()) {
      drag_.sync_rows(pressed_->payload, owner_.rows(), owner_.generation(), reduce);
      changed = true;
    }
    // The call stands to the left of || so that it runs even when `changed` is already true.
    changed = drag_.hover_at_position(static_cast<float>(point->x()), static_cast<float>(point->y()), reduce) || changed;
  } else {
    changed = drag_.update_hover(TreeHover::none(), reduce);
  }
  if (changed && owner_.changed) owner_.changed();
  return true;
}

bool ListDrag::release(QPointF at) {
  if (!started_) {
    pressed_.reset();
    return false;
  }
  const bool reduce = components::motion::reduce_motion();
  const bool over_list = owner_.content_point(at).has_value();
  std::optional<DropPlan> plan;
  if (over_list && drag_.active() && !drag_.frozen() && !(owner_.busy && owner_.busy())) plan = drag_.plan_drop();
  // Copied, like the plan above, before finish_pointer clears `pressed_`.
  const PathDragPayload payload = pressed_->payload;
  finish_pointer();
  if (plan) {
    drag_.animate_row(true);
    // Frozen before the owner's drop runs, because rows_changed ignores a drag that is not frozen
    // and the callback may refresh the rows itself. That is why frozen() is tested again
    // afterwards.
    drag_.freeze();
    drag_.fade_highlights_out(reduce);
    const bool moving = owner_.drop && owner_.drop(payload, *plan);
    // A refused move never shows up in the rows: waiting for it would keep the gap for good.
    if (!moving || (owner_.end_when_parent_kept && drag_.frozen() && drag_.drop_keeps_parent())) drag_.end_drag(reduce);
  } else if (!drag_.frozen()) {
    drag_.animate_row(false);
    drag_.end_drag(reduce);
  }
  if (owner_.changed) owner_.changed();
  return true;
}

void ListDrag::cancel() {
  if (!started_) {
    pressed_.reset();
    return;
  }
  finish_pointer();
  if (!drag_.frozen()) {
    drag_.animate_row(false);
    drag_.end_drag(components::motion::reduce_motion());
  }
  if (owner_.changed) owner_.changed();
}

void ListDrag::rows_changed() {
  if (!drag_.frozen()) return;
  drag_.settle_after_drop(owner_.generation(), owner_.rows(), components::motion::reduce_motion());
  if (!drag_.frozen() && owner_.changed) owner_.changed();
}

void ListDrag::abandon_drop() {
  if (!drag_.frozen()) return;
  drag_.end_drag(components::motion::reduce_motion());
  if (owner_.changed) owner_.changed();
}

// May be called repeatedly or without a drag, as each part checks its own state.
void ListDrag::finish_pointer() {
  if (started_) {
    qApp->removeEventFilter(this);
    if (list_ && QWidget::mouseGrabber() == list_) list_->releaseMouse();
    path_drag::end_drop_window_tracking();
  }
  if (preview_) {
    preview_->hide();
    // Deferred because this can run inside event delivery, for example from eventFilter through
    // cancel.
    preview_->deleteLater();
  }
  preview_ = nullptr;
  started_ = false;
  pressed_.reset();
}

bool ListDrag::eventFilter(QObject* watched, QEvent* event) {
  if (started_ && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    cancel();
    // Consumes the key, so the same Escape does not also act on the focused widget.
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace kova::tree_drag
