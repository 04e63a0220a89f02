// Row labels with their search highlight, and the window shadow's edge step.
#include <gtest/gtest.h>

#include "components/row_label.h"
#include "components/shadow_edge.h"

namespace kova {
namespace {

TEST(RowLabel, ControlsBecomeSpacesAndMatchesKeepTheLabelsOffsets) {
  struct Case {
    const char* label;
    const char* query;
    const char* text;
    bool matched;
    std::size_t start, end;
  } cases[] = {
      {"Read\tme", "me", "Read me", true, 5, 7},
      {"a\x7f" "b\xC2\x85" "c", "", "a b c", false, 0, 0},   // DEL and NEL, one space each
      {"Hello World", "world", "Hello World", true, 6, 11},  // found only after lower-casing
      {"Hello", "", "Hello", false, 0, 0},
      {"Hello", "xyz", "Hello", false, 0, 0},
      // U+0130 lower-cases to two code points of three bytes: no highlight at all.
      {"\xC4\xB0stanbul", "stan", "\xC4\xB0stanbul", false, 0, 0},
      // "é" found by its last byte only would cut the character.
      {"caf\xC3\xA9", "\xA9", "caf\xC3\xA9", false, 0, 0},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9t", "\xC3\x89t\xC3\xA9", true, 0, 3},
  };
  for (const auto& c : cases) {
    const auto row = explorer_ui::highlighted_label(c.label, c.query, 7);
    EXPECT_EQ(*row.text, c.text) << c.label;
    EXPECT_EQ(row.matched, c.matched) << c.label;
    EXPECT_EQ(row.style, 7) << c.label;
    if (c.matched) {
      EXPECT_EQ(row.match_start, c.start) << c.label;
      EXPECT_EQ(row.match_end, c.end) << c.label;
    }
  }
}

TEST(ShadowEdge, TheLastPointGoesToTheNextHalfUnitAndPairsBecomeSpans) {
  using shadow::EdgePoint;
  using shadow::EdgeSpan;
  struct Case {
    std::vector<EdgePoint> points;
    EdgePoint running, moved;
    std::vector<EdgeSpan> spans;
  } cases[] = {
      {{}, {1.5, 2}, {1.5, 2}, {}},                       // already on a half unit: not moved
      {{}, {1.2, 2}, {1.5, 2.3}, {}},
      {{{0.2, 1}}, {1.2, 2}, {1.5, 2.3}, {{0, 3, 1 - 0.2, 2.3}}},
      {{{0.1, 1}, {0.2, 4}}, {0.5, 5}, {0.5, 5}, {{0, 1, 4 - 0.2, 5}}},  // equal steps make no span
  };
  for (const auto& c : cases) {
    shadow::ShadowEdge edge;
    edge.points = c.points;
    EdgePoint running = c.running;
    shadow::finish_edge(edge, running);
    EXPECT_DOUBLE_EQ(running.x, c.moved.x);
    EXPECT_DOUBLE_EQ(running.y, c.moved.y);
    EXPECT_TRUE(edge.points.empty());
    ASSERT_EQ(edge.spans.size(), c.spans.size());
    for (std::size_t i = 0; i < c.spans.size(); ++i) {
      EXPECT_EQ(edge.spans[i].step_from, c.spans[i].step_from);
      EXPECT_EQ(edge.spans[i].step_to, c.spans[i].step_to);
      EXPECT_NEAR(edge.spans[i].y_from, c.spans[i].y_from, 1e-9);
      EXPECT_NEAR(edge.spans[i].y_to, c.spans[i].y_to, 1e-9);
    }
  }
}

}  // namespace
}  // namespace kova
