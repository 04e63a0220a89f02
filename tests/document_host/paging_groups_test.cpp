// Paging groups of a window's block summaries: merging, keep-together ranges, height estimates
// and the errors that refuse a window.
#include <gtest/gtest.h>

#include "document_host/geometry.h"

namespace kova::session_window {
namespace {

// A summary of [from, to) on `lines` lines; semantic and complete unless `mode`/`kind` say not.
BlockSummary paging_block(uint64_t from, uint64_t to, uint64_t lines = 0, uint64_t units = 1,
                          std::string kind = "paragraph", std::string mode = "semantic") {
  BlockSummary s;
  s.id = "b" + std::to_string(from);
  s.from_byte = from;
  s.to_byte = to;
  s.from_line = 10;
  s.to_line = 10 + lines;
  s.mode = std::move(mode);
  s.kind = std::move(kind);
  s.semantic_complete = true;
  s.layout_units = units;
  return s;
}

// The part of a GeometryEntry that the grouping table compares. The defaulted == compares height
// exactly, which works because the expected heights are small whole numbers that a float holds
// without rounding.
struct PagingShape {
  uint64_t start, end, count;
  float height;
  bool mergeable;
  bool operator==(const PagingShape&) const = default;
};

// GoogleTest finds this operator through the type's namespace and uses it to print readable groups
// when a comparison fails.
std::ostream& operator<<(std::ostream& os, const PagingShape& g) {
  return os << "[" << g.start << "," << g.end << ") x" << g.count << " h" << g.height << " m" << g.mergeable;
}

std::vector<PagingShape> paging_shapes(const std::vector<GeometryEntry>& groups) {
  std::vector<PagingShape> out;
  for (const auto& g : groups) out.push_back({g.start, g.end, g.summaries, g.height, g.mergeable});
  return out;
}

TEST(PagingGroups, GroupsByMergeabilityKeepRangesAndPolicyLimits) {
  // `raw` and `incomplete` each differ from a mergeable block in one field, so their cases show
  // that either field alone keeps a block out of a group.
  BlockSummary raw = paging_block(100, 200);
  raw.mode = "raw";
  BlockSummary incomplete = paging_block(100, 200);
  incomplete.semantic_complete = false;
  // 65 blocks of 10 bytes come to 650 bytes, far less than the 20000-byte groups accepted below,
  // so it is the number of blocks that splits them: 64 in the first group and one in the second.
  std::vector<BlockSummary> sixty_five;
  for (uint64_t i = 0; i < 65; ++i) sixty_five.push_back(paging_block(i * 10, i * 10 + 10));
  struct Case {
    const char* name;
    std::vector<BlockSummary> blocks;
    // Byte ranges that hold blocks together. Two 20000-byte blocks split without one, but {0,
    // 40000} joins them: each is estimated at 20000 / 160 = 125 lines, 8 + 24 * 125 = 3008 high,
    // and the group is 6016. A range start also forces a split before its block, even when the
    // range ends inside that block, as {100, 150} does.
    std::vector<MountedRange> keep;
    std::vector<PagingShape> want;
  } cases[] = {
      {"three one-line blocks merge", {paging_block(0, 100), paging_block(100, 200), paging_block(200, 300)}, {},
       {{0, 300, 3, 96, true}}},
      {"a native region stands alone",
       {paging_block(0, 100), paging_block(100, 200, 0, 0, "native_region"), paging_block(200, 300)}, {},
       {{0, 100, 1, 32, true}, {100, 200, 1, 32, false}, {200, 300, 1, 32, true}}},
      {"a keep range holds a native region with its neighbour",
       {paging_block(0, 100), paging_block(100, 200, 0, 0, "native_region")}, {{0, 200}},
       {{0, 200, 2, 64, false}}},
      {"raw text is not merged", {paging_block(0, 100), raw}, {}, {{0, 100, 1, 32, true}, {100, 200, 1, 32, false}}},
      {"incomplete text is not merged", {paging_block(0, 100), incomplete}, {},
       {{0, 100, 1, 32, true}, {100, 200, 1, 32, false}}},
      {"the byte limit splits", {paging_block(0, 20000), paging_block(20000, 40000)}, {},
       {{0, 20000, 1, 8 + 24 * 125, true}, {20000, 40000, 1, 8 + 24 * 125, true}}},
      {"a keep range outlasts the byte limit", {paging_block(0, 20000), paging_block(20000, 40000)}, {{0, 40000}},
       {{0, 40000, 2, 2 * (8 + 24 * 125), true}}},
      {"a block at a keep range's end starts a group",
       {paging_block(0, 100), paging_block(100, 200), paging_block(200, 300)}, {{0, 200}},
       {{0, 200, 2, 64, true}, {200, 300, 1, 32, true}}},
      {"a keep range starting at a block splits before it",
       {paging_block(0, 100), paging_block(100, 200), paging_block(200, 300)}, {{100, 300}},
       {{0, 100, 1, 32, true}, {100, 300, 2, 64, true}}},
      {"a keep range that only starts at a block still splits", {paging_block(0, 100), paging_block(100, 200)},
       {{100, 150}}, {{0, 100, 1, 32, true}, {100, 200, 1, 32, true}}},
      {"the block limit splits", sixty_five, {}, {{0, 640, 64, 64 * 32, true}, {640, 650, 1, 32, true}}},
      {"nothing gives nothing", {}, {}, {}},
  };
  for (const auto& c : cases) {
    auto r = page_geometry_for_window(c.blocks, c.keep);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(paging_shapes(*r), c.want) << c.name;
  }
}

// The expected heights follow 8 per layout unit plus 24 per line, where the lines are the larger
// of to_line - from_line and the bytes divided by 160, rounded up. So 161 bytes give two lines and
// 8 + 48. A native region takes 32 per unit instead, and its 5000 bytes and 9 lines do not count:
// 4 * 32 = 128.
TEST(PagingGroups, HeightEstimates) {
  struct Case {
    BlockSummary block;
    float height;
  } cases[] = {
      {paging_block(0, 160), 32},                           // one line, up to 160 bytes
      {paging_block(0, 161), 8 + 48},                       // the bytes outgrow one line
      {paging_block(0, 100, 5), 8 + 120},                   // lines count when there are more
      {paging_block(0, 100, 5, 3), 24 + 120},               // layout units
      {paging_block(0, 100, 0, 0), 32},                     // no units count as one
      {paging_block(0, 5000, 9, 4, "native_region"), 128},  // regions by units only
  };
  for (const auto& c : cases) {
    auto r = page_geometry_for_window({c.block}, {});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].height, c.height) << c.block.to_byte << " " << c.block.to_line << " " << c.block.kind;
  }
}

TEST(PagingGroups, AGroupTakesItsFirstIdAndItsLineSpan) {
  BlockSummary a = paging_block(0, 100, 2), b = paging_block(100, 200, 3);
  b.from_line = 12;
  b.to_line = 15;
  // The range reaches past the last block, which ends at 200, and the group is still joined and
  // marked as mounted.
  auto r = page_geometry_for_window({a, b}, {{0, 1000}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].id, "b0");
  EXPECT_EQ((*r)[0].from_line, 10u);
  EXPECT_EQ((*r)[0].to_line, 15u);
  EXPECT_TRUE((*r)[0].mounted);
}

// The empty block at 100 follows its neighbour without a gap, so its own range is what refuses it.
// The reversed block is followed by a gap too, yet the range error is the one reported.
TEST(PagingGroups, RefusesTheWholeWindow) {
  struct Case {
    const char* name;
    std::vector<BlockSummary> blocks;
    EditWindowError want;
  } cases[] = {
      {"a gap", {paging_block(0, 100), paging_block(101, 200)}, EditWindowError::context(kSummariesNotContiguous)},
      {"an overlap", {paging_block(0, 100), paging_block(99, 200)}, EditWindowError::context(kSummariesNotContiguous)},
      {"an empty block", {paging_block(0, 100), paging_block(100, 100)}, EditWindowError::range()},
      {"a reversed block first", {paging_block(50, 10), paging_block(60, 70)}, EditWindowError::range()},
  };
  for (const auto& c : cases) {
    auto r = page_geometry_for_window(c.blocks, {});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.want) << c.name;
  }
}

TEST(PagingGroups, TooManyGroupsPassTheMetadataBudget) {
  // Raw blocks never merge: one group each, 120 bytes of budget a group.
  const uint64_t fit = kMetadataBudget / 120;
  std::vector<BlockSummary> blocks;
  blocks.reserve(fit + 1);
  // The loop runs to `fit` inclusive and makes one block more than the budget holds. `fit` is
  // rounded down, so fit * 120 is within the budget and (fit + 1) * 120 is over it; removing one
  // block must turn the refusal into success.
  for (uint64_t i = 0; i <= fit; ++i) {
    BlockSummary s;
    s.from_byte = i;
    s.to_byte = i + 1;
    s.mode = "raw";
    blocks.push_back(std::move(s));
  }
  auto over = page_geometry_for_window(blocks, {});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), EditWindowError::context(kGeometryOverBudget));
  blocks.pop_back();
  auto within = page_geometry_for_window(blocks, {});
  ASSERT_TRUE(within);
  EXPECT_EQ(within->size(), fit);
}

}  // namespace
}  // namespace kova::session_window
