// A vertical scroll container: one content widget inside padding, moved by a scroll offset
// (0 at the top, negative when scrolled down, never below minus the maximum offset). The
// owner gives the content's height; the container keeps the content's width at its own inner
// width, scrolls on the wheel and reports after each layout of its children.
//
//   auto* pane = new ScrollContainer(parent);
//   pane->set_content(column);  pane->set_padding({0, 32, 0, 32});  pane->set_content_height(4000);
//   pane->on_after_layout([this] { follow_request(); });
//   pane->set_wheel_capture([](const WheelEvent& e) { return zoom(e); });   // true: consumed
//   pane->capture_wheel_of(view);                                           // over a child too
//
// Wheel events that the widgets inside leave unused reach the container and scroll it; a
// capture handler sees them first (installed on the widgets that would take them).
#pragma once

#include <QMargins>
#include <QWidget>

#include <functional>
#include <vector>

#include "framework/element.h"

namespace kova::framework {

class ScrollContainer : public QWidget {
  Q_OBJECT

 public:
  explicit ScrollContainer(QWidget* parent = nullptr);

  // Takes ownership of the content.
  void set_content(QWidget* content);
  QWidget* content() const { return content_; }
  void set_padding(QMarginsF padding);
  QMarginsF padding() const { return padding_; }
  void set_content_height(float height);
  float content_height() const { return content_height_; }
  // The content widget holds only the part of the content from `top`, `height` tall (a widget
  // is at most 16,777,215 px tall; the content of a long document is more); by default all of it.
  void set_content_span(float top, float height);
  // Padding plus content, less the container's height; never negative.
  float max_offset() const;
  float offset() const { return offset_; }
  // Clamped into [-max_offset, 0]; lays out when it moves.
  void set_offset(float offset);
  // The pixels a line of wheel notches scrolls.
  void set_line_height(float px) { line_height_ = px; }

  // Runs after every layout of the content (a resize, an offset or height change).
  void on_after_layout(std::function<void()> fn) { after_layout_ = std::move(fn); }
  // Runs on a wheel event over the container, before the offset moves (so before the layout
  // that the move runs), with that event.
  void on_wheel(std::function<void(const WheelEvent&)> fn) { on_wheel_ = std::move(fn); }
  // The handler sees wheel events over the container, and over each widget handed to
  // capture_wheel_of, before anything else; returning true consumes them.
  void set_wheel_capture(WheelHandler handler) { capture_ = std::move(handler); }
  void capture_wheel_of(QWidget* widget);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void lay_out();
  static WheelEvent wheel_of(const QWheelEvent& e, const QPointF& position);

  QWidget* content_ = nullptr;
  QMarginsF padding_;
  float content_height_ = 0.0f;
  float span_top_ = 0.0f;
  float span_height_ = -1.0f;  // negative: the whole content
  float offset_ = 0.0f;
  float line_height_ = 16.0f;
  std::function<void()> after_layout_;
  std::function<void(const WheelEvent&)> on_wheel_;
  WheelHandler capture_;
  bool in_after_layout_ = false;
};

}  // namespace kova::framework
