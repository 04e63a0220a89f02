// The shared ease-out curve and its remainder.
#include <gtest/gtest.h>

#include "common/easing.h"

namespace {

using namespace kova::easing;

TEST(Easing, EaseOutCubicAndTheShareStillToGo) {
  struct Case {
    double t, eased, rest;
  } cases[] = {
      {0, 0, 1}, {0.5, 0.875, 0.125}, {1, 1, 0}, {0.25, 1 - 0.421875, 0.421875},
      {-1, 0, 1}, {2, 1, 0},  // outside 0..1 it holds at the ends
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(ease_out_cubic(c.t), c.eased) << c.t;
    EXPECT_DOUBLE_EQ(ease_out_cubic_remainder(c.t), c.rest) << c.t;
    EXPECT_DOUBLE_EQ(ease_out_cubic(c.t) + ease_out_cubic_remainder(c.t), 1.0) << c.t;
  }
  static_assert(ease_out_cubic(0.5) == 0.875);
}

}  // namespace
