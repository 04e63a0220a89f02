// Views in a window's overlays go while Qt still walks the window's children: the window hiding
// them as it closes, or painting them. A view taken down there is hidden at once and deleted
// after the event, so the walk never meets a deleted child.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <functional>

#include "drivers.h"
#include "widget_grab.h"
#include "framework/overlay.h"
#include "framework/surface.h"
#include "framework/window.h"

using namespace kova::framework;
namespace test = kova::test;

namespace {

// One box with a tooltip text.
class Tipped : public Surface {
 public:
  using Surface::Surface;

 protected:
  void paint(QPainter& p, HitBoxList& boxes) override {
    p.fillRect(rect(), Qt::lightGray);
    HitBox box;
    box.rect = QRectF(0, 0, width(), height());
    box.id = objectName().toStdString();
    box.tooltip = "Insert a column";
    boxes.add(std::move(box));
  }
};

// Runs `during` from inside its paint, once: a view whose paint hides another.
class PaintHook : public QWidget {
 public:
  using QWidget::QWidget;
  std::function<void()> during;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), Qt::white);
    if (auto fn = std::exchange(during, nullptr)) fn();
  }
};

class OverlayRetire : public ::testing::Test {
 public:  // the cases' steps reach in
  void SetUp() override {
    set_tooltip_view_factory([](const QString& text) -> QWidget* {
      auto* view = new QWidget;
      view->setObjectName("tooltip");
      view->setToolTip(text);
      view->resize(80, 20);
      return view;
    });
    window = new Window(WindowOptions{.size = {400, 300}, .minimum_size = {100, 100}});
    auto* root = new QWidget;
    auto* column = new QVBoxLayout(root);
    hook = new PaintHook(root);
    hook->setFixedHeight(40);
    column->addWidget(hook);
    surface = new Tipped(root);
    surface->setObjectName("surface-box");
    surface->setFixedSize(120, 30);
    column->addWidget(surface);
    popover_anchor = new QWidget(root);
    popover_anchor->setObjectName("popover-anchor");
    popover_anchor->setFixedSize(120, 30);
    column->addWidget(popover_anchor);
    plain = new QWidget(root);
    plain->setObjectName("plain-box");
    plain->setFixedSize(120, 30);
    column->addWidget(plain);
    set_widget_tooltip(plain, "Zoom in");
    window->set_root_view(root);
    window->show();
    test::process_events();
    surface->rebuild_hit_boxes();
  }
  void TearDown() override {
    delete window.data();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    set_tooltip_view_factory(nullptr);
  }

  // The views each case opens: a surface's tooltip, a plain widget's tooltip, and a popover whose
  // content surface shows its own tooltip (a menu panel's row).
  std::vector<QPointer<QWidget>> open_overlays() {
    std::vector<QPointer<QWidget>> open;
    EXPECT_TRUE(test::hover_element(window, "surface-box"));
    app.advance(kTooltipRestDelay);
    open.emplace_back(surface->tooltip_view());

    auto* pop = new Popover(window, popover_anchor);
    auto* row = new Tipped;
    row->setObjectName("popover-row");
    row->setFixedSize(100, 24);
    pop->set_content(row);
    pop->open();
    test::process_events();
    row->rebuild_hit_boxes();
    EXPECT_TRUE(test::hover_element(window, "popover-row"));
    app.advance(kTooltipRestDelay);
    popover = pop;
    open.emplace_back(pop);
    open.emplace_back(row->tooltip_view());

    EXPECT_TRUE(test::hover_element(window, "plain-box"));
    app.advance(kTooltipRestDelay);
    open.emplace_back(widget_tooltip_view(plain));
    return open;
  }

  test::TestApp app;
  QPointer<Window> window;
  PaintHook* hook = nullptr;
  Tipped* surface = nullptr;
  QWidget* popover_anchor = nullptr;
  QWidget* plain = nullptr;
  QPointer<Popover> popover;
};

TEST_F(OverlayRetire, ViewsTakenDownWhileTheWindowWalksItsChildrenGoAfterTheEvent) {
  struct Case {
    const char* name;
    std::function<void(OverlayRetire&)> walk;
  };
  const Case cases[] = {
      // Closing hides every child; each hidden view closes its overlays from its hide event.
      {"the window closes", [](OverlayRetire& t) { t.window->close(); }},
      // A paint that hides the views whose overlays are painted after them in the same walk.
      {"a paint hides their owners",
       [](OverlayRetire& t) {
         t.hook->during = [&t] {
           t.surface->hide();
           t.plain->hide();
           t.popover_anchor->hide();
           if (t.popover) t.popover->close_popover();
         };
         t.window->repaint();
       }},
  };
  for (const Case& c : cases) {
    if (&c != cases) {
      TearDown();
      SetUp();
    }
    std::vector<QPointer<QWidget>> open = open_overlays();
    // Deleting one of them inside the walk is the fault, whether or not the freed memory
    // happens to still read as a widget there.
    bool walking = true;
    int deleted_inside = 0;
    for (const auto& view : open) {
      ASSERT_TRUE(view && view->isVisible()) << c.name;
      QObject::connect(view, &QObject::destroyed, [&] { deleted_inside += walking; });
    }
    c.walk(*this);
    walking = false;
    EXPECT_EQ(deleted_inside, 0) << c.name;
    test::process_events();
    for (const auto& view : open) EXPECT_TRUE(!view || !view->isVisible()) << c.name;
    if (window) EXPECT_TRUE(window->overlays().stacked().empty()) << c.name;
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& view : open) EXPECT_FALSE(view) << c.name;
  }
}

// A surface destroyed with its tooltip open takes the view along, after the event.
TEST_F(OverlayRetire, ASurfaceDestroyedWithItsTooltipOpenTakesTheViewAlong) {
  ASSERT_TRUE(test::hover_element(window, "surface-box"));
  app.advance(kTooltipRestDelay);
  QPointer<QWidget> view = surface->tooltip_view();
  ASSERT_TRUE(view);
  delete surface;
  EXPECT_FALSE(view && view->isVisible());
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(view);
}

// A retired view waiting for its deletion is not found by its element id: the next view of the
// same kind is.
TEST_F(OverlayRetire, ARetiredViewNoLongerAnswersToItsId) {
  auto* first = new QWidget(window);
  first->setObjectName("tip-card");
  first->show();
  retire_overlay(first);
  auto* second = new QWidget(window);
  second->setObjectName("tip-card");
  second->show();
  EXPECT_EQ(window->findChild<QWidget*>("tip-card"), second);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
