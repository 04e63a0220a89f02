#include "text_layout/kp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kova::kp {
namespace {

using Items = std::vector<BreakItem>;

BreakItem box(float w) { return BreakItem::box(0, 0, w); }
BreakItem glue(float w, float stretch, float shrink) { return BreakItem::glue(0, 0, w, stretch, shrink); }

Items five_items() { return {box(30), glue(10, 5, 3), box(30), glue(10, 5, 3), box(30)}; }

// Sum of the demerits the total-fit search gives a breaking, recomputed from its ratios
// (no hyphens, no fitness jumps in these fixtures).
float total_demerits(const std::vector<LineSpan>& lines) {
  float t = 0;
  for (const LineSpan& l : lines) t += line_demerits(l.ratio);
  return t;
}

TEST(KpTest, FiveItemExampleTotalFitAndFirstFit) {
  const std::vector<LineSpan> expected{{0, 3, 1.0f}, {4, 5, 0.0f}};
  std::vector<LineSpan> total = break_lines(five_items(), 75, {}, {});
  EXPECT_EQ(total, expected);
  EXPECT_EQ(total_demerits(total), 12200.0f);
  std::vector<LineSpan> first = break_lines_greedy(five_items(), 75, {}, {});
  EXPECT_EQ(first, (std::vector<LineSpan>{{0, 3, 0.0f}, {4, 5, 0.0f}}));
}

TEST(KpTest, DemeritsAtRatios) {
  struct Case { float ratio; float demerits; };
  for (const Case& c : {Case{0, 100}, Case{0.5f, 506.25f}, Case{-0.5f, 506.25f}, Case{1, 12100}, Case{-1, 12100},
                        Case{3, 7344100}}) {
    EXPECT_EQ(line_demerits(c.ratio), c.demerits) << c.ratio;
  }
}

TEST(KpTest, ShortParagraphIsOneUnstretchedLine) {
  EXPECT_EQ(break_lines(five_items(), 500, {}, {}), (std::vector<LineSpan>{{0, 5, 0}}));
}

TEST(KpTest, OverfullBoxFallsBackToOneLine) {
  const Items items{box(100)};
  EXPECT_EQ(break_lines(items, 50, {}, {}), (std::vector<LineSpan>{{0, 1, 0}}));
  EXPECT_EQ(break_lines_greedy(items, 50, {}, {}), (std::vector<LineSpan>{{0, 1, 0}}));
}

TEST(KpTest, UnusableWidthsTakeTheFirstFitPath) {
  const float inf = std::numeric_limits<float>::infinity();
  for (float w : {0.0f, -5.0f, inf, std::nanf("")}) {
    EXPECT_EQ(break_lines(five_items(), w, {}, {}), break_lines_greedy(five_items(), w, {}, {})) << w;
  }
  EXPECT_EQ(break_lines_greedy(five_items(), inf, {}, {}), (std::vector<LineSpan>{{0, 5, 0}}));
  EXPECT_EQ(break_lines_greedy(five_items(), std::nanf(""), {}, {}), (std::vector<LineSpan>{{0, 5, 0}}));
}

// Words of 10 with glue 5 (stretch 4, shrink 2): at width 52 first fit packs four
// words on the first line; total fit balances.
Items words(size_t count) {
  Items items;
  for (size_t i = 0; i < count; ++i) {
    if (i) items.push_back(glue(5, 4, 2));
    items.push_back(box(10));
  }
  return items;
}

TEST(KpTest, ItemCountLimit) {
  // Seven words that total fit sets 4 + 3 and first fit 3 + 3 + 1, padded with empty boxes.
  Items at = words(7);
  at.resize(16384, box(0));
  std::vector<LineSpan> total = break_lines(at, 52, {}, {});
  ASSERT_EQ(total.size(), 2u);
  EXPECT_EQ(total[0], (LineSpan{0, 7, -0.5f}));
  EXPECT_EQ(break_lines_greedy(at, 52, {}, {}).size(), 3u);
  Items over = at;
  over.push_back(box(0));
  EXPECT_EQ(break_lines(over, 52, {}, {}), break_lines_greedy(over, 52, {}, {}));
}

TEST(KpTest, RatioLimitsAreInclusive) {
  // box 10, glue 0 (stretch 1, shrink 1), box 10, glue, box 10: the first line of two
  // boxes has natural width 20 and needs ratio (width - 20) / 1.
  const Items items{box(10), glue(0, 1, 1), box(10), glue(0, 1, 1), box(10)};
  std::vector<LineSpan> at3 = break_lines(items, 23, {}, {});
  ASSERT_EQ(at3.size(), 2u);
  EXPECT_EQ(at3[0], (LineSpan{0, 3, 3.0f}));
  std::vector<LineSpan> beyond = break_lines(items, 23.0001f, {}, {});
  EXPECT_EQ(beyond, break_lines_greedy(items, 23.0001f, {}, {}));
  std::vector<LineSpan> shrink = break_lines(items, 19, {}, {});
  ASSERT_FALSE(shrink.empty());
  EXPECT_EQ(shrink[0], (LineSpan{0, 3, -1.0f}));
}

TEST(KpTest, HyphenPoints) {
  // Two boxes without glue between them: only a hyphen point lets the line break.
  const Items items{box(40), box(40)};
  // Width 0: an ordinary break without hyphen demerits.
  std::vector<LineSpan> plain = break_lines(items, 40, {}, {{1, 0.0f}});
  EXPECT_EQ(plain, (std::vector<LineSpan>{{0, 1, 0}, {1, 2, 0}}));
  // Width 5 is added to the line measure: 45 does not fit 40 (no glue to shrink).
  EXPECT_EQ(break_lines(items, 40, {}, {{1, 5.0f}}), break_lines_greedy(items, 40, {}, {{1, 5.0f}}));
  EXPECT_EQ(break_lines_greedy(items, 40, {}, {{1, 5.0f}}), (std::vector<LineSpan>{{0, 1, 0}, {1, 2, 0}}));
  EXPECT_EQ(break_lines(items, 45, {}, {{1, 5.0f}}), (std::vector<LineSpan>{{0, 1, 0}, {1, 2, 0}}));
}

TEST(KpTest, HyphenDemeritsChooseTheUnhyphenatedBreaking) {
  // A hyphen break costs 2500 more than a glue break of the same ratio.
  const Items items{box(30), glue(10, 5, 3), box(15), box(15), glue(10, 5, 3), box(30)};
  std::vector<LineSpan> lines = break_lines(items, 75, {}, {{3, 0.5f}});
  EXPECT_EQ(lines.front().end, 4u);
}

TEST(KpTest, LeadingGlueIsSkippedExceptOnTheFirstFitFirstLine) {
  const Items items{glue(5, 1, 1), box(10), glue(5, 1, 1), box(10)};
  EXPECT_EQ(break_lines(items, 10, {}, {}), (std::vector<LineSpan>{{1, 2, 0}, {3, 4, 0}}));
  EXPECT_EQ(break_lines_greedy(items, 10, {}, {}), (std::vector<LineSpan>{{0, 2, 0}, {3, 4, 0}}));
}

TEST(KpTest, WidthZeroEndsEveryLineAtTheFirstCandidate) {
  EXPECT_EQ(break_lines_greedy(five_items(), 0, {}, {}), (std::vector<LineSpan>{{0, 1, 0}, {2, 3, 0}, {4, 5, 0}}));
}

TEST(KpTest, EndHangLetsPunctuationStandInTheMargin) {
  // "box 30, comma 16" at width 38 fits only when the comma may hang 8.
  const Items items{box(30), glue(0, 2, 1), box(16), glue(0, 2, 1), box(30)};
  std::vector<PunctuationAdjust> adj(3);
  adj[2].end_hang = 8;
  EXPECT_EQ(break_lines_greedy(items, 38, adj, {}).front(), (LineSpan{0, 3, 0}));
  EXPECT_EQ(break_lines_greedy(items, 38, {}, {}).front(), (LineSpan{0, 1, 0}));
}

TEST(KpTest, NaNItemWidthFallsBack) {
  const Items items{box(30), glue(10, 5, 3), box(std::nanf("")), glue(10, 5, 3), box(30)};
  EXPECT_EQ(break_lines(items, 75, {}, {}), break_lines_greedy(items, 75, {}, {}));
}

TEST(KpTest, IsCjkChar) {
  struct Case { char32_t c; bool cjk; };
  for (const Case& c : {Case{U'A', false}, Case{U'1', false}, Case{0x4E2D, true}, Case{0x3042, true},
                        Case{0xFF0C, true}, Case{0x201C, true}, Case{0xFFFC, true}, Case{0x2014, false},
                        Case{0x20000, true}, Case{0x2FA20, false}}) {
    EXPECT_EQ(is_cjk_char(c.c), c.cjk) << std::hex << static_cast<uint32_t>(c.c);
  }
}

TEST(KpTest, BreakAllowedBetween) {
  struct Case { const char* before; const char* after; bool allowed; };
  for (const Case& c : {Case{"中", "文", true}, Case{"（", "中", false}, Case{"中", "，", false},
                        Case{"10", "%", false}, Case{"—", "—", false}, Case{"…", "…", false},
                        Case{"—", "…", true}, Case{"10\u00A0", "km", false}, Case{"a", "\u2060b", false},
                        Case{"", "", true}, Case{"(", "x", false}, Case{"x", ")", false}, Case{"ab", "cd", true}}) {
    EXPECT_EQ(break_allowed_between(c.before, c.after), c.allowed) << c.before << "|" << c.after;
  }
}

}  // namespace
}  // namespace kova::kp
