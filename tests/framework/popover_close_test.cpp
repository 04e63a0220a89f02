// How a popover closed, as its closed handler reads it: Escape from inside gives the keyboard
// back to its owner, a press elsewhere leaves the keyboard to that press.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

#include "drivers.h"
#include "widget_grab.h"
#include "framework/overlay.h"
#include "framework/window.h"

namespace kova::framework {
namespace {

struct Seen {
  bool closed = false, by_escape = false, with_focus = false;
};

TEST(PopoverClose, EscapeIsToldApartFromAPressElsewhere) {
  test::TestApp app;
  QWidget* outside = nullptr;
  Window* window = open_window(WindowOptions{}, [&](Window&) {
    auto* root = new QWidget;
    root->resize(400, 300);
    outside = new QWidget(root);
    outside->setObjectName("outside");
    outside->setGeometry(300, 200, 80, 80);
    return root;
  });
  window->activateWindow();
  test::process_events();
  for (const bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "escape" : "press elsewhere");
    auto* pop = new Popover(window, window->root_view());
    auto* row = new QWidget;
    row->setFixedSize(100, 24);
    row->setFocusPolicy(Qt::StrongFocus);
    pop->set_content(row);
    Seen seen;
    QPointer<Popover> weak(pop);
    pop->on_closed([&seen, weak] {
      seen.closed = true;
      seen.by_escape = weak->closed_by_escape();
      seen.with_focus = weak->closed_with_focus();
    });
    pop->open();
    test::process_events();
    row->setFocus();
    test::process_events();
    if (escape) test::press(row, "escape");
    else ASSERT_TRUE(test::click_element(window, "outside"));
    test::process_events();
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(seen.by_escape, escape);
    EXPECT_TRUE(seen.with_focus);
  }
  delete window;
}

}  // namespace
}  // namespace kova::framework
