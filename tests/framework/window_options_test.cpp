// A window that may not be maximised: no maximise hint, and it never maximises itself.
#include <gtest/gtest.h>

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>

#include "drivers.h"
#include "framework/window.h"
#include "platform/window_ops.h"

namespace kova::framework {
namespace {

TEST(WindowOptions, AWindowThatMayNotBeMaximisedOnlyEverRestores) {
  test::TestApp app;
  platform::RecordingWindowOps ops;
  platform::set_window_ops(&ops);
  for (bool maximizable : {true, false}) {
    WindowOptions options;
    options.custom_chrome = true;
    options.maximizable = maximizable;
    Window* w = open_window(options, [](Window&) { return new QWidget; });
    ASSERT_TRUE(w);
    EXPECT_EQ(w->maximizable(), maximizable);
    EXPECT_EQ(bool(w->windowFlags() & Qt::WindowMaximizeButtonHint), maximizable);
    ops.calls.clear();
    ops.maximized = false;
    w->toggle_maximize();
    EXPECT_EQ(std::count(ops.calls.begin(), ops.calls.end(), "toggle-maximize"), maximizable ? 1 : 0) << maximizable;
    // Maximised from outside (a window manager's key): toggling restores it.
    ops.calls.clear();
    ops.maximized = true;
    w->toggle_maximize();
    EXPECT_EQ(std::count(ops.calls.begin(), ops.calls.end(), "toggle-maximize"), 1) << maximizable;
    delete w;
  }
  platform::set_window_ops(nullptr);
}

// A tab dragged out near any edge or corner of a screen opens a window wholly inside the work
// area; one larger than the area keeps its size against the area's top left.
TEST(NewWindowPlacement, EveryNewWindowLiesInsideTheWorkArea) {
  const QRect area(0, 30, 1600, 970);  // a 1600 x 1000 screen under a 30 px panel
  const QSize size(1280, 820);
  struct Case {
    QPoint at;
    QPoint expected;
  };
  for (const auto& c : {Case{{612, 918}, {320, 180}}, {{-70, 400}, {0, 180}}, {{-70, 100}, {0, 100}}, {{1590, 400}, {320, 180}},
                        {{700, 5}, {320, 30}}, {{-500, -500}, {0, 30}}, {{1590, 990}, {320, 180}},
                        {{100, 60}, {100, 60}}}) {
    const QRect placed = fit_into_work_area(QRect(c.at, size), area);
    EXPECT_EQ(placed.topLeft(), c.expected) << c.at.x() << "," << c.at.y();
    EXPECT_EQ(placed.size(), size);
    EXPECT_TRUE(area.contains(placed)) << c.at.x() << "," << c.at.y();
  }
  EXPECT_EQ(fit_into_work_area(QRect(QPoint(300, 300), QSize(2000, 1200)), area), QRect(QPoint(0, 30), QSize(2000, 1200)));
}

// A window opened from another steps down and right of it by the given step, inside the screen's
// work area; a cascade that would leave the area starts again at its top left.
TEST(NewWindowPlacement, NewWindowsCascadeFromTheirOpener) {
  test::TestApp app;
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget opener;
  opener.setGeometry(area.left() + 40, area.top() + 50, 300, 200);
  const QRect next = cascaded_from(opener, QSize(300, 200), 42);
  EXPECT_EQ(next, QRect(area.left() + 82, area.top() + 92, 300, 200));
  EXPECT_NE(next.topLeft(), opener.geometry().topLeft());
  opener.setGeometry(area.right() - 320, area.bottom() - 210, 300, 200);
  EXPECT_EQ(cascaded_from(opener, QSize(300, 200), 42).topLeft(), area.topLeft());
  EXPECT_TRUE(area.contains(cascaded_from(opener, QSize(300, 200), 42)));
}

}  // namespace
}  // namespace kova::framework
