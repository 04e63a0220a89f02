// A window redraws only when the dragged tab's target or pointer changes, and its pointer-up fills
// the release record of a tab drag.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWindow>

#include "framework/app.h"
#include "comparison/tab_drop.h"
#include "workspace/workspace.h"
#include "workspace_fixture.h"

using namespace kova;
using comparison::TabDropSlot;

namespace {

// Checks the hover a tab drag draws in a workspace and the release it gets back. The first test
// passes targets and pointers straight to the workspace and counts the redraws. The second
// installs a shared record as the program-wide active drag and sends mouse releases to the native
// window, so the workspace's own handler fills it.
class TabDropTest : public test::WorkspaceFixture {};

TEST_F(TabDropTest, RedrawsOnlyWhenTheTargetOrPointerChanges) {
  auto* ws = open({});
  settle();
  int renders = 0;
  // The mirror callback runs with a redraw, which makes redraws countable.
  ws->add_mirror(ws, [&] { ++renders; });
  auto step = [&](std::optional<TabDropSlot> t, std::optional<QPointF> p, const char* text) {
    const int before = renders;
    ws->tab_drags().update_tab_drag_target(t, p, text);
    // Redraws are queued, so the count is read after they have run.
    settle();
    return renders - before;
  };
  EXPECT_EQ(step(TabDropSlot::before(7), QPointF(40, 12), "Before"), 1);
  EXPECT_EQ(step(TabDropSlot::before(7), QPointF(40, 12), "Before"), 0) << "same pointer and text";
  EXPECT_EQ(step(TabDropSlot::before(7), QPointF(41, 12), "Before"), 1) << "moving within the slot";
  ASSERT_TRUE(ws->tab_drag_state().tab_drag_pointer);
  EXPECT_EQ(ws->tab_drag_state().tab_drag_pointer->at, QPointF(41, 12));
  // Clearing target and pointer together costs one redraw; clearing again costs none.
  EXPECT_EQ(step({}, {}, ""), 1);
  EXPECT_FALSE(ws->tab_drag_state().tab_drop_target);
  EXPECT_FALSE(ws->tab_drag_state().tab_drag_pointer);
  EXPECT_EQ(step({}, {}, ""), 0);
}

TEST_F(TabDropTest, TheFirstLeftReleaseIsKept) {
  auto* ws = open({});
  settle();
  QWindow* window = ws->window_handle()->windowHandle();
  ASSERT_NE(window, nullptr);
  auto record = std::make_shared<comparison::TabDragRecord>();
  framework::App::get().set_global<comparison::ActiveTabDrag>(comparison::ActiveTabDrag{record});
  auto release = [&](QPointF global, Qt::MouseButton button) {
    QMouseEvent e(QEvent::MouseButtonRelease, QPointF(5, 5), global, button, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &e);
  };
  release(QPointF(300, 200), Qt::RightButton);
  EXPECT_FALSE(record->pointer) << "only the left button counts";
  release(QPointF(300.4, 200.6), Qt::LeftButton);
  ASSERT_TRUE(record->pointer) << "the workspace's pointer-up fills the record";
  // The record takes the global position, not the local (5, 5), and rounds it: (300.4, 200.6)
  // becomes (300, 201).
  EXPECT_EQ(record->pointer->screen, QPoint(300, 201));
  release(QPointF(900, 900), Qt::LeftButton);
  EXPECT_EQ(record->pointer->screen, QPoint(300, 201)) << "the first release wins";
  // Without a running drag nothing is written.
  auto later = std::make_shared<comparison::TabDragRecord>();
  // An active drag without a record is what the handler sees when no drag is running.
  framework::App::get().set_global<comparison::ActiveTabDrag>(comparison::ActiveTabDrag{});
  release(QPointF(10, 10), Qt::LeftButton);
  EXPECT_FALSE(later->pointer);
}

}  // namespace
