// Element states by id: made on first use, kept while rendered, dropped by the sweep after a
// frame that did not render them.
#include <gtest/gtest.h>

#include "framework/element_state.h"

using kova::framework::ElementStates;

TEST(ElementStates, KeptWhileRenderedAndDroppedAfterAFrameWithout) {
  ElementStates<int> states;
  int made = 0;
  auto make = [&made] { return ++made * 10; };
  EXPECT_EQ(states.get("a-hover", make), 10);
  states.get("a-hover", make) += 1;
  EXPECT_EQ(states.get("b-hover", make), 20);
  EXPECT_EQ(made, 2);
  // Frame 2 renders only "a": after the next sweep "b" is gone, "a" keeps its value.
  states.sweep();
  EXPECT_EQ(states.get("a-hover", make), 11);
  states.sweep();
  EXPECT_TRUE(states.find("a-hover"));
  EXPECT_FALSE(states.find("b-hover"));
  // A frame with neither: both go; rendered again, a state starts afresh.
  states.sweep();
  EXPECT_EQ(states.size(), 0u);
  EXPECT_EQ(states.get("b-hover", make), 30);
}
