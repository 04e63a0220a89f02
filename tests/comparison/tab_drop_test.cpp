// Where a dragged tab would land (a change only when something differs) and the release
// record's screen coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "comparison/tab_drop.h"

using namespace kova;
using comparison::TabDropTarget;

namespace {

TEST(TabDropTarget, ChangesOnlyWhenSomethingDiffers) {
  using comparison::TabDragPointer;
  using comparison::tab_drag_target_changes;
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
  using comparison::comparison_drag::screen_coordinate;
  EXPECT_EQ(screen_coordinate(10.5), 11);
  EXPECT_EQ(screen_coordinate(-10.4), -10);
  EXPECT_EQ(screen_coordinate(std::nan("")), 0);
  EXPECT_EQ(screen_coordinate(1e12), std::numeric_limits<int>::max());
  EXPECT_EQ(screen_coordinate(-1e12), std::numeric_limits<int>::min());
}

}  // namespace
