// A window that may not be maximised: no maximise hint, and it never maximises itself.
#include <gtest/gtest.h>

#include <algorithm>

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

}  // namespace
}  // namespace kova::framework
