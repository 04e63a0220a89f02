#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "viewport/pane_layout.h"
#include "viewport/viewport_model.h"

namespace kova::viewport_model {
namespace {

// Windows measured at 0 (not laid out yet) still take one pixel, so every y finds a window.
TEST(ViewportModelFromWindows, HeightsAreAtLeastOnePixel) {
  const std::vector<MeasuredWindow> windows{{0, 10, 40.0f}, {10, 20, 0.0f}, {20, 30, 0.5f}, {30, 40, 12.0f}};
  const auto m = ViewportModel::from_windows(std::span<const MeasuredWindow>(windows));
  EXPECT_EQ(m.heights(), (std::vector<float>{40.0f, 1.0f, 1.0f, 12.0f}));
  EXPECT_FLOAT_EQ(m.offset_of(4), 54.0f);
  EXPECT_EQ(m.window_at(40.5f), 1u);
  EXPECT_EQ(m.window_at(41.5f), 2u);
}

}  // namespace
}  // namespace kova::viewport_model
