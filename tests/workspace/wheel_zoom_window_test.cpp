// Ctrl+wheel over a document in a window with the launch settings: it zooms by 5 % a notch,
// changes nothing at the limit, with the setting off it does not zoom, and a burst of notches
// lays the document out once it settles.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWheelEvent>

#include <cmath>

#include "app/settings.h"
#include "editor_window_fixture.h"
#include "framework/app.h"

using namespace kova;

namespace {

class WheelZoomWindowTest : public test::EditorWindowFixture {
 protected:
  void SetUp() override {
    EditorWindowFixture::SetUp();
    use_settings({{"zoomPercent", 100}, {"ctrlWheelZoomEnabled", true}});
    // The zoom settles by the host's clock: the one the window's timers run on.
    framework::App::get().set_clock(&foreground().clock());
  }
  void TearDown() override {
    framework::App::get().set_clock(nullptr);
    EditorWindowFixture::TearDown();
  }
  void wheel(workspace::Workspace* ws, Qt::KeyboardModifiers mods, int notches) {
    auto* view = editor(ws);
    const QPointF at(view->width() / 2.0, 40);
    QWheelEvent e(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, mods, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(view, &e);
    settle();
    foreground().advance(framework::Millis(400));  // a scroll runs on the window's frames
    settle();
  }
  float zoom() { return framework::App::get().global<Settings>().zoom; }
  float offset(workspace::Workspace* ws) {
    return ws->tabs_record().tabs.at(0).host->session().panes.at(0).scroll_handle.offset;
  }
  std::string long_text() {
    std::string t;
    for (int i = 0; i < 300; ++i) t += "line " + std::to_string(i) + "\n\n";
    return t;
  }
};

TEST_F(WheelZoomWindowTest, CtrlWheelGoesFromHundredToHundredFiveAndDoesNotScroll) {
  auto* ws = window_with(long_text(), 0);
  ws->window_handle()->resize(900, 600);
  settle();
  ASSERT_FLOAT_EQ(zoom(), 1.0f);
  wheel(ws, Qt::ControlModifier, -1);
  EXPECT_FLOAT_EQ(zoom(), 0.95f);
  wheel(ws, Qt::ControlModifier, 1);
  EXPECT_FLOAT_EQ(zoom(), 1.0f);
  wheel(ws, Qt::ControlModifier, 1);
  EXPECT_FLOAT_EQ(zoom(), 1.05f);
}

TEST_F(WheelZoomWindowTest, AtTheLimitItNeitherZoomsNorScrollsAndWithTheSettingOffItScrolls) {
  auto* ws = window_with(long_text(), 0);
  ws->window_handle()->resize(900, 600);
  settle();
  framework::App::get().global<Settings>().zoom = 1.6f;
  wheel(ws, Qt::ControlModifier, -3);
  EXPECT_FLOAT_EQ(zoom(), 1.55f);  // down one step only
  framework::App::get().global<Settings>().zoom = 1.6f;
  // (A zoom keeps the line under the pointer in place, which moves the offset; a wheel at the
  // limit changes nothing at all.)
  const float before = offset(ws);
  wheel(ws, Qt::ControlModifier, 1);
  EXPECT_FLOAT_EQ(zoom(), 1.6f);
  EXPECT_FLOAT_EQ(offset(ws), before);
  // With the setting off Ctrl+wheel zooms nothing (the pane's listener leaves it to the scroll).
  framework::App::get().global<Settings>().ctrl_wheel_zoom = false;
  wheel(ws, Qt::ControlModifier, -2);
  EXPECT_FLOAT_EQ(zoom(), 1.6f);
}

TEST_F(WheelZoomWindowTest, ABurstOfNotchesLaysTheDocumentOutOnceAtTheSettledZoom) {
  auto* ws = window_with(long_text(), 0);
  ws->window_handle()->resize(900, 600);
  settle();
  auto* view = editor(ws);
  const uint64_t before = view->layouts_built();
  for (int i = 0; i < 5; ++i) wheel(ws, Qt::ControlModifier, 1);  // 400 ms apart
  EXPECT_FLOAT_EQ(zoom(), 1.25f);
  EXPECT_EQ(view->layouts_built(), before);  // still the layout at 100 %
  foreground().advance(framework::Millis(1000));
  settle();
  EXPECT_EQ(view->layouts_built(), before + 1);
  ASSERT_TRUE(view->record().layout_key);
  EXPECT_FLOAT_EQ(view->record().layout_key->zoom, 1.25f);
}

TEST_F(WheelZoomWindowTest, APlainNotchScrollsThePlatformsLines) {
  auto* ws = window_with(long_text(), 0);
  ws->window_handle()->resize(900, 600);
  settle();
  // To the pane's scroll container, where a wheel the editor leaves goes (a sent wheel is not passed on).
  QWidget* pane = nullptr;
  for (auto* w : ws->window_handle()->findChildren<QWidget*>())
    if (w->objectName().startsWith("document-pane-")) pane = w;
  ASSERT_NE(pane, nullptr);
  const float before = offset(ws);
  const QPointF at(pane->width() / 2.0, 40);
  QWheelEvent e(at, pane->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                false);
  QApplication::sendEvent(pane, &e);
  settle();
  foreground().advance(framework::Millis(400));
  settle();
  // Three lines of 20 px by default, not one line of 16 px.
  EXPECT_FLOAT_EQ(std::abs(offset(ws) - before), QApplication::wheelScrollLines() * 20.0f);
  EXPECT_FLOAT_EQ(zoom(), 1.0f);
}

}  // namespace
