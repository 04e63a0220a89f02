#include "framework/surface.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

namespace kova::framework {

Surface::Surface(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

void Surface::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  boxes_.clear();
  paint(painter, boxes_);
}

void Surface::rebuild_hit_boxes() {
  QImage image(size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  boxes_.clear();
  paint(painter, boxes_);
}

void Surface::run(const std::string& id, PointerHandler HitBox::*which, const PointerEvent& event) {
  const HitBox* box = boxes_.find(id);
  if (!box || !(box->*which)) return;
  PointerHandler handler = box->*which;  // copy: the handler may repaint and clear the list
  handler(event);
}

void Surface::hover(const QPointF& at) {
  const HitBox* box = boxes_.at(at);
  set_hovered(box ? box->id : std::string());
}

void Surface::set_hovered(const std::string& id) {
  if (id == hovered_) return;
  const std::string old = std::exchange(hovered_, id);
  if (const HitBox* left = boxes_.find(old); left && left->on_hover) {
    auto handler = left->on_hover;  // copy: the handler may repaint
    handler(false);
  }
  const HitBox* box = boxes_.find(id);
  if (!box) {
    unsetCursor();
    setToolTip(QString());
    return;
  }
  setCursor(box->cursor);
  setToolTip(box->tooltip);
  if (box->on_hover) {
    auto handler = box->on_hover;
    handler(true);
  }
}

void Surface::mousePressEvent(QMouseEvent* event) {
  const QPointF at = event->position();
  const HitBox* box = boxes_.at(at);
  if (!box) {
    event->ignore();
    return;
  }
  const PointerEvent pe{at, at, event->button(), event->modifiers()};
  if (event->button() == Qt::RightButton) {
    run(box->id, &HitBox::on_context_click, pe);
    return;
  }
  pressed_ = box->id;
  press_position_ = at;
  dragging_ = false;
  run(pressed_, &HitBox::on_press, pe);
}

void Surface::mouseMoveEvent(QMouseEvent* event) {
  const QPointF at = event->position();
  if (!pressed_.empty() && (event->buttons() & Qt::LeftButton)) {
    if (!dragging_ && (at - press_position_).manhattanLength() < QApplication::startDragDistance()) return;
    dragging_ = true;
    run(pressed_, &HitBox::on_drag, PointerEvent{at, press_position_, Qt::LeftButton, event->modifiers()});
    return;
  }
  hover(at);
}

void Surface::mouseReleaseEvent(QMouseEvent* event) {
  if (pressed_.empty()) {
    event->ignore();
    return;
  }
  const QPointF at = event->position();
  const std::string id = std::exchange(pressed_, std::string());
  const bool was_drag = std::exchange(dragging_, false);
  run(id, &HitBox::on_release, PointerEvent{at, press_position_, event->button(), event->modifiers()});
  const HitBox* box = boxes_.find(id);
  if (!was_drag && box && box->rect.contains(at) && box->on_click) {
    auto click = box->on_click;
    click();
  }
}

void Surface::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPointF at = event->position();
  const HitBox* box = boxes_.at(at);
  if (!box) {
    event->ignore();
    return;
  }
  pressed_ = box->id;  // the release that follows ends it
  press_position_ = at;
  dragging_ = true;    // no second click from that release
  run(box->id, &HitBox::on_double_click, PointerEvent{at, at, event->button(), event->modifiers()});
}

void Surface::leaveEvent(QEvent*) { set_hovered(std::string()); }

}  // namespace kova::framework
