// Custom-painted surfaces: paint from the model and record hit boxes while
// painting; the base routes the pointer to them.
//
//   class TabStrip : public Surface {
//     void paint(QPainter& p, HitBoxList& boxes) override {
//       p.drawText(tab_rect, title);
//       boxes.add({tab_rect, "tab", Qt::PointingHandCursor, title, [this] { activate(); }});
//     }
//   };
//
// Press, release, click, drag (after a press in a box, with the button held),
// hover enter/leave, double-click and context-click (right button) go to the
// topmost box under the pointer; the box's cursor and tooltip are applied on
// hover. Handlers may repaint: boxes are looked up again by id after each one.
#pragma once

#include <QWidget>

#include <string>

#include "framework/element.h"

class QPainter;

namespace kova::framework {

class Surface : public QWidget, public HitBoxSource {
  Q_OBJECT

 public:
  explicit Surface(QWidget* parent = nullptr);
  const HitBoxList& hit_boxes() const override { return boxes_; }
  // The id of the box under the pointer, or the empty text.
  const std::string& hovered_id() const { return hovered_; }
  // Paints into an offscreen image so the hit boxes are current without a show.
  void rebuild_hit_boxes();

 protected:
  // Paints the surface and records its hit boxes into the fresh list.
  virtual void paint(QPainter& painter, HitBoxList& boxes) = 0;

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void hover(const QPointF& at);
  // Moves the hover to the box `id` (none when empty): leave, cursor, tooltip, enter.
  void set_hovered(const std::string& id);
  // Runs a handler of the box `id` (if it still exists).
  void run(const std::string& id, PointerHandler HitBox::*which, const PointerEvent& event);

  HitBoxList boxes_;
  std::string hovered_;
  std::string pressed_;
  QPointF press_position_;
  bool dragging_ = false;
};

}  // namespace kova::framework
