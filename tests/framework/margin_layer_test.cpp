// The margin layer: what a widget paints beside itself shows over the ancestor that holds it and
// follows the widget when a widget between them moves; the content mask is the nearest scroll
// container's viewport.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

#include "framework/margin_layer.h"
#include "framework/scroll_container.h"

namespace kova::framework {
namespace {

// A window with a column at x 60 and, in it, a view at its left edge (the layout of a pane).
struct MarginRig {
  QWidget window;
  QWidget* column = nullptr;
  QWidget* view = nullptr;
  MarginRig() {
    window.resize(300, 120);
    column = new QWidget(&window);
    column->setGeometry(60, 0, 200, 120);
    view = new QWidget(column);
    view->setGeometry(0, 20, 200, 80);
    window.show();
  }
  QColor pixel(QPoint at) { return window.grab().toImage().pixelColor(at); }
};

TEST(MarginLayer, PaintsBesideItsOwnerAndFollowsIt) {
  MarginRig rig;
  MarginLayer layer(rig.view);
  const QRectF box(-40, 10, 32, 18);  // left of the view, outside both the view and the column
  layer.show(box, [box](QPainter& p) { p.fillRect(box, Qt::red); });
  ASSERT_NE(layer.widget(), nullptr);
  EXPECT_EQ(layer.widget()->parentWidget(), &rig.window);
  EXPECT_EQ(layer.widget()->geometry(), QRect(20, 30, 32, 18));
  EXPECT_EQ(rig.pixel(QPoint(30, 35)), QColor(Qt::red));
  EXPECT_NE(rig.pixel(QPoint(70, 35)), QColor(Qt::red));
  // The column moves: the marker goes with the view.
  rig.column->move(90, 0);
  EXPECT_EQ(layer.widget()->geometry(), QRect(50, 30, 32, 18));
  EXPECT_EQ(rig.pixel(QPoint(60, 35)), QColor(Qt::red));
  // Hidden with the view, and on request.
  rig.view->hide();
  EXPECT_FALSE(layer.widget()->isVisible());
  rig.view->show();
  EXPECT_TRUE(layer.widget()->isVisible());
  layer.hide();
  EXPECT_FALSE(layer.widget()->isVisible());
  EXPECT_NE(rig.pixel(QPoint(60, 35)), QColor(Qt::red));
}

TEST(MarginLayer, AnAreaInsideTheParentStaysThereAndTakesNoClicks) {
  MarginRig rig;
  auto* layer = new MarginLayer(rig.view);  // the owner's child
  layer->show(QRectF(4, -12, 10, 10), [](QPainter&) {});
  ASSERT_NE(layer->widget(), nullptr);
  EXPECT_EQ(layer->widget()->parentWidget(), rig.column);
  EXPECT_TRUE(layer->widget()->testAttribute(Qt::WA_TransparentForMouseEvents));
  // Gone with its owner.
  QPointer<QWidget> shown = layer->widget();
  delete rig.view;
  EXPECT_TRUE(shown.isNull());
}

// A view that records the presses and motion it is given.
class PressedView : public QWidget {
 public:
  using QWidget::QWidget;
  std::vector<std::pair<QEvent::Type, QPointF>> seen;

 protected:
  void mousePressEvent(QMouseEvent* e) override { seen.push_back({e->type(), e->position()}); }
  void mouseMoveEvent(QMouseEvent* e) override { seen.push_back({e->type(), e->position()}); }
  void mouseReleaseEvent(QMouseEvent* e) override { seen.push_back({e->type(), e->position()}); }
};

TEST(MarginLayer, HandsThePointerToItsOwnerWhenAsked) {
  MarginRig rig;
  auto* view = new PressedView(rig.column);
  view->setGeometry(0, 20, 200, 80);
  view->setCursor(Qt::PointingHandCursor);
  view->setToolTip("Delete row 2");
  view->show();
  MarginLayer layer(view);
  layer.set_pointer_to_owner(true);
  layer.show(QRectF(-40, 10, 32, 18), [](QPainter&) {});
  ASSERT_NE(layer.widget(), nullptr);
  EXPECT_FALSE(layer.widget()->testAttribute(Qt::WA_TransparentForMouseEvents));
  const QPoint at = layer.widget()->mapFrom(&rig.window, QPoint(30, 35));  // (-30, 15) of the view
  for (auto type : {QEvent::MouseButtonPress, QEvent::MouseMove, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, QPointF(at), layer.widget()->mapToGlobal(QPointF(at)), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(layer.widget(), &e);
  }
  ASSERT_EQ(view->seen.size(), 3u);
  EXPECT_EQ(view->seen[0], (std::pair{QEvent::MouseButtonPress, QPointF(-30, 15)}));
  EXPECT_EQ(view->seen[2].first, QEvent::MouseButtonRelease);
  EXPECT_EQ(layer.widget()->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(layer.widget()->toolTip(), "Delete row 2");
  // Turned off, the area lets the pointer through again.
  layer.set_pointer_to_owner(false);
  EXPECT_TRUE(layer.widget()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// A view that places its marker while it paints, as the editor does.
class PaintingView : public QWidget {
 public:
  using QWidget::QWidget;
  std::function<void()> on_paint;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (on_paint) on_paint();
  }
};

TEST(MarginLayer, APlacementDuringAPaintRetiresTheOldLayerAfterThePaint) {
  QWidget window;
  window.resize(300, 120);
  auto* column = new QWidget(&window);
  column->setGeometry(60, 0, 200, 120);
  auto* view = new PaintingView(column);
  view->setGeometry(0, 20, 200, 80);
  MarginLayer layer(view);
  QRectF box(4, -12, 10, 10);  // inside the column
  view->on_paint = [&] { layer.show(box, [&](QPainter& p) { p.fillRect(box, Qt::red); }); };
  window.show();
  (void)window.grab();
  QPointer<QWidget> first = layer.widget();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->parentWidget(), column);
  // The next frame needs the window: the layer the column's paint is walking must outlive it.
  box = QRectF(-40, 10, 32, 18);
  (void)window.grab();
  ASSERT_FALSE(first.isNull());
  EXPECT_FALSE(first->isVisible());
  EXPECT_EQ(layer.widget()->parentWidget(), &window);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(window.grab().toImage().pixelColor(QPoint(30, 35)), QColor(Qt::red));
}

TEST(ContentMask, IsTheNearestScrollContainerElseTheWindow) {
  ScrollContainer box;
  box.resize(400, 200);
  auto* holder = new QWidget;
  box.set_content(holder);
  box.set_padding(QMarginsF(30, 0, 30, 0));
  box.set_content_height(600);
  auto* view = new QWidget(holder);
  view->setGeometry(50, 10, 200, 100);
  box.show();
  EXPECT_EQ(content_mask(view), QRectF(-80, -10, 400, 200));
  MarginRig rig;
  EXPECT_EQ(content_mask(rig.view), QRectF(-60, -20, 300, 120));
  EXPECT_EQ(content_mask(&rig.window), QRectF(0, 0, 300, 120));
}

}  // namespace
}  // namespace kova::framework
