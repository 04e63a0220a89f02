#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "viewport/pane_layout.h"
#include "viewport/pane_scroll.h"

namespace kova::window_panes {
namespace {

using std::chrono::milliseconds;

TEST(PaneScrollMath, RevealAnimationEasesOutCubically) {
  struct Case {
    float from, to;
    int elapsed_ms, duration_ms;
    float max_offset;
    std::optional<float> expected;
  } cases[] = {
      {-1000, -2000, 130, 260, 5000, -1875.0f},  // 1 - 0.5^3 = 0.875 at half time
      {-1000, -2000, 70, 140, 5000, -1875.0f},   // the same under reduced motion
      {-1000, -2000, 0, 260, 5000, -1000.0f},
      {-1000, -2000, 260, 260, 5000, std::nullopt},  // time is up: the target is set directly
      {-1000, -2000, 400, 260, 5000, std::nullopt},
      {-1000, -1000.9f, 10, 260, 5000, std::nullopt},  // less than 1 px apart
      {-1000, -1001.0f, 130, 260, 5000, -1000.875f},
      {-1000, -2000, 130, 260, 1500, -1500.0f},  // clamped into the scrollable range
      {-1000, -2000, 130, 0, 5000, std::nullopt},
  };
  for (const Case& c : cases) {
    auto y = animation_step(c.from, c.to, milliseconds(c.elapsed_ms), milliseconds(c.duration_ms), c.max_offset);
    ASSERT_EQ(y.has_value(), c.expected.has_value()) << c.elapsed_ms << " of " << c.duration_ms;
    if (y) {
      EXPECT_NEAR(*y, *c.expected, 1e-3) << c.elapsed_ms << " of " << c.duration_ms;
    }
  }
  EXPECT_EQ(reveal_duration(false), milliseconds(260));
  EXPECT_EQ(reveal_duration(true), milliseconds(140));
}

TEST(PaneScrollMath, RevealFractionAndReadingLine) {
  struct Case {
    bool semantic;
    float height;
    float fraction, line;
  } cases[] = {
      {true, 500, 0.08f, 96},  {true, 100, 0.08f, 90},  {true, -5, 0.08f, 0},
      {false, 500, 0.08f, 0},  {false, 100, 0.4f, 0},   {false, 40, 0.9f, 0},  // 40 / 40 is capped at 0.9
      {false, 0, 0.9f, 0},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(reveal_fraction(c.semantic, c.height), c.fraction) << c.semantic << " " << c.height;
    EXPECT_FLOAT_EQ(reading_line(c.semantic, c.height), c.line) << c.semantic << " " << c.height;
  }
}

TEST(PaneScrollMath, WantedOffsetAndArrival) {
  // A target 300 px below the top of a 500 px pane, wanted at 8%: scroll down by 260.
  EXPECT_FLOAT_EQ(wanted_offset(-100, 300, 500, 0.08f, 10000), -360);
  // Never above the top or past the end.
  EXPECT_FLOAT_EQ(wanted_offset(-10, 0, 500, 0.5f, 10000), 0);
  EXPECT_FLOAT_EQ(wanted_offset(-900, 800, 500, 0, 1000), -1000);
  EXPECT_FLOAT_EQ(wanted_offset(-50, 400, 500, 0, -20), 0);  // nothing to scroll
  EXPECT_TRUE(arrived(-100.5f, -100));
  EXPECT_FALSE(arrived(-100.6f, -100));
  // Far down a long document offsets are 4 px apart: the next one counts as there, two more not.
  EXPECT_TRUE(arrived(-40'000'000.0f, -40'000'004.0f));
  EXPECT_TRUE(arrived(-40'000'008.0f, -40'000'000.0f));
  EXPECT_FALSE(arrived(-40'000'012.0f, -40'000'000.0f));
}

TEST(PaneScrollMath, CaretFollowingKeepsSixteenPixels) {
  struct Case {
    float top, line, height, correction;
  } cases[] = {
      {10, 20, 500, -6},   // 10 px from the top edge: up by 6
      {470, 20, 500, 6},   // bottom 10 px from the bottom edge: down by 6
      {16, 20, 500, 0},    {464, 20, 500, 0},
      {-40, 20, 500, -56},  // above the pane
      {600, 20, 500, 136},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(caret_correction(c.top, c.line, c.height), c.correction) << c.top;
}

TEST(PaneScrollMath, ScrollbarThumbDrag) {
  // Track 100..500, thumb 100 px, 3000 px to scroll.
  struct Case {
    float y, grab;
    std::optional<float> offset;
  } cases[] = {
      {90, 0.5f, 0.0f},        // 10 px above the track: the document's start
      {150, 0.5f, 0.0f},       // the thumb's middle at its top position
      {300, 0.5f, -1500.0f},   // halfway
      {450, 0.5f, -3000.0f},
      {900, 0.0f, -3000.0f},
      {200, 0.0f, -1000.0f},
  };
  for (const Case& c : cases) {
    auto off = scrollbar_offset(c.y, 100, 400, 100, c.grab, 3000);
    ASSERT_TRUE(off) << c.y;
    EXPECT_FLOAT_EQ(*off, *c.offset) << c.y;
  }
  EXPECT_FALSE(scrollbar_offset(150, 100, 100, 100, 0.5f, 3000));
}

TEST(PaneLayoutNumbers, SplitWidthsFollowTheLayoutSetting) {
  struct Case {
    float total, ratio;
    bool source_semantic;
    float semantic, source;
  } cases[] = {
      {1000, 0.5f, false, 500, 492},
      {1000, 0.5f, true, 492, 500},
      {1000, 0.3f, true, 692, 300},   // the source pane on the left takes the ratio
      {1000, 0.3f, false, 300, 692},
  };
  for (const Case& c : cases) {
    auto w = split_widths(c.total, c.ratio, c.source_semantic);
    EXPECT_FLOAT_EQ(w.semantic, c.semantic) << c.ratio << c.source_semantic;
    EXPECT_FLOAT_EQ(w.source, c.source) << c.ratio << c.source_semantic;
  }
  const std::vector<float> one{640}, two{500, 492}, none{};
  EXPECT_FLOAT_EQ(total_pane_width(one), 640);
  EXPECT_FLOAT_EQ(total_pane_width(two), 1000);  // collapsing keeps both widths and the divider
  EXPECT_FLOAT_EQ(total_pane_width(none), 0);
}

TEST(PaneLayoutNumbers, OutlineClearance) {
  struct Case {
    float width, column;
    uint32_t current;
    bool visible;
    size_t panes;
    OutlineClearance expected;
  } cases[] = {
      {1000, 0.6f, 0, false, 1, {1, 0}},   // overlap 48 against 30
      {1400, 0.6f, 0, false, 1, {0, 0}},   // overlap -32
      {1000, 0.554f, 0, false, 1, {0, 0.025f}},  // overlap 25 fits: the column moves left
      {1000, 0.554f, 1, false, 1, {1, 0}},  // the same against 22 once hidden
      {1000, 0.554f, 2, true, 1, {2, 0.025f}},  // an outline opened anyway stays open, clear of the text
      {1000, 0.6f, 2, false, 1, {1, 0}},
      {901, 1.0f, 1, false, 2, {0, 0}},     // two panes: only the width counts
      {900, 0.3f, 0, false, 2, {1, 0}},
      {900, 0.3f, 2, true, 2, {2, 0}},
      // A wanted outline shows from the first frame: the column makes room down to its shortest.
      {1000, 0.6f, 0, true, 1, {2, 0.048f}},
      {1030, 0.6f, 1, true, 1, {2, (248.0f - 206.0f) / 1030.0f}},  // 1280 px less the explorer
      {600, 0.6f, 0, true, 1, {2, 128.0f / 600.0f}},                // column 334 px
      {500, 0.6f, 0, true, 1, {1, 0}},                              // column 237 px: hidden
      {1400, 0.6f, 0, true, 1, {0, 0}},
  };
  // Two panes: the card stands over the right pane, which must keep its shortest line beside it
  // (32 px of padding, the card's room, 280 px of text).
  struct SplitCase {
    float width, right_pane;
    uint32_t current;
    bool visible;
    OutlineClearance expected;
  } split_cases[] = {
      {1600, 796, 0, false, {0, 0}},  // 796 - 32 - 292 = 472
      {1200, 596, 0, false, {0, 0}},  // 596 - 32 - 278 = 286
      {1020, 506, 0, false, {1, 0}},  // 506 - 32 - 272 = 202: the card would cover the text
      {1020, 506, 2, true, {1, 0}},   // opened anyway, it would still cover the text
      {880, 600, 2, true, {2, 0}},    // opened anyway where it fits beside the text: it stays
  };
  for (const SplitCase& c : split_cases) {
    EXPECT_EQ(outline_clearance(c.width, 1.0f, c.current, c.visible, 2, c.right_pane), c.expected)
        << c.width << " " << c.right_pane;
  }
  for (const Case& c : cases) {
    auto got = outline_clearance(c.width, c.column, c.current, c.visible, c.panes);
    EXPECT_EQ(got.mode, c.expected.mode) << c.width << " " << c.column << " " << c.current;
    EXPECT_NEAR(got.shift, c.expected.shift, 1e-4) << c.width << " " << c.column << " " << c.current;
    if (got.mode == 2 && c.panes == 1)
      EXPECT_GE(narrowed_column_width(c.width, c.column, got.shift), kShortestOutlinedColumn) << c.width;
  }
  // The narrowed column as the pane draws it: the shift comes off its right, the left margin
  // keeps 3 % of the pane.
  EXPECT_FLOAT_EQ(narrowed_column_width(1000, 0.6f, 0.0f), 600);
  EXPECT_FLOAT_EQ(narrowed_column_width(1000, 0.6f, 0.1f), 600);  // both margins give 100
  EXPECT_NEAR(narrowed_column_width(600, 0.6f, 128.0f / 600.0f), 334, 0.01);
}

struct TestSlot {
  uint64_t start = 0;
  uint64_t end = 0;
  float estimated_height = 0;
};

TEST(PaneLayoutModel, EstimatesFlooredAtOne) {
  const std::vector<TestSlot> slots{{0, 10, 0.4f}, {10, 20, 50}, {20, 30, -3}};
  auto m = viewport_model::pane_layout(slots);
  EXPECT_EQ(m.heights(), (std::vector<float>{1, 50, 1}));
  EXPECT_FLOAT_EQ(m.offset_of(3), 52);
  EXPECT_TRUE(viewport_model::pane_layout(std::vector<TestSlot>{}).empty());
}

TEST(PaneLayoutModel, OffsetsKeepWhatWasMeasured) {
  const std::vector<TestSlot> old_slots{{0, 100, 10}, {100, 200, 10}, {200, 300, 10}, {300, 400, 10}};
  const auto old_model = viewport_model::ViewportModel::from_heights(std::vector<float>{110, 120, 130, 140});
  const std::vector<TestSlot> slots{
      {0, 100, 5},    // a mounted view shows it: its measured height
      {100, 200, 5},  // same range as an old slot: the old height
      {200, 250, 5},  // same start, other end: the estimate
      {250, 300, 7},  // unknown: the estimate
      {300, 400, 5},  // old height
  };
  const std::vector<viewport_model::MeasuredWindow> mounted{{0, 100, 99}, {250, 260, 44}};
  auto m = viewport_model::pane_offset(slots, mounted, old_slots, old_model);
  EXPECT_EQ(m.heights(), (std::vector<float>{99, 120, 5, 7, 140}));
}

}  // namespace
}  // namespace kova::window_panes

namespace kova::viewport {
namespace {

TEST(PaneScrollMath, ByteAtHeightSpreadsAPlaceholderEvenly) {
  struct Case {
    uint64_t start, end;
    bool loaded;
    float distance, height;
    ByteAtHeight want;
  } cases[] = {
      {1000, 2000, false, 300, 600, {1500, 0}},
      {1000, 2000, false, 900, 600, {1999, 0}},   // beyond the height: the last byte
      {1000, 2000, false, -50, 600, {1000, 0}},   // above the top: the first
      {1000, 2000, false, 0.5f, 0.5f, {1500, 0}},  // a height below 1 counts as 1
      {1000, 2000, false, 0.5f, 0.0f, {1500, 0}},
      {0, 3, false, 1, 2, {2, 0}},                 // 1.5 rounds away from zero
      {0, 0, false, 10, 10, {0, 0}},               // an empty window at 0
      {1000, 2000, true, 300, 600, {1000, 300}},   // a window with a view locates it itself
      {(uint64_t{1} << 60) + 1, (uint64_t{1} << 60) + 3, false, 0, 10, {(uint64_t{1} << 60) + 1, 0}},
  };
  for (const auto& c : cases) {
    WindowSlot w = WindowSlot::make_placeholder(c.start, c.end, c.height);
    if (c.loaded) w.loaded = 1;
    EXPECT_EQ(byte_at_height(w, c.distance, c.height), c.want) << c.start << "-" << c.end << " @" << c.distance;
  }
}

}  // namespace
}  // namespace kova::viewport
