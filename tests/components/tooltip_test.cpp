// The interface's tooltip: its look in both themes, its size, and hit boxes' tooltip texts
// opening it in place of the system's tooltip once it is installed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "components/tooltip.h"
#include "drivers.h"
#include "widget_grab.h"
#include "framework/app.h"
#include "framework/surface.h"
#include "themes/theme.h"

using namespace kova;

namespace {

// A box of the window at (x, 20), shown.
QWidget* add_box(QWidget& window, const char* id, int x) {
  auto* w = new QWidget(&window);
  w->setObjectName(id);
  w->setGeometry(x, 20, 60, 24);
  w->show();
  return w;
}

// The pointer entering `w` at `global`.
void enter_at(QWidget& w, QPoint global) {
  const QPoint local = w.mapFromGlobal(global);
  QEnterEvent enter(local, w.mapTo(w.window(), local), global);
  QApplication::sendEvent(&w, &enter);
}

TEST(Tooltip, HeadingBehindSurfaceTextInBothThemes) {
  test::TestApp app;
  for (bool dark : {false, true}) {
    const Theme t = Theme::builtin(dark);
    framework::App::get().set_global<Theme>(t);
    components::Tooltip tip("Apply link");
    tip.resize(tip.sizeHint());
    const QImage image = tip.grab().toImage();
    // Left padding, mid-height: the background; the corner outside the 6 px radius: clear.
    EXPECT_EQ(image.pixelColor(2, image.height() / 2).rgb(), color::to_qcolor(t.heading).rgb()) << dark;
    EXPECT_LT(image.pixelColor(0, 0).alpha(), 40) << dark;
    // The text is drawn in `surface`: some pixels of the label lie nearer that colour than the
    // background's (antialiased glyphs seldom hit it exactly).
    const QColor surface = color::to_qcolor(t.surface), heading = color::to_qcolor(t.heading);
    auto distance = [](QColor a, QColor b) {
      return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    int text_pixels = 0;
    for (int x = 8; x < image.width() - 8; ++x)
      for (int y = 4; y < image.height() - 4; ++y)
        text_pixels += distance(image.pixelColor(x, y), surface) < distance(image.pixelColor(x, y), heading);
    EXPECT_GT(text_pixels, 5) << dark;
  }
}

TEST(Tooltip, PaddedFourByEightAroundItsTwelvePixelText) {
  test::TestApp app;
  components::Tooltip tip("Remove link");
  QFont f = tip.font();
  EXPECT_EQ(f.pixelSize(), 12);
  const QFontMetricsF m(f);
  EXPECT_EQ(tip.sizeHint().width(), static_cast<int>(std::ceil(m.horizontalAdvance("Remove link"))) + 16);
  EXPECT_EQ(tip.sizeHint().height(), static_cast<int>(std::ceil(m.height())) + 8);
}

class OneBox : public framework::Surface {
 public:
  using Surface::Surface;

 protected:
  void paint(QPainter&, framework::HitBoxList& boxes) override {
    framework::HitBox b;
    b.rect = QRectF(10, 10, 40, 20);
    b.id = "tipped";
    b.tooltip = "Close link editor";
    boxes.add(std::move(b));
  }
};

// A shown window filled by one OneBox surface.
struct OneBoxWindow {
  OneBoxWindow() {
    window.resize(300, 200);
    surface = new OneBox(&window);
    surface->setGeometry(0, 0, 300, 200);
    window.show();
    surface->rebuild_hit_boxes();
  }
  QWidget window;
  OneBox* surface = nullptr;
};

TEST(Tooltip, InstalledItOpensForAHitBoxsTextInPlaceOfTheSystemTooltip) {
  test::TestApp app;
  QWidget window;
  window.resize(300, 200);
  auto* surface = new OneBox(&window);
  surface->setGeometry(0, 0, 300, 200);
  window.show();
  surface->rebuild_hit_boxes();
  // Without it: the system's tooltip text.
  ASSERT_TRUE(test::hover_element(&window, "tipped"));
  EXPECT_EQ(surface->toolTip(), "Close link editor");
  EXPECT_FALSE(surface->tooltip_view());
  test::leave(surface);
  components::install_tooltip_view();
  ASSERT_TRUE(test::hover_element(&window, "tipped"));
  app.advance(framework::kTooltipRestDelay);
  auto* view = dynamic_cast<components::Tooltip*>(surface->tooltip_view());
  ASSERT_TRUE(view);
  EXPECT_EQ(view->text(), "Close link editor");
  EXPECT_TRUE(surface->toolTip().isEmpty());
  // Below the box, in the window's overlays.
  EXPECT_GE(view->y(), 30);
  test::leave(surface);
  EXPECT_FALSE(surface->tooltip_view());
  framework::set_tooltip_view_factory(nullptr);
}

// Passing over a box opens nothing; only a pointer that rests on it the full delay does.
TEST(Tooltip, OpensOnlyOnceThePointerHasRested) {
  test::TestApp app;
  components::install_tooltip_view();
  OneBoxWindow shown;
  QWidget& window = shown.window;
  OneBox* surface = shown.surface;
  struct Case {
    const char* name;
    framework::Millis rest;
    bool leave_first;
    bool open;
  };
  const Case cases[] = {
      {"just short of the delay", framework::kTooltipRestDelay - framework::Millis(1), false, false},
      {"the full delay", framework::kTooltipRestDelay, false, true},
      {"left before the delay ran out", framework::kTooltipRestDelay, true, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(test::hover_element(&window, "tipped"));
    EXPECT_FALSE(surface->tooltip_view()) << c.name;
    if (c.leave_first) test::leave(surface);
    app.advance(c.rest);
    EXPECT_EQ(surface->tooltip_view() != nullptr, c.open) << c.name;
    test::leave(surface);
    app.advance(framework::kTooltipRestDelay);
    EXPECT_FALSE(surface->tooltip_view()) << c.name;
  }
  framework::set_tooltip_view_factory(nullptr);
}

// A press on a box ends its tooltip, and a drag that the press starts carries none along: the
// pointer resting on the box after the press opens no new one.
TEST(Tooltip, APressOrTheDragItStartsEndsTheTooltip) {
  test::TestApp app;
  components::install_tooltip_view();
  OneBoxWindow shown;
  QWidget& window = shown.window;
  OneBox* surface = shown.surface;
  for (const bool drag : {false, true}) {
    SCOPED_TRACE(drag ? "drag" : "press");
    ASSERT_TRUE(test::hover_element(&window, "tipped"));
    app.advance(framework::kTooltipRestDelay);
    ASSERT_TRUE(surface->tooltip_view());
    if (drag)
      ASSERT_TRUE(test::drag_element(&window, "tipped", QPoint(4, 30)));
    else
      ASSERT_TRUE(test::press_element(&window, "tipped"));
    test::process_events();
    EXPECT_FALSE(surface->tooltip_view());
    app.advance(framework::kTooltipRestDelay);
    EXPECT_FALSE(surface->tooltip_view());
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(20, 20), surface->mapToGlobal(QPointF(20, 20)), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &up);
    test::leave(surface);
  }
  framework::set_tooltip_view_factory(nullptr);
}

// A plain widget's tooltip goes through the same view: after the rest, closed by leaving or
// pressing; the system's tooltip text while no view is installed.
TEST(Tooltip, PlainWidgetsShowTheirTooltipInTheView) {
  test::TestApp app;
  QWidget window;
  window.resize(300, 200);
  auto* button = new QWidget(&window);
  button->setObjectName("plain-button");
  button->setGeometry(20, 20, 60, 24);
  window.show();
  framework::set_widget_tooltip(button, "Zoom in");
  EXPECT_EQ(button->toolTip(), "Zoom in");
  components::install_tooltip_view();
  framework::set_widget_tooltip(button, "Zoom in");
  EXPECT_TRUE(button->toolTip().isEmpty());
  for (const char* ending : {"leave", "press"}) {
    ASSERT_TRUE(test::hover_element(&window, "plain-button"));
    EXPECT_FALSE(framework::widget_tooltip_view(button)) << ending;
    app.advance(framework::kTooltipRestDelay);
    auto* view = dynamic_cast<components::Tooltip*>(framework::widget_tooltip_view(button));
    ASSERT_TRUE(view) << ending;
    EXPECT_EQ(view->text(), "Zoom in");
    EXPECT_GE(view->y(), 44);  // below the widget
    if (std::string(ending) == "leave") test::leave(button);
    else test::press_element(&window, "plain-button");
    EXPECT_FALSE(framework::widget_tooltip_view(button)) << ending;
    test::leave(button);
  }
  // A new text shows in the open view; an empty one removes the tooltip.
  ASSERT_TRUE(test::hover_element(&window, "plain-button"));
  app.advance(framework::kTooltipRestDelay);
  framework::set_widget_tooltip(button, "Zoom out");
  auto* view = dynamic_cast<components::Tooltip*>(framework::widget_tooltip_view(button));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->text(), "Zoom out");
  framework::set_widget_tooltip(button, QString());
  EXPECT_FALSE(framework::widget_tooltip_view(button));
  framework::set_tooltip_view_factory(nullptr);
}

// The interface's tooltip installed, over a shown window of 300 x 200.
class TooltipInAWindow : public ::testing::Test {
 protected:
  TooltipInAWindow() {
    components::install_tooltip_view();
    window.resize(300, 200);
    window.show();
    test::process_events();
  }
  ~TooltipInAWindow() override { framework::set_tooltip_view_factory(nullptr); }

  test::TestApp app;
  QWidget window;
};

// A widget that comes up under a pointer at rest (a view rebuilt after a click on it) opens no
// tooltip until the pointer moves; one the pointer moves onto opens it after the rest.
TEST_F(TooltipInAWindow, AWidgetBuiltUnderARestingPointerWaitsForItToMove) {
  QWidget* button = add_box(window, "record", 20);
  const QPoint inside = button->mapToGlobal(QPoint(30, 12));
  QCursor::setPos(inside);
  framework::set_widget_tooltip(button, "Record");
  auto move_to = [&](QPoint global) {
    const QPoint local = button->mapFromGlobal(global);
    QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(button, &move);
  };
  enter_at(*button, inside);
  app.advance(framework::kTooltipRestDelay * 2);
  EXPECT_FALSE(framework::widget_tooltip_view(button));
  // The pointer moves within the widget: now it is pointed at.
  move_to(inside + QPoint(3, 0));
  EXPECT_FALSE(framework::widget_tooltip_view(button));
  app.advance(framework::kTooltipRestDelay);
  EXPECT_TRUE(framework::widget_tooltip_view(button));
  test::leave(button);
  EXPECT_FALSE(framework::widget_tooltip_view(button));
  // Coming back from elsewhere opens it after the rest, as always.
  enter_at(*button, inside + QPoint(-10, 2));
  app.advance(framework::kTooltipRestDelay);
  EXPECT_TRUE(framework::widget_tooltip_view(button));
  test::leave(button);
}

// The pointer's place is asked once per turn of the loop and shared by the tooltips given in
// that turn; a widget built on a later turn, after the pointer moved onto it, takes the new place
// as the one it came up under.
TEST_F(TooltipInAWindow, ALaterTurnAsksForThePointerAgain) {
  QWidget* first = add_box(window, "first", 20);
  QCursor::setPos(first->mapToGlobal(QPoint(30, 12)));
  framework::set_widget_tooltip(first, "First");
  test::process_events();
  QWidget* second = add_box(window, "second", 160);
  const QPoint inside = second->mapToGlobal(QPoint(30, 12));
  QCursor::setPos(inside);
  framework::set_widget_tooltip(second, "Second");
  enter_at(*second, inside);
  app.advance(framework::kTooltipRestDelay * 2);
  EXPECT_FALSE(framework::widget_tooltip_view(second));
  test::leave(second);
  // One the pointer was not over when it came up opens after the rest.
  enter_at(*first, first->mapToGlobal(QPoint(10, 10)));
  app.advance(framework::kTooltipRestDelay);
  EXPECT_TRUE(framework::widget_tooltip_view(first));
  test::leave(first);
}

}  // namespace
