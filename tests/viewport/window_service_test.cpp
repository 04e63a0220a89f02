#include <gtest/gtest.h>

#include <vector>

#include "viewport/panes/window_service.h"

namespace kova::viewport {
namespace {

using session_window::GeometryEntry;

GeometryEntry block_entry(uint64_t start, uint64_t end, bool source = false) {
  GeometryEntry g;
  g.id = "b" + std::to_string(start);
  g.start = start;
  g.end = end;
  g.source = source;
  g.height = 20.0f;
  return g;
}

// Windows as the builder cuts them: the range and whether it is a full editable window.
std::vector<std::tuple<uint64_t, uint64_t, uint8_t>> cut(const std::vector<GeometryEntry>& entries) {
  std::vector<std::tuple<uint64_t, uint64_t, uint8_t>> out;
  for (const auto& w : group_windows(entries)) out.emplace_back(w.start, w.end, w.flag);
  return out;
}

TEST(TailWindows, BlocksGroupLikeTheWindowBuilder) {
  // Semantic blocks join; a source slice stands alone and ends the run before it.
  EXPECT_EQ(cut({block_entry(0, 100), block_entry(100, 200), block_entry(200, 300, true), block_entry(300, 400)}),
            (std::vector<std::tuple<uint64_t, uint64_t, uint8_t>>{{0, 200, 1}, {200, 300, 0}, {300, 400, 1}}));
  // No more than 64 blocks a window.
  std::vector<GeometryEntry> small;
  for (uint64_t i = 0; i < 70; ++i) small.push_back(block_entry(i * 10, i * 10 + 10));
  EXPECT_EQ(cut(small), (std::vector<std::tuple<uint64_t, uint64_t, uint8_t>>{{0, 640, 1}, {640, 700, 1}}));
  // No more than 32768 bytes a window, except a single larger block.
  EXPECT_EQ(cut({block_entry(0, 20000), block_entry(20000, 32768), block_entry(32768, 40000),
                 block_entry(40000, 90000), block_entry(90000, 90001)}),
            (std::vector<std::tuple<uint64_t, uint64_t, uint8_t>>{
                {0, 32768, 1}, {32768, 40000, 1}, {40000, 90000, 1}, {90000, 90001, 1}}));
  const auto heights = group_windows({block_entry(0, 100), block_entry(100, 200)});
  ASSERT_EQ(heights.size(), 1u);
  EXPECT_FLOAT_EQ(heights[0].estimated_height, 40.0f);
  EXPECT_EQ(heights[0].loaded, 1u);
}

}  // namespace
}  // namespace kova::viewport
