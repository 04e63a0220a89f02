// Where a dragged tab would land (redrawn only on change) and the release record of a tab drag.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWindow>

#include <limits>

#include "framework/app.h"
#include "workspace/tab_drop.h"
#include "workspace/workspace.h"
#include "workspace_fixture.h"

using namespace kova;
using workspace::TabDropTarget;

namespace {

TEST(TabDropTarget, ChangesOnlyWhenSomethingDiffers) {
  using workspace::TabDragPointer;
  using workspace::tab_drag_target_changes;
  const std::optional<TabDragPointer> at_10{TabDragPointer{QPointF(10, 20), "Before"}};
  struct Case {
    std::optional<TabDropTarget> stored;
    std::optional<TabDragPointer> stored_pointer;
    std::optional<TabDropTarget> target;
    std::optional<QPointF> pointer;
    std::string text;
    bool changes;
    const char* why;
  } cases[] = {
      {{}, {}, {}, {}, "", false, "nothing, then nothing"},
      {TabDropTarget::end(), {}, TabDropTarget::end(), {}, "", false, "End is End"},
      {TabDropTarget::before(1), at_10, TabDropTarget::before(1), QPointF(10, 20), "Before", false, "the same pointer and text"},
      {TabDropTarget::before(1), at_10, TabDropTarget::before(1), QPointF(11, 20), "Before", true, "the pointer moved in the slot"},
      {TabDropTarget::before(1), at_10, TabDropTarget::before(1), QPointF(10, 20), "After", true, "another text"},
      {TabDropTarget::before(1), at_10, TabDropTarget::before(2), QPointF(10, 20), "Before", true, "another group"},
      {TabDropTarget::before(1), at_10, TabDropTarget::after(1), QPointF(10, 20), "Before", true, "another kind"},
      {TabDropTarget::combine(0), at_10, TabDropTarget::combine(0), {}, "", true, "the pointer went away"},
      {TabDropTarget::combine(0), {}, TabDropTarget::combine(0), {}, "", false, "still no pointer"},
      {{}, {}, TabDropTarget::end(), {}, "", true, "a target appears"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tab_drag_target_changes(c.stored, c.stored_pointer, c.target, c.pointer, c.text), c.changes) << c.why;
}

TEST(TabRelease, ScreenCoordinates) {
  using workspace::comparison_drag::screen_coordinate;
  EXPECT_EQ(screen_coordinate(10.5), 11);
  EXPECT_EQ(screen_coordinate(-10.4), -10);
  EXPECT_EQ(screen_coordinate(std::nan("")), 0);
  EXPECT_EQ(screen_coordinate(1e12), std::numeric_limits<int>::max());
  EXPECT_EQ(screen_coordinate(-1e12), std::numeric_limits<int>::min());
}

class TabDropTest : public test::WorkspaceFixture {};

TEST_F(TabDropTest, RedrawsOnlyWhenTheTargetOrPointerChanges) {
  auto* ws = open({});
  settle();
  int renders = 0;
  ws->model().add_mirror(ws, [&] { ++renders; });
  auto step = [&](std::optional<TabDropTarget> t, std::optional<QPointF> p, const char* text) {
    const int before = renders;
    ws->update_tab_drag_target(t, p, text);
    settle();
    return renders - before;
  };
  EXPECT_EQ(step(TabDropTarget::before(0), QPointF(40, 12), "Before"), 1);
  EXPECT_EQ(step(TabDropTarget::before(0), QPointF(40, 12), "Before"), 0) << "same pointer and text";
  EXPECT_EQ(step(TabDropTarget::before(0), QPointF(41, 12), "Before"), 1) << "moving within the slot";
  ASSERT_TRUE(ws->model().tab_drag_pointer);
  EXPECT_EQ(ws->model().tab_drag_pointer->at, QPointF(41, 12));
  EXPECT_EQ(step({}, {}, ""), 1);
  EXPECT_FALSE(ws->model().tab_drop_target);
  EXPECT_FALSE(ws->model().tab_drag_pointer);
  EXPECT_EQ(step({}, {}, ""), 0);
}

TEST_F(TabDropTest, TheFirstLeftReleaseIsKept) {
  auto* ws = open({});
  settle();
  QWindow* window = ws->window_handle()->windowHandle();
  ASSERT_NE(window, nullptr);
  auto record = std::make_shared<workspace::TabDragRecord>();
  framework::App::get().set_global<workspace::ActiveTabDrag>(workspace::ActiveTabDrag{record});
  auto release = [&](QPointF global, Qt::MouseButton button) {
    QMouseEvent e(QEvent::MouseButtonRelease, QPointF(5, 5), global, button, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &e);
  };
  release(QPointF(300, 200), Qt::RightButton);
  EXPECT_FALSE(record->pointer) << "only the left button counts";
  release(QPointF(300.4, 200.6), Qt::LeftButton);
  ASSERT_TRUE(record->pointer) << "the workspace's pointer-up fills the record";
  EXPECT_EQ(record->pointer->screen, QPoint(300, 201));
  release(QPointF(900, 900), Qt::LeftButton);
  EXPECT_EQ(record->pointer->screen, QPoint(300, 201)) << "the first release wins";
  // Without a running drag nothing is written.
  auto later = std::make_shared<workspace::TabDragRecord>();
  framework::App::get().set_global<workspace::ActiveTabDrag>(workspace::ActiveTabDrag{});
  release(QPointF(10, 10), Qt::LeftButton);
  EXPECT_FALSE(later->pointer);
}

}  // namespace
