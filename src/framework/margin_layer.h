// What a widget paints just outside its own rectangle, in the margin beside it (a marker to
// the left of a text column): a widget clips its own painting, so the layer is a transparent
// widget of its own, placed in the nearest ancestor that holds the area and kept over it while
// the widget or any widget between them moves. It takes no pointer input, unless it is asked to
// hand the pointer to its owner: then presses, motion, releases and the wheel over the area reach
// the owner as if it stood there (in the owner's coordinates, outside its rectangle or not), and
// the area shows the owner's cursor and tooltip.
//
//   framework::MarginLayer marker(view);                           // `view` owns nothing new
//   marker.show(QRectF(-40, 12, 32, 18), [this](QPainter& p) {    // the owner's coordinates
//     p.drawText(QRectF(-40, 12, 32, 18), "H2");
//   });
//   marker.hide();
//
// The content mask a widget shows in is another question with the same walk: content_mask().
#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <vector>

class QPainter;

namespace kova::framework {

class MarginLayer : public QObject {
 public:
  using Paint = std::function<void(QPainter&)>;

  explicit MarginLayer(QWidget* owner);
  ~MarginLayer() override;
  MarginLayer(const MarginLayer&) = delete;
  MarginLayer& operator=(const MarginLayer&) = delete;

  // Shows `area` (owner coordinates, outside the owner or not) painted by `paint`, which draws
  // in the owner's coordinates; a repaint of the area follows.
  void show(const QRectF& area, Paint paint);
  void hide();
  // The pointer over the area goes to the owner (off by default).
  void set_pointer_to_owner(bool on);
  // The layer widget while one is placed (for tests), else null.
  QWidget* widget() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Layer;
  void place();
  void retire_layer();
  void watch_chain(QWidget* host);

  QPointer<QWidget> owner_;
  QPointer<Layer> layer_;
  std::vector<QPointer<QWidget>> watched_;
  QRectF area_;
  Paint paint_;
  bool shown_ = false;
  bool pointer_to_owner_ = false;
};

// The part of the window `widget` can show in, in its own coordinates: the viewport of the
// nearest enclosing scroll container, else the window's rectangle.
QRectF content_mask(const QWidget* widget);

}  // namespace kova::framework
