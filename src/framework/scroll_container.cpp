/*
 * Scrolls one child widget by moving it inside this one: the offset runs from 0 at the top down to
 * -max_offset() at the bottom. Setters and resizes store their value and go straight to lay_out,
 * which clamps the offset, places the child and then runs the after-layout callback. A wheel event
 * over the container passes the capture callback in eventFilter first, and scrolls in wheelEvent
 * only if that declines it.
 */
#include "framework/scroll_container.h"

#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kova::framework {

ScrollContainer::ScrollContainer(QWidget* parent) : QWidget(parent) { installEventFilter(this); }

void ScrollContainer::set_content(QWidget* content) {
  if (content_ == content) return;
  // The container owns its content, so the previous widget is destroyed here; null leaves it
  // empty.
  delete content_;
  content_ = content;
  if (content_) {
    content_->setParent(this);
    content_->show();
  }
  lay_out();
}

void ScrollContainer::set_padding(QMarginsF padding) {
  if (padding_ == padding) return;
  padding_ = padding;
  lay_out();
}

void ScrollContainer::set_content_height(float height) {
  if (content_height_ == height) return;
  content_height_ = std::max(height, 0.0f);
  lay_out();
}

void ScrollContainer::set_content_span(float top, float height) {
  if (span_top_ == top && span_height_ == height) return;
  span_top_ = top;
  span_height_ = height;
  lay_out();
}

// With padding 10 and 10, content 500 and a height of 300 this gives 220, so offsets run from -220
// to 0; content that fits gives 0.
float ScrollContainer::max_offset() const {
  return std::max(static_cast<float>(padding_.top() + content_height_ + padding_.bottom()) -
                      static_cast<float>(height()), 0.0f);
}

void ScrollContainer::set_offset(float offset) {
  const float clamped = std::clamp(offset, -max_offset(), 0.0f);
  if (clamped == offset_) return;
  offset_ = clamped;
  lay_out();
}

void ScrollContainer::capture_wheel_of(QWidget* widget) {
  if (widget && widget != this) widget->installEventFilter(this);
}

void ScrollContainer::resizeEvent(QResizeEvent*) { lay_out(); }

WheelEvent ScrollContainer::wheel_of(const QWheelEvent& e, const QPointF& position) {
  return WheelEvent{position, QPointF(e.pixelDelta()), QPointF(e.angleDelta()), e.modifiers()};
}

bool ScrollContainer::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Wheel || !capture_) return QWidget::eventFilter(watched, event);
  auto* wheel = static_cast<QWheelEvent*>(event);
  auto* widget = qobject_cast<QWidget*>(watched);
  // mapTo needs this container to be an ancestor of the watched widget, so capture_wheel_of is for
  // widgets inside it.
  const QPointF at = widget ? QPointF(widget->mapTo(this, wheel->position().toPoint())) : wheel->position();
  if (capture_(wheel_of(*wheel, at))) {
    wheel->accept();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void ScrollContainer::wheelEvent(QWheelEvent* event) {
  const WheelEvent e = wheel_of(*event, event->position());
  const float before = offset_;
  // The listener runs first: what it changes (a pane stops following its caret) must hold in
  // the layout that the move below runs at once, or that layout would scroll back.
  if (on_wheel_) on_wheel_(e);
  set_offset(offset_ + static_cast<float>(e.pixels(line_height_).y()));
  // At either end of the range the event is still accepted, so an outer scroller does not take
  // over; with nothing to scroll it goes on to the parent.
  event->setAccepted(offset_ != before || max_offset() > 0.0f);
}

void ScrollContainer::lay_out() {
  // Clamped directly, since set_offset would call back into lay_out; a taller viewport or shorter
  // content may have shrunk the range.
  offset_ = std::clamp(offset_, -max_offset(), 0.0f);
  if (content_) {
    const int left = static_cast<int>(std::lround(padding_.left()));
    const int inner = std::max(0, static_cast<int>(std::lround(static_cast<double>(this->width()) - padding_.left() - padding_.right())));
    // A negative span height means the child covers the whole content. Otherwise it covers only
    // its span: top padding 10, offset -350 and span top 400 put it at y 60.
    const double span_top = span_height_ < 0.0f ? 0.0 : static_cast<double>(span_top_);
    const double span_height = span_height_ < 0.0f ? content_height_ : span_height_;
    const int top = static_cast<int>(std::lround(padding_.top() + static_cast<double>(offset_) + span_top));
    content_->setGeometry(left, top, inner, static_cast<int>(std::ceil(span_height)));
  }
  // A layout the callback itself causes (it may scroll) does not call it again.
  if (!after_layout_ || in_after_layout_) return;
  in_after_layout_ = true;
  after_layout_();
  in_after_layout_ = false;
}

}  // namespace kova::framework
