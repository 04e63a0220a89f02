/*
 * Checks how superscripts and subscripts are attached to a laid-out nucleus, comparing sizes as
 * printed decimals. With a script present, attach_scripts returns a row: nucleus, an italic kern
 * where one applies, a column that overlays the scripts, then a space unless it is zero. Upward
 * shifts are positive and downward ones negative, so the tests read the superscript offset u and
 * the subscript offset v from the column's children. The later tests isolate parts of that path:
 * the correction of u and v when both scripts meet, the taking of finished children from the
 * context's slots, and the style transitions.
 */
#include <gtest/gtest.h>

#include "mathwright/layout/scripts.h"
#include "mathwright/layout/walk.h"
#include "layout_support.h"

namespace kova::mathwright {
namespace {

using test::d;
using test::t;

// An omitted italic is zero, and a nucleus with zero italic gets no kern, so the row is one child
// shorter.
MathBox box(BoxKind kind, std::string_view w, std::string_view h, std::string_view dp, std::string_view italic = "0") {
  MathBox b;
  b.kind = kind;
  b.width = d(w);
  b.height = d(h);
  b.depth = d(dp);
  b.italic = d(italic);
  return b;
}

// The constants of the worked case.
MathConstants script_constants() {
  MathConstants c;
  c.superscriptShiftUp = d("0.356");
  c.superscriptShiftUpCramped = d("0.289");
  c.subscriptShiftDown = d("0.211");
  // On a glyph nucleus the subscript's top may stand at most this far above the baseline, so v is
  // at least the subscript's height minus this value, times the style's scale.
  c.subscriptTopMax = d("0.367");
  c.superscriptBottomMin = d("0.127");
  // When a glyph carries both scripts, the superscript's bottom is raised to this height if the
  // subscript can move up by the same amount without v going below zero.
  c.superscriptBottomMaxWithSubscript = d("0.331");
  // The least distance between the superscript's bottom and the subscript's top; a shortfall is
  // added to v.
  c.subSuperscriptGapMin = d("0.149");
  c.spaceAfterScript = d("0.041");
  // Percents for styles 4 and 5, then for 6 and 7; styles 0 to 3 use the constants unscaled.
  c.scriptPercentScaleDown = 70;
  c.scriptScriptPercentScaleDown = 55;
  return c;
}

// The context is built from the face, so the face must stay declared before it.
struct ScriptsFixture {
  MathFontFace face;
  LayoutContext ctx{face, script_constants()};
};

TEST(AttachScripts, WorkedCaseInTextAndScriptStyle) {
  ScriptsFixture f;
  // In text style u starts at 0.356 and v at 0.211. The gap is (0.356 - 0.1) - (0.45 - 0.211) =
  // 0.017, so v grows by the missing 0.132. The superscript's bottom, 0.256, is 0.075 short of
  // 0.331, so u rises to 0.431 and v falls back to 0.268. In script style the constants are
  // multiplied by 0.7, but the given boxes are not.
  struct Case {
    MathStyle style;
    const char *u, *v, *width, *height, *depth, *space;
  } cases[] = {
      {kText, "0.431", "0.268", "0.891", "0.931", "0.288", "0.041"},
      {kScript, "0.3317", "0.3226", "0.8787", "0.8317", "0.3426", "0.0287"},
  };
  for (const auto& c : cases) {
    auto r = engine::attach_scripts(f.ctx, box(BoxKind::Glyph, "0.5", "0.7", "0.2", "0.05"), 3,
                                    box(BoxKind::HBox, "0.3", "0.5", "0.1"), box(BoxKind::HBox, "0.3", "0.45", "0.02"),
                                    c.style);
    ASSERT_TRUE(r.box);
    const MathBox& b = *r.box;
    EXPECT_EQ(r.cls, 3);
    EXPECT_EQ(b.kind, BoxKind::HBox);
    // The width adds nucleus, kern, column and space: 0.5 + 0.05 + 0.3 + 0.041 = 0.891.
    EXPECT_EQ(t(b.width), c.width);
    EXPECT_EQ(t(b.height), c.height);
    EXPECT_EQ(t(b.depth), c.depth);
    ASSERT_EQ(b.children.size(), 4u);
    EXPECT_EQ(b.children[0].kind, BoxKind::Glyph);
    EXPECT_EQ(b.children[1].kind, BoxKind::Kern);
    EXPECT_EQ(t(b.children[1].amount), "0.05");
    const MathBox& column = b.children[2];
    EXPECT_EQ(column.kind, BoxKind::Overlay);
    EXPECT_EQ(t(column.width), "0.3");
    EXPECT_EQ(t(column.height), c.height);
    EXPECT_EQ(t(column.depth), c.depth);
    ASSERT_EQ(column.children.size(), 2u);
    EXPECT_EQ(t(column.children[0].shift), c.u);
    // v counts downwards, so the column stores it negated.
    EXPECT_EQ(t(column.children[1].shift), "-" + std::string(c.v));
    EXPECT_EQ(t(b.children[3].amount), c.space);
  }
}

TEST(AttachScripts, NoScriptReturnsTheNucleusUnchanged) {
  ScriptsFixture f;
  MathBox n = box(BoxKind::HBox, "1", "2", "1", "0.5");
  n.children.push_back(box(BoxKind::Rule, "1", "2", "1"));
  auto r = engine::attach_scripts(f.ctx, std::move(n), 7, std::nullopt, std::nullopt, kText);
  ASSERT_TRUE(r.box);
  EXPECT_EQ(r.cls, 7);
  EXPECT_EQ(r.box->kind, BoxKind::HBox);
  // Still the single rule put in above: no column or space is wrapped around the nucleus.
  EXPECT_EQ(r.box->children.size(), 1u);
  EXPECT_EQ(t(r.box->italic), "0.5");
}

TEST(AttachScripts, LoneSuperscriptOnARowByStyle) {
  ScriptsFixture f;
  // Indexed by style. Odd styles are cramped and start from 0.289, even ones from 0.356; then the
  // percent applies, as in 0.289 * 0.55 = 0.15895 for style 7.
  const char* want[] = {"0.356", "0.289", "0.356", "0.289", "0.2492", "0.2023", "0.1958", "0.15895"};
  for (MathStyle style = 0; style < 8; ++style) {
    auto r = engine::attach_scripts(f.ctx, box(BoxKind::HBox, "1", "2", "1"), 0,
                                    box(BoxKind::HBox, "0.3", "0.5", "0.1"), std::nullopt, style);
    ASSERT_TRUE(r.box);
    // A row nucleus with no italic: nucleus, column, space.
    ASSERT_EQ(r.box->children.size(), 3u);
    EXPECT_EQ(t(r.box->children[1].children[0].shift), want[style]) << int(style);
  }
  auto sub = engine::attach_scripts(f.ctx, box(BoxKind::HBox, "1", "2", "1"), 0, std::nullopt,
                                    box(BoxKind::HBox, "0.3", "0.9", "0.1", "0.2"), kText);
  // The subscript's height of 0.9 would push it down to 0.533 under a glyph, but a row nucleus
  // keeps the plain 0.211.
  EXPECT_EQ(t(sub.box->children[1].children[0].shift), "-0.211");
}

TEST(AttachScripts, GlyphNucleusRulesAndKerns) {
  ScriptsFixture f;
  // Superscript of depth 0.4 on a glyph: u = 0.127 + 0.4; italic -0.05 gives a negative kern.
  auto up = engine::attach_scripts(f.ctx, box(BoxKind::Glyph, "0.5", "0.7", "0.2", "-0.05"), 0,
                                   box(BoxKind::HBox, "0.3", "0.5", "0.4"), std::nullopt, kText);
  ASSERT_EQ(up.box->children.size(), 4u);
  EXPECT_EQ(t(up.box->children[1].amount), "-0.05");
  EXPECT_EQ(t(up.box->children[2].children[0].shift), "0.527");
  // Subscript of height 0.9: v = 0.9 - 0.367; a lone subscript gets no italic kern.
  auto down = engine::attach_scripts(f.ctx, box(BoxKind::Glyph, "0.5", "0.7", "0.2", "0.05"), 0, std::nullopt,
                                     box(BoxKind::HBox, "0.3", "0.9", "0.1"), kText);
  ASSERT_EQ(down.box->children.size(), 3u);
  EXPECT_EQ(t(down.box->children[1].children[0].shift), "-0.533");
  // A short lone subscript: the column's height stays 0, never negative.
  auto low = engine::attach_scripts(f.ctx, box(BoxKind::HBox, "0.5", "0", "0"), 0, std::nullopt,
                                    box(BoxKind::HBox, "0.3", "0.1", "0"), kText);
  // Unclamped, the height would be 0.1 - 0.211 = -0.111.
  EXPECT_EQ(t(low.box->children[1].height), "0.0");
  // Wrapped glyphs count as rows.
  auto wrapped = engine::attach_scripts(f.ctx, box(BoxKind::Colored, "0.5", "0.7", "0.2"), 0,
                                        box(BoxKind::HBox, "0.3", "0.5", "0.4"), std::nullopt, kText);
  EXPECT_EQ(t(wrapped.box->children[1].children[0].shift), "0.356");
}

TEST(AttachScripts, SpaceAfterScriptZeroOrUndefined) {
  ScriptsFixture f;
  f.ctx.constants.spaceAfterScript = d("0");
  auto none = engine::attach_scripts(f.ctx, box(BoxKind::HBox, "1", "1", "0"), 0,
                                     box(BoxKind::HBox, "0.3", "0.5", "0"), std::nullopt, kText);
  EXPECT_EQ(none.box->children.size(), 2u);
  f.ctx.constants.spaceAfterScript = dim::undefined();
  auto undef = engine::attach_scripts(f.ctx, box(BoxKind::HBox, "1", "1", "0"), 0,
                                      box(BoxKind::HBox, "0.3", "0.5", "0"), std::nullopt, kText);
  // Only a space equal to zero is dropped. An undefined one keeps its kern and makes the whole
  // row's width undefined.
  EXPECT_EQ(undef.box->children.size(), 3u);
  EXPECT_TRUE(undef.box->width.undefined);
  // A zero percent puts a row's superscript on the baseline and adds no space.
  f.ctx.constants.spaceAfterScript = d("0.041");
  f.ctx.constants.scriptPercentScaleDown = 0;
  auto flat = engine::attach_scripts(f.ctx, box(BoxKind::HBox, "1", "1", "0"), 0,
                                     box(BoxKind::HBox, "0.3", "0.5", "0"), std::nullopt, kScript);
  ASSERT_EQ(flat.box->children.size(), 2u);
  EXPECT_EQ(t(flat.box->children[1].children[0].shift), "0.0");
}

// Exercises the correction alone, with starting shifts that attach_scripts need not produce. Row
// two has gap enough, yet u still rises by 0.331 - 0.2 = 0.131 and v falls by it. Row three leaves
// both alone, as v would become 0.1 - 0.131. An undefined superscript depth stops both
// corrections, while an undefined subscript height stops only the gap correction.
TEST(AdjustScriptShifts, Table) {
  ScriptsFixture f;
  const Dimension U = dim::undefined();
  struct Case {
    Dimension sup_depth, sub_height, scale;
    bool glyph;
    Dimension u, v;
    const char *want_u, *want_v;
  } cases[] = {
      {d("0.1"), d("0.45"), d("1"), true, d("0.356"), d("0.211"), "0.431", "0.268"},
      {d("0.1"), d("0.45"), d("1"), true, d("0.3"), d("0.6"), "0.431", "0.469"},
      {d("0.1"), d("0.05"), d("1"), true, d("0.3"), d("0.1"), "0.3", "0.1"},
      {d("0.1"), d("0.45"), d("1"), false, d("0.356"), d("0.211"), "0.356", "0.343"},
      {U, d("0.45"), d("1"), true, d("0.3"), d("0.6"), "0.3", "0.6"},
      {d("0.1"), U, d("1"), true, d("0.3"), d("0.6"), "0.431", "0.469"},
      {d("0.1"), d("0.45"), d("2"), true, d("0.3"), d("0.6"), "0.762", "0.138"},
      // v - psi exactly 0 is applied
      {d("0.1"), d("0"), d("1"), true, d("0.3"), d("0.131"), "0.431", "0.0"},
  };
  for (const auto& c : cases) {
    MathBox sup = box(BoxKind::HBox, "0", "0", "0"), sub = box(BoxKind::HBox, "0", "0", "0");
    sup.depth = c.sup_depth;
    sub.height = c.sub_height;
    // The shifts are changed in place, so each row works on copies.
    Dimension u = c.u, v = c.v;
    engine::adjust_script_shifts(f.ctx, &sup, &sub, c.scale, c.glyph, u, v);
    EXPECT_EQ(t(u), c.want_u);
    EXPECT_EQ(t(v), c.want_v);
  }
  Dimension u = d("0.3"), v = d("0.1");
  MathBox sup = box(BoxKind::HBox, "0", "0", "0.1");
  engine::adjust_script_shifts(f.ctx, &sup, nullptr, d("1"), true, u, v);
  EXPECT_EQ(t(u), "0.3");
  EXPECT_EQ(t(v), "0.1");
}

}  // namespace
}  // namespace kova::mathwright

namespace kova::mathwright {
namespace {

TEST(LayoutScripts, TakesSuperscriptThenSubscriptFromTheFinishedChildren) {
  ScriptsFixture f;
  // Slot order matters: the superscript is taken first, then the subscript, and the cursor moves
  // past each.
  f.ctx.slots.push_back({box(BoxKind::HBox, "0.3", "0.5", "0.1"), 0});
  f.ctx.slots.push_back({box(BoxKind::HBox, "0.3", "0.45", "0.02"), 0});
  auto r = engine::layout_scripts(f.ctx, box(BoxKind::Glyph, "0.5", "0.7", "0.2", "0.05"), 1, true, true, kText);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(t(r->box->height), "0.931");
  EXPECT_EQ(t(r->box->depth), "0.288");
  EXPECT_EQ(f.ctx.cursor, 2u);
  // Taken slots hold an empty box of no class.
  EXPECT_EQ(f.ctx.slots[0].box->kind, BoxKind::Empty);
  EXPECT_EQ(f.ctx.slots[0].cls, kNoClass);

  // A missing child is the walk's internal error; the cursor stays.
  auto missing = engine::layout_scripts(f.ctx, box(BoxKind::Glyph, "0.5", "0.7", "0.2"), 1, false, true, kText);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().to_text(), "unsupported: internal: layout child missing");
  EXPECT_EQ(f.ctx.cursor, 2u);
}

}  // namespace
}  // namespace kova::mathwright

namespace kova::mathwright {
namespace {

TEST(StyleTransitions, Table) {
  // Columns are cramped, script and crampedscript. Cramping turns an even style into the odd one
  // after it; script keeps the crampedness and stops at 6 or 7, so script(6) is 6.
  const MathStyle want[8][3] = {{1, 4, 5}, {1, 5, 5}, {3, 4, 5}, {3, 5, 5},
                                {5, 6, 7}, {5, 7, 7}, {7, 6, 7}, {7, 7, 7}};
  for (MathStyle s = 0; s < 8; ++s) {
    EXPECT_EQ(style::cramped(s), want[s][0]) << int(s);
    EXPECT_EQ(style::script(s), want[s][1]) << int(s);
    EXPECT_EQ(style::crampedscript(s), want[s][2]) << int(s);
  }
}

}  // namespace
}  // namespace kova::mathwright
