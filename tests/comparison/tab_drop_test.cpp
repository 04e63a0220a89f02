// Where a dragged tab would land (a change only when something differs) and the release
// record's screen coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "comparison/tab_drop.h"

using namespace kova;
using comparison::TabDropSlot;

namespace {

// Checks two small calculations of tab dragging, with no window involved. The first compares the
// stored drop slot, pointer and text with new ones and reports a change when they differ. The
// second turns a floating-point screen position into an int, including values that an int can't
// hold.
TEST(TabDropSlot, ChangesOnlyWhenSomethingDiffers) {
  using comparison::TabDragPointer;
  using comparison::tab_drag_target_changes;
  // Position and text are stored together. Against this value a pointer at (11, 20) counts as a
  // change even though slot and text stay the same.
  const std::optional<TabDragPointer> at_10{TabDragPointer{QPointF(10, 20), "Before"}};
  struct Case {
    std::optional<TabDropSlot> stored;
    std::optional<TabDragPointer> stored_pointer;
    std::optional<TabDropSlot> target;
    std::optional<QPointF> pointer;
    std::string text;
    bool changes;
    const char* why;
  } cases[] = {
      {{}, {}, {}, {}, "", false, "nothing, then nothing"},
      {TabDropSlot::append(), {}, TabDropSlot::append(), {}, "", false, "Append is Append"},
      {TabDropSlot::before(1), at_10, TabDropSlot::before(1), QPointF(10, 20), "Before", false, "the same pointer and text"},
      {TabDropSlot::before(1), at_10, TabDropSlot::before(1), QPointF(11, 20), "Before", true, "the pointer moved in the slot"},
      {TabDropSlot::before(1), at_10, TabDropSlot::before(1), QPointF(10, 20), "After", true, "another text"},
      {TabDropSlot::before(1), at_10, TabDropSlot::before(2), QPointF(10, 20), "Before", true, "another target tab"},
      {TabDropSlot::before(1), at_10, TabDropSlot::after(1), QPointF(10, 20), "Before", true, "another kind"},
      {TabDropSlot::combine(0), at_10, TabDropSlot::combine(0), {}, "", true, "the pointer went away"},
      {TabDropSlot::combine(0), {}, TabDropSlot::combine(0), {}, "", false, "still no pointer"},
      {{}, {}, TabDropSlot::append(), {}, "", true, "a target appears"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tab_drag_target_changes(c.stored, c.stored_pointer, c.target, c.pointer, c.text), c.changes) << c.why;
}

TEST(TabRelease, ScreenCoordinates) {
  using comparison::comparison_drag::screen_coordinate;
  // The result is the nearest integer: truncation would give 10 here, and rounding down would give
  // -11 for the -10.4 below.
  EXPECT_EQ(screen_coordinate(10.5), 11);
  EXPECT_EQ(screen_coordinate(-10.4), -10);
  // NaN and out-of-range values need answers of their own, since converting them straight to int
  // is undefined in C++. NaN becomes 0, and 1e12 and -1e12 stop at the int limits.
  EXPECT_EQ(screen_coordinate(std::nan("")), 0);
  EXPECT_EQ(screen_coordinate(1e12), std::numeric_limits<int>::max());
  EXPECT_EQ(screen_coordinate(-1e12), std::numeric_limits<int>::min());
}

}  // namespace
