// The frameless window's own edge: the 1 px outline always, and the transparent shadow margin
// where an X11 compositor runs (followed as it comes and goes), whose presses resize the frame.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>

#include "drivers.h"
#include "framework/window.h"
#include "platform/compositor.h"
#include "platform/window_ops.h"

using namespace kova;

TEST(WindowEdge, PressesInTheMarginResizeFromTheNearestFrameEdge) {
  const QSize size(824, 624);  // an 800 x 600 frame inside a 12 px margin
  struct Case {
    QPoint at;
    const char* edges;
  };
  const Case cases[] = {{{2, 300}, "left"},        {{13, 300}, "left"},       {{20, 300}, ""},
                        {{821, 300}, "right"},     {{400, 1}, "top"},         {{400, 622}, "bottom"},
                        {{0, 0}, "top-left"},      {{823, 623}, "bottom-right"}, {{5, 20}, "top-left"},
                        {{400, 300}, ""},          {{-1, 300}, ""},           {{824, 10}, ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(platform::edge_name(framework::resize_edges_at(c.at, size, framework::kShadowMargin)), c.edges)
        << c.at.x() << "," << c.at.y();
  }
  // Without a margin the zones are the plain ones.
  EXPECT_EQ(framework::resize_edges_at({2, 300}, size, 0), framework::resize_edges_at({2, 300}, size));
}

class WindowEdgeTest : public testing::Test {
 protected:
  void SetUp() override {
    ops.window_kind = platform::WindowKind::Xcb;
    platform::set_window_ops(&ops);
    open(true);
  }
  // A window made while a compositor runs (`compositor`) or while none does; the tests start
  // with none running.
  void open(bool compositor) {
    delete window;
    platform::set_compositor_for_tests(compositor);
    framework::WindowOptions options;
    options.custom_chrome = true;
    options.size = QSize(800, 600);
    window = framework::open_window(options, [](framework::Window&) { return new QWidget(); });
    platform::set_compositor_for_tests(false);
  }
  void TearDown() override {
    delete window;
    platform::set_compositor_for_tests(std::nullopt);
    platform::set_window_ops(nullptr);
  }
  void press(QPoint at) {
    const QPointF global = window->mapToGlobal(QPointF(at));
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(at), QPointF(at), global, Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(window->windowHandle(), &e);
    QMouseEvent r(QEvent::MouseButtonRelease, QPointF(at), QPointF(at), global, Qt::LeftButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(window->windowHandle(), &r);
  }
  std::vector<QWidget*> edges() const {
    std::vector<QWidget*> out;
    for (auto* w : window->findChildren<QWidget*>("window-edge", Qt::FindDirectChildrenOnly)) out.push_back(w);
    return out;
  }

  test::TestApp app;
  platform::RecordingWindowOps ops;
  framework::Window* window = nullptr;
};

TEST_F(WindowEdgeTest, TheMarginFollowsTheCompositorAndTheWindowState) {
  EXPECT_EQ(window->client_inset(), 0);
  ASSERT_EQ(edges().size(), 4u);
  EXPECT_EQ(window->root_view()->geometry(), window->rect());
  for (auto* e : edges()) EXPECT_TRUE(window->rect().contains(e->geometry()));

  platform::set_compositor_for_tests(true);
  EXPECT_EQ(window->client_inset(), 12);
  const QRect frame = window->rect().adjusted(12, 12, -12, -12);
  QApplication::processEvents();
  EXPECT_EQ(window->root_view()->geometry(), frame);
  // The outline runs along the visible frame, above the content.
  QRegion outline;
  for (auto* e : edges()) outline += e->geometry();
  EXPECT_TRUE(outline.contains(frame.topLeft()));
  EXPECT_TRUE(outline.contains(frame.bottomRight()));
  EXPECT_FALSE(outline.contains(frame.center()));
  EXPECT_TRUE(edges().front()->testAttribute(Qt::WA_TransparentForMouseEvents));
  // A press in the margin is a resize of the frame.
  press(QPoint(3, window->height() / 2));
  press(QPoint(window->width() - 2, window->height() - 2));
  EXPECT_EQ(ops.calls, (std::vector<std::string>{"resize:left", "resize:bottom-right"}));

  // Maximized there is no margin; back to normal it returns.
  ops.maximized = true;
  window->update_edge();
  EXPECT_EQ(window->client_inset(), 0);
  ops.maximized = false;
  window->update_edge();
  EXPECT_EQ(window->client_inset(), 12);
  platform::set_compositor_for_tests(false);
  EXPECT_EQ(window->client_inset(), 0);
}

TEST_F(WindowEdgeTest, NoMarginOffX11) {
  ops.window_kind = platform::WindowKind::Wayland;
  platform::set_compositor_for_tests(true);
  EXPECT_EQ(window->client_inset(), 0);
  ASSERT_EQ(edges().size(), 4u);
}

// Made while no compositor ran, the window has no alpha channel: a compositor that starts later
// gives it no margin to fade, and its outline stays along the window's own edge.
TEST_F(WindowEdgeTest, AWindowMadeWithoutACompositorKeepsNoMargin) {
  open(false);
  EXPECT_EQ(window->client_inset(), 0);
  platform::set_compositor_for_tests(true);
  EXPECT_EQ(window->client_inset(), 0);
  QApplication::processEvents();
  EXPECT_EQ(window->root_view()->geometry(), window->rect());
  ASSERT_EQ(edges().size(), 4u);
  for (auto* e : edges()) EXPECT_TRUE(window->rect().contains(e->geometry()));
  // The window's state changes bring no margin either.
  ops.maximized = true;
  window->update_edge();
  ops.maximized = false;
  window->update_edge();
  EXPECT_EQ(window->client_inset(), 0);
}
