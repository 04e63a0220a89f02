/*
 * Shows a widget as a floating, scrollable frame over a window, either at a point or beside a menu
 * entry's rectangle. The constructor wraps the child in a scroll area, registers the frame as an
 * overlay, places it and then starts the entrance animation from the position placing gave it.
 * Placing measures the child and leaves the arithmetic to two functions that depend only on their
 * arguments, so it can be repeated when the child changes.
 */
#include "editor_view/object_ui.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "common/easing.h"
#include "framework/clock.h"
#include "framework/element_curves.h"
#include "framework/overlay.h"
#include "framework/window.h"

namespace kova::object_ui {

// A viewport 600 high with no inset leaves 584, or 520 beside a cell. The floor of 1 keeps the
// height positive in a tiny window.
int overlay_frame_max_height(int viewport, bool with_cell, int inset) {
  int h = std::max(viewport - 2 * (kFrameMargin + inset), 1);
  if (with_cell) h = std::min(h, kFrameCellHeightLimit);
  return h;
}

QPoint overlay_frame_place(QPointF anchor, const std::optional<QRectF>& cell, QSize size, QSize viewport, int inset) {
  const double m = kFrameMargin + inset;
  double x = anchor.x(), y = anchor.y();
  if (cell) {
    x = cell->right() + kFrameCellGap;
    // Flips to the cell's left when the right side lacks room. In a viewport 800 wide, a 200 wide
    // frame beside a cell from 500 to 650 would start at 654 and end at 854, past 792, so it goes
    // to 296.
    if (x + size.width() > viewport.width() - m) x = cell->left() - kFrameCellGap - size.width();
    y = cell->top() - kFrameCellGap;
  }
  // A range whose upper end falls below the margin collapses to the margin.
  x = std::clamp(x, m, std::max(m, viewport.width() - m - size.width()));
  y = std::clamp(y, m, std::max(m, viewport.height() - m - size.height()));
  return {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
}

OverlayFrame::OverlayFrame(std::string entrance_id, QPointF anchor, AnchorCell cell, QWidget* child,
                           bool reduce_motion, QWidget* window)
    : QWidget(window), entrance_id_(std::move(entrance_id)), anchor_(anchor), cell_(std::move(cell)), child_(child) {
  // The frame is found by its entrance id ("editor-context-enter", "context-image-enter").
  setObjectName(QString::fromStdString(entrance_id_));
  setAttribute(Qt::WA_TranslucentBackground);
  auto* area = new QScrollArea(this);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area->setWidgetResizable(true);
  area->setStyleSheet("QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }");
  area->setWidget(child);
  scroll_ = area;
  const bool with_cell = cell_ != nullptr;
  framework::overlays_of(window).add(this, framework::deferred_layer(with_cell ? 9 : 8));
  // Needs scroll_ to be set, and must run before pos() is read below as the resting position.
  place();
  show();
  raise();
  auto* w = qobject_cast<framework::Window*>(window);
  // Without the animation the frame is already opaque and in its final place, so nothing is left
  // to undo.
  if (reduce_motion || !w) return;
  auto* effect = new QGraphicsOpacityEffect(this);
  setGraphicsEffect(effect);
  const QPoint rest = pos();
  auto apply = [effect, rest](QWidget* frame, double eased) {
    const auto style = framework::curves::overlay_frame(eased);
    effect->setOpacity(style.opacity.value_or(1));
    frame->move(rest + QPoint(0, static_cast<int>(std::lround(style.offset.value_or(0)))));
  };
  // Applies the first step at once, so the frame is not painted at full opacity before the
  // animation begins.
  apply(this, 0);
  // The frame may be deleted while the animation runs. The effect belongs to the frame, so this
  // one guard covers both pointers.
  QPointer<OverlayFrame> guard(this);
  w->animator().start(framework::Millis(kFrameEntranceMs), [guard, apply](double t) {
    if (guard) apply(guard.data(), easing::ease_out_cubic(t));
  });
}

void OverlayFrame::place() {
  QWidget* window = parentWidget();
  if (!window || !child_) return;
  const QSize viewport = window->size();
  // Windows that draw their own shadow border keep overlays clear of it.
  const auto* frame_window = qobject_cast<framework::Window*>(window);
  const int inset = frame_window ? static_cast<int>(std::lround(frame_window->client_inset())) : 0;
  const int max_h = overlay_frame_max_height(viewport.height(), cell_ != nullptr, inset);
  QSize natural = child_->sizeHint().expandedTo(child_->minimumSizeHint()).expandedTo(child_->minimumSize());
  // A child taller than the limit gets 12 px more width to make room for the vertical scroll bar:
  // 300 by 700 with a limit of 584 becomes 312 by 584.
  const int width = natural.width() + (natural.height() > max_h ? 12 : 0);
  const QSize size(width, std::min(natural.height(), max_h));
  // A shared cell that holds no rectangle still brings the lower height limit, but the position
  // then comes from the anchor point.
  const std::optional<QRectF> cell = cell_ ? *cell_ : std::nullopt;
  const QPoint at = overlay_frame_place(anchor_, cell, size, viewport, inset);
  setGeometry(QRect(at, size));
  scroll_->setGeometry(rect());
}

// The window owns the returned frame as its Qt parent.
OverlayFrame* overlay_frame(const std::string& entrance_id, QPointF anchor, AnchorCell cell, QWidget* child,
                            bool reduce_motion, QWidget* window) {
  return new OverlayFrame(entrance_id, anchor, std::move(cell), child, reduce_motion, window);
}

}  // namespace kova::object_ui
