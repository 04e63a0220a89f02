// Work that waits for a window's first frame: it runs from the event loop once that frame has
// been painted, once; work asked for after it runs as well.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>

#include <vector>

#include "drivers.h"
#include "framework/window.h"

namespace kova::framework {
namespace {

class CountingView : public QWidget {
 public:
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override { ++paints; }
};

void process_until(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(WindowFirstFrame, WorkWaitsForThePaintedFirstFrame) {
  test::TestApp app;
  for (bool custom_chrome : {false, true}) {
    CountingView* view = nullptr;
    WindowOptions options;
    options.custom_chrome = custom_chrome;
    Window* w = open_window(options, [&](Window&) { return view = new CountingView; });
    ASSERT_TRUE(w && view);
    std::vector<int> paints_seen;  // the view's paints so far, as each piece of work ran
    w->after_first_frame([&] { paints_seen.push_back(view->paints); });
    w->after_first_frame([&] { paints_seen.push_back(view->paints); });
    EXPECT_TRUE(paints_seen.empty()) << custom_chrome;  // the window is not on screen yet
    process_until([&] { return paints_seen.size() == 2; });
    ASSERT_EQ(paints_seen.size(), 2u) << custom_chrome;
    EXPECT_GE(paints_seen[0], 1) << custom_chrome;
    // Later frames run nothing again; work asked for now runs from the loop.
    w->update();
    w->after_first_frame([&] { paints_seen.push_back(-1); });
    EXPECT_EQ(paints_seen.size(), 2u) << custom_chrome;
    process_until([&] { return paints_seen.size() == 3; });
    ASSERT_EQ(paints_seen.size(), 3u) << custom_chrome;
    EXPECT_EQ(paints_seen[2], -1) << custom_chrome;
    delete w;
  }
}

}  // namespace
}  // namespace kova::framework
