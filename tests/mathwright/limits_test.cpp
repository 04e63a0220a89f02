/*
 * Checks the stacking of limits above and below an operator with made-up constants, so the results
 * can be worked out by hand and do not depend on a font. The limit boxes are queued in the
 * context's slots, upper before lower, and each layout call uses up the ones it needs. That makes
 * the order of pushes and calls significant within a test.
 */
#include <gtest/gtest.h>

#include "mathwright/layout/limits.h"
#include "layout_support.h"

namespace kova::mathwright {
namespace {

using test::d;
using test::t;

MathBox box(std::string_view w, std::string_view h, std::string_view dp) {
  MathBox b;
  b.kind = BoxKind::HBox;
  b.width = d(w);
  b.height = d(h);
  b.depth = d(dp);
  return b;
}

// The face is declared before the context because members are initialised in that order and the
// context is built from it.
struct LimitsFixture {
  MathFontFace face;
  LayoutContext ctx{face, {}};
  LimitsFixture() {
    ctx.constants.upperLimitGapMin = d("0.137");
    ctx.constants.upperLimitBaselineRiseMin = d("0.307");
    ctx.constants.lowerLimitGapMin = d("0.139");
    ctx.constants.lowerLimitBaselineDropMin = d("0.677");
    ctx.constants.scriptPercentScaleDown = 70;
  }
};

TEST(LayoutLimits, WorkedCaseStacked) {
  struct Case {
    MathStyle style;
    const char *raise, *drop;
  } cases[] = {{kDisplay, "1.207", "-1.427"}, {kScript, "1.1149", "-1.2239"}};
  // The raise is base height plus rise minimum plus the limit's depth: 0.8 + 0.307 + 0.1 = 1.207.
  // The drop is 0.3 + 0.677 + 0.45 = 1.427, negated. In script style the constants shrink to 70%,
  // so 0.307 becomes 0.2149.
  for (const auto& c : cases) {
    LimitsFixture f;
    f.ctx.slots.push_back({box("0.4", "0.5", "0.1"), 0});
    f.ctx.slots.push_back({box("0.6", "0.45", "0.2"), 0});
    auto r = engine::layout_limits(f.ctx, box("1", "0.8", "0.3"), true, true, c.style, true);
    ASSERT_TRUE(r.ok());
    const MathBox& o = *r->box;
    EXPECT_EQ(r->cls, engine::kOpClass);
    EXPECT_EQ(o.kind, BoxKind::Overlay);
    EXPECT_EQ(t(o.width), "1.0");
    ASSERT_EQ(o.children.size(), 3u);
    EXPECT_EQ(o.children[0].children.size(), 0u);  // the base as it was
    // Half the spare width goes in front: (1 - 0.4) / 2 = 0.3.
    EXPECT_EQ(t(o.children[1].children[0].amount), "0.3");
    EXPECT_EQ(t(o.children[1].shift), c.raise);
    EXPECT_EQ(t(o.children[2].children[0].amount), "0.2");
    EXPECT_EQ(t(o.children[2].shift), c.drop);
    if (c.style == kDisplay) {
      // The raise plus the upper limit's height: 1.207 + 0.5.
      EXPECT_EQ(t(o.height), "1.707");
      EXPECT_EQ(t(o.depth), "1.627");
    }
  }
}

TEST(LayoutLimits, EdgeCases) {
  LimitsFixture f;
  // Neither limit: an Overlay holding only the base.
  auto bare = engine::layout_limits(f.ctx, box("1", "0.8", "0.3"), false, false, kText, true);
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->box->kind, BoxKind::Overlay);
  EXPECT_EQ(t(bare->box->height), "0.8");
  EXPECT_EQ(t(bare->box->depth), "0.3");

  // A narrow base is centred; a limit exactly W wide bears the shift itself.
  f.ctx.slots.push_back({box("0.4", "0.5", "0.1"), 0});
  f.ctx.slots.push_back({box("0.6", "0.45", "0.2"), 0});
  // The lower limit sets the width at 0.6, so the base moves by (0.6 - 0.3) / 2 = 0.15.
  auto narrow = engine::layout_limits(f.ctx, box("0.3", "0.8", "0.3"), true, true, kDisplay, true);
  ASSERT_TRUE(narrow.ok());
  const MathBox& o = *narrow->box;
  EXPECT_EQ(t(o.width), "0.6");
  EXPECT_EQ(t(o.children[0].children[0].amount), "0.15");
  EXPECT_EQ(t(o.children[1].children[0].amount), "0.1");
  EXPECT_TRUE(o.children[2].children.empty());
  EXPECT_EQ(t(o.children[2].shift), "-1.427");

  // Upper only keeps the base's depth.
  f.ctx.slots.push_back({box("0.4", "0.5", "0.1"), 0});
  auto up = engine::layout_limits(f.ctx, box("1", "0.8", "0.3"), true, false, kDisplay, true);
  EXPECT_EQ(t(up->box->depth), "0.3");

  // Flag clear: script attachment with class Op.
  f.ctx.slots.push_back({box("0.4", "0.5", "0.1"), 0});
  auto beside = engine::layout_limits(f.ctx, box("1", "0.8", "0.3"), true, false, kText, false);
  ASSERT_TRUE(beside.ok());
  EXPECT_EQ(beside->box->kind, BoxKind::HBox);
  EXPECT_EQ(beside->cls, engine::kOpClass);

  // Missing child: the walk's error.
  auto missing = engine::layout_limits(f.ctx, box("1", "0.8", "0.3"), false, true, kDisplay, true);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().to_text(), "unsupported: internal: layout child missing");
}

}  // namespace
}  // namespace kova::mathwright
