/*
 * Checks mathwright's layout from character mapping up to whole formulas, comparing measures as
 * exact fractions of an em wherever it can. Single engine functions get boxes built with sized()
 * or glyph(), and the returned box is judged by its size, shift and children. Whole formulas go
 * through lay(), which yields either the root box or an error, and find_kind(), row_distances()
 * and row_kerns() then pick out the part under test. Many expected positions are rebuilt from the
 * font constants, so those checks follow the font instead of fixed numbers.
 */
#include "layout_support.h"
#include "mathwright/symbols/symbols.h"

namespace kova::mathwright {
namespace {

using namespace test;

// Styled letters mostly lie at a fixed distance from the start of a Unicode mathematical alphabet:
// italic a is U+1D44E, so x, 23 letters on, is U+1D465. Some letters have their code outside that
// block, which is why h, R, B, e and Z expect values such as U+210E. Characters without a styled
// form, such as an italic 7, a sans alpha or the unassigned U+03A2, must come back unchanged
// instead of landing on a neighbouring code.
TEST(MathAlphabets, StyledAndItalicForms) {
  struct Case {
    char32_t in;
    FontStyle style;
    char32_t out;
  } cases[] = {
      {U'h', FontStyle::it, 0x210E},   {U'x', FontStyle::it, 0x1D465},   {U'7', FontStyle::it, U'7'},
      {U'R', FontStyle::bb, 0x211D},   {U'S', FontStyle::bb, 0x1D54A},   {U'1', FontStyle::bb, 0x1D7D9},
      {U'B', FontStyle::cal, 0x212C},  {U'C', FontStyle::scr, 0x1D49E},  {U'e', FontStyle::cal, 0x212F},
      {U'f', FontStyle::scr, 0x1D4BB}, {U'Z', FontStyle::frak, 0x2128}, {U'z', FontStyle::frak, 0x1D537},
      {0x03A3, FontStyle::bf, 0x1D6BA}, {0x2207, FontStyle::bf, 0x1D6C1}, {U'0', FontStyle::bf, 0x1D7CE},
      {U'0', FontStyle::boldsymbol, 0x1D7CE}, {0x03B1, FontStyle::sf, 0x03B1}, {0x03B1, FontStyle::tt, 0x03B1},
      {0x03A9, FontStyle::it, 0x1D6E2 + 0x03A9 - 0x0391}, {0x03A2, FontStyle::bf, 0x03A2},
      {U'a', FontStyle::rm, U'a'},     {U'a', FontStyle::pmb, U'a'},    {0x03F5, FontStyle::boldsymbol, 0x1D750},
  };
  for (const auto& c : cases)
    EXPECT_EQ(symbols::styled_char(c.in, c.style), c.out) << std::hex << uint32_t(c.in) << " " << name_of(c.style);
  // The default italic is not the same as the explicit it style: capital Greek stays upright here,
  // while the table above sends U+03A9 to an italic form. Small gamma is two past italic alpha at
  // U+1D6FC, which gives U+1D6FE.
  EXPECT_EQ(symbols::math_italic(0x0393), char32_t{0x0393});
  EXPECT_EQ(symbols::math_italic(0x03B3), char32_t{0x1D6FE});
  EXPECT_EQ(symbols::math_italic(0x2202), char32_t{0x2202});
  EXPECT_EQ(symbols::math_italic(0x03F5), char32_t{0x1D716});
  EXPECT_EQ(symbols::symbol_char("alpha").value(), char32_t{0x03B1});
  EXPECT_EQ(symbols::symbol_char("nosuchsymbol").error().to_text(), "unsupported: symbol \\nosuchsymbol");
}

// The class comes from the parsed tree alone, before any box exists. Wrappers pass on the class of
// what they hold, so a coloured plus stays Bin and a hat over an equals sign stays Rel. For
// \cancelto the second argument decides: the plus makes it Bin although the value is a Rel. A bare
// space has no class, so it cannot count as a neighbour of an atom.
TEST(NodeClasses, WithoutLayout) {
  struct Case {
    const char* source;
    MathClass cls;
  } cases[] = {{"{=}", kRel}, {"ab", kOrd}, {"\\color{red}{+}", kBin}, {"\\sqrt{x}", kInner},
               {"\\sum", kOp}, {"\\text{a}", kOrd}, {"x^2", kOrd}, {"\\leq", kRel},
               {"\\hat{=}", kRel}, {"\\cancelto{=}{+}", kBin}, {"\\,", kNoClass}};
  for (const auto& c : cases) EXPECT_EQ(math_class(tree(c.source)), c.cls) << c.source;
}

TEST(BoxWrappers, PadCentreAlignKern) {
  MathBox padded = engine::pad_box(sized("0.5", "1/3", "0.2"), q(1, 7));
  MathBox b = sized("0.5", "0", "0");
  b.height = q(1, 3);
  padded = engine::pad_box(std::move(b), q(1, 7));
  b = sized("0.5", "0", "0.2");
  // The height is assigned as a fraction because 1/3 has no finite decimal, and the sums below are
  // compared exactly.
  b.height = q(1, 3);
  MathBox p = engine::pad_box(std::move(b), q(1, 7));
  // The padding goes on all four sides: the width gains it twice, 1/2 + 2/7 = 11/14, while height
  // and depth gain it once each, 1/3 + 1/7 = 10/21 and 1/5 + 1/7 = 12/35. Only the sides need
  // kerns, the first and the last child.
  EXPECT_EQ(p.width, q(11, 14));
  EXPECT_EQ(p.height, q(10, 21));
  EXPECT_EQ(p.depth, q(12, 35));
  EXPECT_EQ(p.children.front().amount, q(1, 7));
  EXPECT_EQ(p.children.back().amount, q(1, 7));

  // Half the difference goes on each side: (3/2 - 1/2) / 2 = 1/2.
  MathBox wide = engine::center_box(sized("0.5", "1", "0"), q(3, 2));
  EXPECT_EQ(wide.children[0].amount, q(1, 2));
  EXPECT_EQ(wide.width, q(3, 2));
  // A target narrower than the box gives negative kerns, (1/4 - 1/2) / 2 = -1/8, so the content
  // sticks out evenly while the reported width is still the target.
  MathBox narrow = engine::center_box(sized("0.5", "1", "0"), q(1, 4));
  EXPECT_EQ(narrow.children[2].amount, q(-1, 8));
  EXPECT_EQ(narrow.width, q(1, 4));

  // A cell that already has the column's width must come back as it is. Wrapping it in a new row
  // would lose the italic correction that is checked here.
  MathBox same = sized("2", "1", "0");
  same.italic = q(1, 9);
  same.shift = q(1, 5);
  MathBox kept = engine::align_cell(std::move(same), dim::from_integer(2), 1);
  EXPECT_EQ(kept.kind, BoxKind::HBox);
  EXPECT_EQ(kept.italic, q(1, 9));
  EXPECT_TRUE(kept.children.empty());
  EXPECT_TRUE(engine::align_cell(sized("0.5", "1", "0"), dim::from_integer(2), 3).children.empty());
  // The spare width is 2 - 1/2 = 3/2. Alignment 0 puts it after the cell as child 1, alignment 2
  // before it as child 0, and alignment 1 splits it into two kerns of 3/4. The cells are rules so
  // that an added row can be told from the cell itself.
  MathBox left = engine::align_cell(sized("0.5", "1", "0", BoxKind::Rule), dim::from_integer(2), 0);
  EXPECT_EQ(left.children[1].amount, q(3, 2));
  MathBox right = engine::align_cell(sized("0.5", "1", "0", BoxKind::Rule), dim::from_integer(2), 2);
  EXPECT_EQ(right.children[0].amount, q(3, 2));
  MathBox centre = engine::align_cell(sized("0.5", "1", "0", BoxKind::Rule), dim::from_integer(2), 1);
  EXPECT_EQ(centre.children[0].amount, q(3, 4));

  // A zero kern adds no wrapper. With 1/6 the width becomes 1/2 + 1/6 = 2/3.
  EXPECT_TRUE(engine::kern_before(sized("0.5", "1", "0", BoxKind::Rule), dim::from_integer(0)).children.empty());
  MathBox kerned = engine::kern_before(sized("0.5", "1", "0", BoxKind::Rule), q(1, 6));
  EXPECT_EQ(kerned.width, q(2, 3));
}

// Builds a glyph box without asking the font, so the id can be any number that the lookups below
// should hand back. The height is 0.5 and the depth zero; only the width varies.
MathBox glyph(uint16_t id, std::string_view w = "0.5") {
  MathBox g = sized(w, "0.5", "0", BoxKind::Glyph);
  g.glyph = id;
  return g;
}

TEST(BoxWrappers, AccentWidthsAndGlyphLookups) {
  MathBox g = glyph(7);
  g.italic = q(1, 11);
  // A glyph's italic correction counts toward the width its accent has to cover: 1/2 + 1/11 =
  // 13/22. A check accent gives no size at all, which is distinct from a size of zero, and the
  // plain box under the tilde contributes just its width of 1/2.
  EXPECT_EQ(*engine::wide_accent_size(g, AccentKind::hat), q(13, 22));
  EXPECT_FALSE(engine::wide_accent_size(g, AccentKind::check));
  EXPECT_EQ(*engine::wide_accent_size(sized("0.5", "0", "0"), AccentKind::tilde), q(1, 2));

  MathBox rule_then_glyph = sized("1", "0", "0");
  rule_then_glyph.children.push_back(sized("0.1", "0", "0", BoxKind::Rule));
  rule_then_glyph.children.push_back(glyph(9));
  // The two lookups differ in strictness. The accent's base search passes over the rule and finds
  // glyph 9, while the single-glyph lookup gives up because the rule is visible content beside the
  // glyph.
  EXPECT_EQ(engine::accent_base_glyph(rule_then_glyph), 9);
  EXPECT_FALSE(engine::box_glyph_lookup(rule_then_glyph));

  MathBox kern_glyph_empty = sized("1", "0", "0");
  kern_glyph_empty.children.push_back(engine::kern_box(q(1, 9)));
  kern_glyph_empty.children.push_back(glyph(4));
  kern_glyph_empty.children.push_back(engine::empty_box());
  // Kerns and empty boxes draw nothing, so a row with one glyph among them still counts as that
  // glyph. An overlay does not, even when the glyph is its sole child.
  EXPECT_EQ(engine::box_glyph_lookup(kern_glyph_empty), 4);
  MathBox overlay = sized("1", "0", "0", BoxKind::Overlay);
  overlay.children.push_back(glyph(4));
  EXPECT_FALSE(engine::box_glyph_lookup(overlay));
  // A glyph box that carries its own outline is not accepted as an accent base, although its glyph
  // id is set.
  MathBox fallback = glyph(4);
  fallback.outline = std::make_shared<const std::string>("M0 0Z");
  EXPECT_FALSE(engine::accent_base_glyph(fallback));
}

// The accent sits in an overlay with its base. An offset above zero needs a kern in front of the
// accent, hence the row around it; with offset zero the accent stays a bare rule. The raise is
// stored as the accent's shift, so the total height is the larger of 0.5 and 0.7 + 0.1 = 4/5. The
// accent's negative depth must not reduce the base's depth of 1/5.
TEST(BoxWrappers, AccentPartsAndShiftedRows) {
  struct Case {
    const char *offset, *raise;
    bool accent_wrapped, base_wrapped;
    Dimension width, height;
  } cases[] = {{"0.25", "0.1", true, false, dim::from_integer(1), q(4, 5)},
               {"0", "0", false, false, dim::from_integer(1), q(7, 10)}};
  for (const auto& c : cases) {
    MathBox r = engine::layout_accent_parts(sized("1", "0.5", "0.2"), sized("0.5", "0.7", "-0.5", BoxKind::Rule),
                                            d(c.offset), d(c.raise));
    EXPECT_EQ(r.kind, BoxKind::Overlay);
    EXPECT_EQ(r.children[1].kind == BoxKind::HBox, c.accent_wrapped);
    EXPECT_EQ(r.children[1].shift, d(c.raise));
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
    EXPECT_EQ(r.depth, q(1, 5));
  }
  // An accent that starts left of its base cannot get a negative position, so the base is moved
  // right instead: 1 + 1/4 = 5/4. The height is 0.7 + 1/3 = 31/30.
  MathBox left = engine::layout_accent_parts(sized("1", "0.5", "0.2", BoxKind::Rule), sized("0.5", "0.7", "-0.5"),
                                             q(-1, 4), q(1, 3));
  EXPECT_EQ(left.children[0].width, q(5, 4));
  EXPECT_EQ(left.width, q(5, 4));
  EXPECT_EQ(left.height, q(31, 30));

  // Shifts count upward, so they add to a part's height and are taken from its depth. The height
  // is 1/2 + 1/4 = 3/4 from the first part, the depth 1/2 + 1/3 = 5/6 from the second. The width
  // is 1 + 2 + 1/7 = 22/7; the last part's italic correction is not included.
  std::vector<MathBox> row;
  row.push_back(sized("1", "0.5", "0.2"));
  row.back().shift = q(1, 4);
  row.push_back(sized("2", "0", "0.5"));
  row.back().height = q(1, 3);
  row.back().shift = q(-1, 3);
  row.push_back(sized("0", "0", "0.5"));
  row.back().width = q(1, 7);
  row.back().height = q(1, 3);
  row.back().italic = q(1, 9);
  MathBox packed = engine::layout_delimited_pair(std::move(row));
  EXPECT_EQ(packed.width, q(22, 7));
  EXPECT_EQ(packed.height, q(3, 4));
  EXPECT_EQ(packed.depth, q(5, 6));
  std::vector<MathBox> low;
  low.push_back(sized("1", "0.5", "0.2"));
  // Lowered by 2, the part tops out at 0.5 - 2 = -1.5. The row's height stops at zero instead of
  // turning negative, while the depth takes the full 0.2 + 2 = 11/5.
  low.back().shift = dim::from_integer(-2);
  MathBox lowered = engine::layout_delimited_pair(std::move(low));
  EXPECT_EQ(t(lowered.height), "0.0");
  EXPECT_EQ(lowered.depth, q(11, 5));
}

// With δ the larger of h - a and d + a, the size is the larger of 1.802 δ, from TeX's usual
// delimiter factor of 901, and 2δ less the shortfall. First case: δ = 0.5 - 0.1 = 0.4, giving
// 0.7208 against 0.3833. Third case: δ = 2.75, where 5.5 - 5/12 = 5.0833 beats 4.9555. An
// undefined height spoils the result, while an undefined depth leaves the height's side to decide.
TEST(Delimiters, SizeRule) {
  Context c;  // delimiter shortfall 5/12 em
  struct Case {
    Dimension h, d, a;
    const char* size;
  } cases[] = {
      {q(1, 2), q(1, 4), q(1, 10), "0.7208"},           // the fence case: 2δ − 5/12 is smaller
      {q(0, 1), q(1, 10), q(1, 4), "0.6307"},           // below the axis: from d + a alone
      {dim::from_integer(3), q(0, 1), q(1, 4), "5.0833333333"},  // tall: exactly 5 pt short of 2δ
      {dim::undefined(), q(1, 4), q(1, 10), "NaN"},
      {q(1, 2), dim::undefined(), q(1, 10), "0.7208"},
  };
  // Only as many characters as the expected text has are compared, because 5.08333... has no last
  // digit.
  for (const auto& cs : cases)
    EXPECT_EQ(t(engine::delimiter_size(c.ctx, cs.h, cs.d, cs.a)).substr(0, std::string(cs.size).size()), cs.size);
  // The fence case: fences of height 0.37 and depth 0.35 on the axis 1/10.
  std::vector<MathBox> parts;
  parts.push_back(sized("0", "0.37", "0.35"));
  parts.back().width = q(1, 7);
  // Centring on the axis needs a shift of a - (height - depth) / 2 = 0.1 - 0.02 / 2 = 0.09. The
  // fence then reaches 0.46 up and 0.26 down, so the content's 0.5 sets the row's height but the
  // fence sets its depth.
  parts.back().shift = dim::sub(q(1, 10), dim::div(dim::sub(d("0.37"), d("0.35")), dim::from_integer(2)));
  EXPECT_EQ(t(parts.back().shift), "0.09");
  parts.push_back(sized("2", "0.5", "0.25"));
  // The copy brings the shift along, so the closing fence needs nothing but its own width. The
  // total is 1/7 + 2 + 1/9 = 142/63.
  parts.push_back(engine::clone_box_tree(parts.front()));
  parts.back().width = q(1, 9);
  MathBox fenced = engine::layout_delimited_pair(std::move(parts));
  EXPECT_EQ(fenced.width, q(142, 63));
  EXPECT_EQ(t(fenced.height), "0.5");
  EXPECT_EQ(t(fenced.depth), "0.26");
}

// The name "|" stands for the command \| and so means the double bar U+2016, while the vert names
// give the single bar. An unsupported name is an error that quotes it; even "(" fails when it is
// passed as a name. An absent delimiter ignores the target size and gives an empty box.
TEST(Delimiters, NamesAndStretching) {
  Context c;
  for (const char* name : {"Vert", "lVert", "rVert", "|"}) EXPECT_EQ(engine::delimiter_char(name), char32_t{0x2016});
  for (const char* name : {"vert", "lvert", "rvert"}) EXPECT_EQ(engine::delimiter_char(name), char32_t{0x7C});
  for (const char* name : {"Langle", "lbrace", "("}) {
    auto r = engine::sized_delimiter(c.ctx, Delimiter::named(name), dim::from_integer(1), kText);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_text(), std::string("unsupported: delimiter ") + name);
  }
  auto none = engine::sized_delimiter(c.ctx, Delimiter::none(), dim::from_integer(5), kText);
  EXPECT_EQ(none->kind, BoxKind::Empty);

  // Target 0 keeps the ordinary glyph; a huge target takes the largest variant.
  auto base = engine::stretch_glyph(c.ctx, U'(', dim::from_integer(0), kText);
  auto plain = engine::layout_char(c.ctx, U'(', 0, kText);
  EXPECT_EQ(base->glyph, plain->glyph);
  // Past the largest variant the font's assembly takes over, as long as 64 extenders reach.
  auto huge = engine::stretch_glyph(c.ctx, U'(', dim::from_integer(100), kText);
  auto less_huge = engine::stretch_glyph(c.ctx, U'(', dim::from_integer(5), kText);
  EXPECT_EQ(huge->kind, BoxKind::Overlay);
  EXPECT_EQ(less_huge->kind, BoxKind::Overlay);
  // The target is a lower bound on height plus depth together, not on height alone. The larger
  // target must also give the larger assembly, so the 64-extender ceiling is not what decides at 5
  // em.
  EXPECT_FALSE(dim::less(dim::add(less_huge->height, less_huge->depth), dim::from_integer(5)));
  EXPECT_TRUE(dim::less(dim::add(less_huge->height, less_huge->depth), dim::add(huge->height, huge->depth)));
  auto mid = engine::stretch_glyph(c.ctx, U'(', dim::from_integer(2), kText);
  EXPECT_FALSE(dim::less(dim::add(mid->height, mid->depth), dim::from_integer(2)));
  auto missing = engine::stretch_glyph(c.ctx, 0x4E00, dim::from_integer(1), kText);
  EXPECT_EQ(missing.error().to_text(), "missing glyph for \u4E00");
  // An undefined target acts like a target of zero and picks the ordinary glyph instead of
  // failing.
  auto undefined = engine::stretch_glyph(c.ctx, U'(', dim::undefined(), kText);
  EXPECT_EQ(undefined->glyph, base->glyph);
}

// The numbers of a part are glyph, start connector, end connector, advance and whether it is the
// repeatable extender. With r extenders and joints of 100 the length is 300 + 300 + 500r - 100(r +
// 1) = 500 + 400r units. For a target of 2 em at 1/1000, r = 3 gives 1.7 and r = 4 gives 2.1, so 4
// is chosen. An exact fit, 0.9 with r = 1, adds no further repeat, and an undefined target runs up
// to the limit of 64.
TEST(HorizontalStretch, AssemblyRepeats) {
  const std::vector<GlyphPart> parts = {{1, 0, 100, 300, false}, {2, 100, 100, 500, true}, {3, 100, 0, 300, false}};
  struct Case {
    Dimension per_unit, target;
    int repeats;
    size_t glyphs;
    const char *overlap, *width;
  } cases[] = {
      {q(1, 1000), dim::from_integer(2), 4, 6, "0.1", "2.1"},
      {q(1, 1000), d("0.9"), 1, 3, "0.1", "0.9"},
      {q(7, 10000), dim::from_integer(2), 6, 8, "0.07", "2.03"},
      {q(1, 1000), dim::from_integer(100), 64, 66, "0.1", "26.1"},
      {q(1, 1000), dim::undefined(), 64, 66, "0.1", "26.1"},
  };
  for (const auto& c : cases) {
    engine::AssemblyPlan p = engine::plan_assembly(parts, c.per_unit, c.target);
    EXPECT_EQ(p.repeats, c.repeats);
    EXPECT_EQ(p.parts.size(), c.glyphs);
    ASSERT_EQ(p.overlaps.size(), c.glyphs - 1);
    EXPECT_EQ(t(p.overlaps[0]), c.overlap);
    EXPECT_EQ(t(p.width), c.width);
  }
  // Anything but a math-font glyph comes back unchanged.
  Context c;
  auto hbox = engine::stretch_horizontal(c.ctx, sized("1", "0", "0"), dim::from_integer(5), kText);
  EXPECT_EQ(hbox->kind, BoxKind::HBox);
  // A real brace grows to cover a wide base.
  auto brace = engine::layout_char(c.ctx, 0x23DE, 0, kText);
  auto wide = engine::stretch_horizontal(c.ctx, std::move(brace.value()), dim::from_integer(8), kText);
  ASSERT_TRUE(wide.ok());
  EXPECT_FALSE(dim::less(wide->width, dim::from_integer(8)));
}

// The stack's height is that of its first row, 1/2, and the rest counts as depth: 1/4 + 1/10 + 2/3
// + 1/5 = 73/60. The shift centres the whole on the axis: 1/10 + (73/60 - 1/2) / 2 = 11/24. A
// single row follows the same rule, 1/10 + (1/4 - 1/2) / 2 = -1/40, and no rows give an empty box.
// The three children are row, spacer, row.
TEST(Stacks, SubstackShift) {
  Context c;
  c.ctx.constants.axisHeight = q(1, 10);
  std::vector<MathBox> rows;
  rows.push_back(sized("1", "0.5", "0.25"));
  rows.push_back(sized("1", "0", "0.2"));
  rows.back().height = q(2, 3);
  MathBox s = engine::layout_substack(c.ctx, std::move(rows), {q(1, 10)}, kText);
  EXPECT_EQ(s.children.size(), 3u);
  EXPECT_EQ(s.depth, q(73, 60));
  EXPECT_EQ(s.shift, q(11, 24));
  std::vector<MathBox> one;
  one.push_back(sized("1", "0.5", "0.25"));
  EXPECT_EQ(engine::layout_substack(c.ctx, std::move(one), {}, kText).shift, q(-1, 40));
  EXPECT_EQ(engine::layout_substack(c.ctx, {}, {}, kText).kind, BoxKind::Empty);
}

// Baseline-to-baseline distances of the rows of an environment's stack, in em.
std::vector<std::string> row_distances(const MathBox& stack) {
  std::vector<std::string> out;
  const auto& c = stack.children;
  for (size_t i = 0; i + 1 < c.size();) {
    Dimension gap = c[i].depth;
    size_t j = i + 1;
    // A spacer between rows is an empty box that carries its size as depth. It is added to the gap
    // and stepped over, so that i lands on the next row; rows without a spacer touch directly.
    if (c[j].kind == BoxKind::Empty) gap = dim::add(gap, c[j++].depth);
    out.push_back(t(dim::add(gap, c[j].height)));
    i = j;
  }
  return out;
}

// Searches parents before children and left to right, so the outermost, leftmost match wins.
// Children are pushed in reverse because the list is emptied from its end. The pointer leads into
// the caller's tree and is valid only as long as that tree; null means that no box has this kind.
const MathBox* find_kind(const MathBox& root, BoxKind kind) {
  std::vector<const MathBox*> todo{&root};
  while (!todo.empty()) {
    const MathBox* b = todo.back();
    todo.pop_back();
    if (b->kind == kind) return b;
    for (size_t i = b->children.size(); i-- > 0;) todo.push_back(&b->children[i]);
  }
  return nullptr;
}

// Rows of ordinary size stand at a fixed baseline distance, for example 15.4 / 12 = 1.2833 em in
// cases. When a row is too tall for that, as with the letter b in the second aligned, the distance
// grows instead of the rows colliding. An empty list marks the case that is judged by its spacer.
TEST(Environments, RowDistances) {
  struct Case {
    const char* source;
    std::vector<std::string> distances;  // at 12 pt to the em
  } cases[] = {
      {"\\begin{pmatrix} a & b \\\\ c \\end{pmatrix}", {"1.0"}},                      // 12 pt
      {"\\begin{cases} a & b \\\\ c & d \\end{cases}", {"1.283333333333333333333333"}},  // 15.4 pt
      {"\\begin{aligned} a &= c \\\\ e &= x \\end{aligned}", {"1.25"}},                   // 15 pt
      {"\\begin{aligned} a &= b \\\\ c &= d \\end{aligned}", {"1.338333333333333333333333"}},  // b is taller
      {"\\begin{matrix} \\frac{a}{b} \\\\ \\frac{c}{d} \\end{matrix}", {}},
  };
  for (const auto& c : cases) {
    auto r = lay(c.source);
    ASSERT_TRUE(r.ok()) << c.source << ": " << r.error().to_text();
    const MathBox* stack = find_kind(*r, BoxKind::VBox);
    ASSERT_TRUE(stack);
    if (c.distances.empty()) {
      // Tall rows are 1 pt apart between depth and height.
      ASSERT_EQ(stack->children.size(), 3u);
      EXPECT_EQ(stack->children[1].depth, q(1, 12));
    } else {
      EXPECT_EQ(row_distances(*stack), c.distances) << c.source;
    }
  }
  // The shorter pmatrix row is padded: both rows span both columns.
  auto p = lay("\\begin{pmatrix} a & b \\\\ c \\end{pmatrix}");
  const MathBox* stack = find_kind(*p, BoxKind::VBox);
  EXPECT_EQ(stack->children[0].width, stack->children[1].width);
  EXPECT_EQ(stack->children[1].children.size(), 4u);  // strut, cell, gap, empty cell
  // Fences: pmatrix has two, cases one, matrix none.
  EXPECT_EQ(p->children.size(), 3u);
  EXPECT_EQ(lay("\\begin{cases} a \\end{cases}")->children.size(), 2u);
  EXPECT_EQ(lay("\\begin{matrix} a \\end{matrix}")->children.size(), 1u);
}

// gather and align name themselves in the message, while pmatrix and multline use the general
// wording. The last row shows that \hline is accepted in an array; "ok" is what error_of() gives
// on success.
TEST(Environments, Errors) {
  struct Case {
    const char *source, *error;
  } cases[] = {
      {"\\begin{pmatrix} a \\\\ \\hline b \\end{pmatrix}", "unsupported: hline in this environment"},
      {"\\begin{gather} a \\\\ \\hline b \\end{gather}", "unsupported: hline in gather"},
      {"\\begin{multline} a \\\\ \\intertext{t} b \\end{multline}", "unsupported: intertext in this environment"},
      {"\\begin{align} a \\\\ \\hline b \\end{align}", "unsupported: hline in align"},
      {"\\begin{array}{c|c} a & b \\\\ \\hline c & d \\end{array}", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.source), c.error) << c.source;
}

TEST(Environments, ArrayRulesAndGaps) {
  const Dimension gap = dim::mul(dim::mu_to_em(font_constants(), kDisplay), dim::from_integer(10));
  auto ruled = lay("\\begin{array}{c|c} a & b \\end{array}");
  ASSERT_TRUE(ruled.ok());
  const MathBox& row = ruled->children[0];
  ASSERT_EQ(row.children.size(), 3u);  // cell, rule, cell: no gap beside the rule
  EXPECT_EQ(row.children[1].kind, BoxKind::Rule);
  // The preamble names two columns but the row has three cells. The children are then cell, gap,
  // cell, gap, cell.
  auto plain = lay("\\begin{array}{cc} a & b & c \\end{array}");
  const MathBox& three = plain->children[0];
  ASSERT_EQ(three.children.size(), 5u);  // a third centred column is added
  EXPECT_EQ(three.children[1].amount, gap);
  // An hline stands between rows with no spacer on either side.
  auto lined = lay("\\begin{array}{c} a \\\\ \\hline b \\\\ c \\end{array}");
  std::vector<BoxKind> kinds;
  for (const MathBox& b : lined->children) kinds.push_back(b.kind);
  EXPECT_EQ(kinds, (std::vector<BoxKind>{BoxKind::HBox, BoxKind::Rule, BoxKind::HBox, BoxKind::Empty, BoxKind::HBox}));
  EXPECT_EQ(lined->children[3].depth, q(1, 5));
  EXPECT_EQ(lined->height, lined->children[0].height);  // the first row's baseline
}

// The narrow row is padded to the width of the widest, so both numbers start at the same place.
// Each row holds the padded content, a kern of 1 em and the number. Child 1 of the stack is the
// spacer, which is why the second row is child 2.
TEST(Environments, GatherNumbersStartPastTheWidestRow) {
  auto r = lay("\\begin{gather} a \\\\ abc \\end{gather}");
  ASSERT_TRUE(r.ok());
  const MathBox& first = r->children[0];
  const MathBox& second = r->children[2];
  ASSERT_EQ(first.children.size(), 3u);
  EXPECT_EQ(first.children[0].width, second.children[0].width);
  EXPECT_EQ(first.children[1].amount, dim::from_integer(1));
  EXPECT_EQ(error_of("\\begin{multline} a \\\\ b \\\\ c \\end{multline}"), "ok");
}

// The kerns between the items of a laid-out row, in mu of the style.
std::vector<std::string> row_kerns(std::string_view source, MathStyle style) {
  auto r = lay(source, style);
  EXPECT_TRUE(r.ok());
  // Dividing by the style's mu turns each amount back into a plain count. Italic corrections are
  // kerns as well and would appear in the list, so the formulas measured with this use digits and
  // not letters.
  std::vector<std::string> out;
  const Dimension mu = dim::mu_to_em(font_constants(), style);
  for (const MathBox& b : r->children)
    if (b.kind == BoxKind::Kern) out.push_back(t(dim::div(b.amount, mu)));
  return out;
}

// The expected lists hold 4 mu on both sides of a binary operator, 5 around a relation and 3 after
// a comma, with nothing before the comma. In "1=(2" the second 5 stands between the relation and
// the parenthesis; the parenthesis and the digit get none. Explicit spacing commands show up as
// kerns of their own, including the negative \!.
TEST(Rows, InterAtomSpacing) {
  struct Case {
    const char* source;
    MathStyle style;
    std::vector<std::string> kerns;
  } cases[] = {
      {"1+2", kText, {"4.0", "4.0"}},
      {"+1", kText, {}},              // a leading Bin is Ord
      {"1=(2", kText, {"5.0", "5.0"}},
      {"1=(2", kScript, {}},          // thick spaces only in display and text styles
      {"1,2", kText, {"3.0"}},
      {"1\\sum 2", kText, {"3.0", "3.0"}},
      {"\\, 1 \\: \\; \\!", kText, {"3.0", "4.0", "5.0", "-3.0"}},
  };
  for (const auto& c : cases) EXPECT_EQ(row_kerns(c.source, c.style), c.kerns) << c.source;
  // An italic f is followed by its italic correction; a lone Bin row is Ord.
  auto f = lay("f1");
  ASSERT_EQ(f->children.size(), 3u);
  EXPECT_EQ(f->children[1].amount, f->children[0].italic);
  Context c;
  // The row takes its child's finished layout from the slots, so one is put there directly. The
  // row is built by hand because the parser unwraps a group with a single item.
  c.ctx.slots.push_back(LayoutResult{sized("1", "0", "0"), kBin});
  NodeList plus;
  plus.push_back(atom('+', AtomClass::Bin));
  EXPECT_EQ(engine::layout_node(c.ctx, row(std::move(plus)), kText)->cls, kOrd);
}

// A length in em follows the current style, so 2em in script style is scaled by the font's script
// percentage. The two phantoms each keep one direction of x: the horizontal one its width, the
// vertical one its height and depth.
TEST(NodeLayout, SpacesPhantomsStruts) {
  const MathConstants& k = font_constants();
  auto hs = lay("\\hspace{2em}", kScript);
  EXPECT_EQ(hs->amount, dim::mul(dim::from_integer(2), q(k.scriptPercentScaleDown, 100)));
  auto x = lay("x");
  auto h = lay("\\hphantom{x}");
  EXPECT_EQ(h->kind, BoxKind::Empty);
  EXPECT_EQ(h->width, x->width);
  EXPECT_TRUE(h->height.is_zero() && h->depth.is_zero());
  auto v = lay("\\vphantom{x}");
  EXPECT_TRUE(v->width.is_zero());
  EXPECT_EQ(v->height, x->height);
  EXPECT_EQ(v->depth, x->depth);
}

TEST(NodeLayout, TextTagsAndMarkers) {
  const MathConstants& k = font_constants();
  auto quad = lay("\\text{a\\quad b}");
  ASSERT_EQ(quad->children.size(), 3u);
  EXPECT_EQ(quad->children[1].amount, dim::mul(dim::mu_to_em(k, kDisplay), dim::from_integer(18)));
  auto upright = lay("\\text{x}"), pmb = lay("\\pmb{x}");
  // The bold imitation is wider than the upright letter by exactly 1/25 em.
  EXPECT_EQ(pmb->width, dim::add(upright->width, q(1, 25)));
  auto x = lay("x");
  auto tagged = lay("\\begin{equation} x \\tag{1} \\end{equation}");
  ASSERT_TRUE(tagged.ok());
  auto ne = lay("1\\not=2");
  const MathBox& kern_before_not = ne->children[1];
  EXPECT_EQ(kern_before_not.amount, dim::mul(dim::mu_to_em(k, kDisplay), dim::from_integer(5)));  // a Rel
  auto slash = engine::layout_char(Context{}.ctx, 0x0338, 0, kDisplay);
  EXPECT_FALSE(dim::less(ne->children[2].height, slash->height));

  auto under = lay("\\underline{x}");
  const MathBox& bar = under->children[1];
  // The bar lies below the baseline, so its shift is negative, and shift plus height is its upper
  // edge. That edge is x's depth plus the gap below the baseline. The total depth then adds the
  // rule's thickness and the extra descender.
  const Dimension bar_top = dim::add(bar.shift, bar.height);
  EXPECT_EQ(dim::negate(bar_top), dim::add(x->depth, k.underbarVerticalGap));
  EXPECT_EQ(under->depth, dim::add(dim::add(dim::add(x->depth, k.underbarVerticalGap), k.underbarRuleThickness),
                                   k.underbarExtraDescender));

  auto to = lay("\\cancelto{0}{x}");
  const MathBox& value = to->children.back();
  // The value starts past the right edge of x by the font's space after scripts, and its lower
  // edge, shift less depth, rests exactly at the height of x.
  EXPECT_EQ(value.children[0].amount, dim::add(x->width, k.spaceAfterScript));
  EXPECT_EQ(dim::sub(value.shift, value.depth), x->height);
  EXPECT_EQ(to->children[1].kind, BoxKind::Line);
}

// In display style the limits go above and below in an overlay, and the upper one sets the total
// height. In text style the same source becomes a row. The integral keeps its scripts beside it,
// and the kern after the sign takes back the sign's italic correction so that the lower script
// tucks in.
TEST(NodeLayout, OperatorsAndLimits) {
  auto display = lay("\\sum_a^b", kDisplay);
  ASSERT_EQ(display->kind, BoxKind::Overlay);
  ASSERT_EQ(display->children.size(), 3u);
  const MathBox& upper = display->children[1];
  EXPECT_EQ(display->height, dim::add(upper.shift, upper.height));
  auto text = lay("\\sum_a^b", kText);
  EXPECT_EQ(text->kind, BoxKind::HBox);  // scripts beside the operator
  auto lim = lay("\\lim");
  EXPECT_EQ(lim->children.size(), 3u);  // l, i, m
  auto integral = lay("\\int_0^1", kDisplay);
  const MathBox& sign = integral->children[0];
  EXPECT_FALSE(dim::less(dim::add(sign.height, sign.depth), font_constants().displayOperatorMinHeight));
  EXPECT_EQ(integral->children[1].amount, dim::negate(sign.italic));
}

TEST(NodeLayout, FractionConstantsByStyle) {
  const MathConstants& k = font_constants();
  auto display = lay("\\frac{a}{b}", kDisplay), text = lay("\\frac{a}{b}", kText), cf = lay("\\cfrac{a}{b}", kText);
  const Dimension a_depth = find_glyph(*display, U'\U0001D44E')->depth;
  // The numerator's shift is the larger of the font's preferred value and the least that keeps its
  // lower edge clear of the bar: axis, half the rule, the minimum gap and the numerator's own
  // depth.
  auto shift = [&](const Result<MathBox, MathError>& r) { return r.value().children[0].shift; };
  const Dimension axis = k.axisHeight, half_rule = dim::div(k.fractionRuleThickness, dim::from_integer(2));
  EXPECT_EQ(shift(display), engine::max_dim(k.fractionNumeratorDisplayStyleShiftUp,
                                            dim::add(dim::add(dim::add(axis, half_rule), k.fractionNumDisplayStyleGapMin),
                                                     a_depth)));
  EXPECT_EQ(shift(text), engine::max_dim(k.fractionNumeratorShiftUp,
                                         dim::add(dim::add(dim::add(axis, half_rule), k.fractionNumeratorGapMin),
                                                  a_depth)));
  EXPECT_EQ(engine::debug_print(*cf), engine::debug_print(*lay("\\dfrac{a}{b}", kText)));
}

// A binomial coefficient has no bar; its parts sit at the stack shifts and are
// moved apart evenly when they come closer than the stack gap.
TEST(NodeLayout, BinomialsHaveNoBar) {
  const MathConstants& k = font_constants();
  struct Case {
    const char* source;
    MathStyle style;
    bool moved_apart;
  } cases[] = {
      {"\\binom{n}{k}", kDisplay, false},
      {"\\binom{n}{k}", kText, false},
      {"{n \\choose k}", kText, false},
      {"\\binom{\\frac{a}{b}}{\\frac{c}{d}}", kText, true},
      {"\\binom{y_{j_k}}{\\sqrt{b}}", kDisplay, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto r = lay(c.source, c.style);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->children.size(), 3u);  // ( stack )
    const MathBox& stack = r->children[1];
    ASSERT_EQ(stack.children.size(), 2u);
    for (const MathBox& part : stack.children) EXPECT_NE(part.kind, BoxKind::Rule);
    const MathBox &num = stack.children[0], &den = stack.children[1];
    const bool display = c.style == kDisplay;
    Dimension u = display ? k.stackTopDisplayStyleShiftUp : k.stackTopShiftUp;
    Dimension v = display ? k.stackBottomDisplayStyleShiftDown : k.stackBottomShiftDown;
    const Dimension gap_min = display ? k.stackDisplayStyleGapMin : k.stackGapMin;
    // The gap runs from the upper part's lower edge to the lower part's upper edge. Say u = 0.78,
    // v = 0.69, a depth of 0.4 above and a height of 0.9 below: the gap is 0.38 - 0.21 = 0.17.
    // Against a minimum of 0.3 it lacks 0.13, so each part moves by 0.065.
    const Dimension gap = dim::sub(dim::sub(u, num.depth), dim::sub(den.height, v));
    EXPECT_EQ(dim::less(gap, gap_min), c.moved_apart);
    if (c.moved_apart) {
      const Dimension half = dim::div(dim::sub(gap_min, gap), dim::from_integer(2));
      u = dim::add(u, half), v = dim::add(v, half);
    }
    EXPECT_EQ(t(num.shift), t(u));
    EXPECT_EQ(t(den.shift), t(dim::negate(v)));
    EXPECT_EQ(t(dim::sub(dim::sub(num.shift, num.depth), dim::add(den.shift, den.height))),
              t(engine::max_dim(gap, gap_min)));
  }
  // The font's display stack constants (STIX Two Math: 780, 690 and 300 units).
  EXPECT_EQ(t(k.stackTopDisplayStyleShiftUp), "0.78");
  EXPECT_EQ(t(k.stackBottomDisplayStyleShiftDown), "0.69");
  EXPECT_EQ(t(k.stackDisplayStyleGapMin), "0.3");
}

TEST(Accents, WideAccentKeepsItsRoom) {
  // The accented box ends no earlier than the accent's ink, so what follows does not run into it.
  for (std::string_view src : {"\\widehat{xyz}", "\\widehat{ab}", "\\widetilde{xyz}", "\\hat{A}", "\\widehat{i}"}) {
    auto r = lay(src);
    ASSERT_TRUE(r.ok()) << src;
    // The overlay may lie inside rows, so the walk follows first children until it meets one. The
    // assertion after it catches a walk that ended at a leaf.
    const MathBox* over = &*r;
    while (over->kind != BoxKind::Overlay && !over->children.empty()) over = &over->children[0];
    ASSERT_EQ(over->kind, BoxKind::Overlay) << src;
    for (const MathBox& part : over->children)
      EXPECT_GE(em(over->width), em(part.width)) << src;
  }
}

TEST(Accents, NotSlashCentredOverItsSymbol) {
  for (std::string_view src : {"\\not=", "\\not<", "\\not\\equiv", "\\not\\in"}) {
    auto r = lay(src);
    ASSERT_TRUE(r.ok()) << src;
    const MathBox* slash = find_glyph(*r, 0x0338);
    ASSERT_TRUE(slash) << src;
    // The case does not say which relation it holds, so each of the four characters is tried until
    // one is found.
    const MathBox* base = nullptr;
    for (char32_t ch : {U'=', U'<', U'\u2261', U'\u2208'})
      if (!base) base = find_glyph(*r, ch);
    ASSERT_TRUE(base) << src;
    // Middles of the ink are compared, not of the boxes, since a combining slash need not be
    // centred in its own advance. The tolerance is 0.002 em.
    const double slash_mid = *glyph_x(*r, slash->ch) + glyph_ink_middle(*slash);
    const double base_mid = *glyph_x(*r, base->ch) + glyph_ink_middle(*base);
    EXPECT_NEAR(slash_mid, base_mid, 0.002) << src;
  }
}

// Without extenders the two ends measure 1905 + 642 = 2547 units. Their joint may overlap between
// 100 and 200, so they cover 2.347 to 2.447 em. With r extenders the loosest length is 2447 +
// 551r: r = 1 gives 2.998, just short of 3, so r = 2 is needed and its joints are tightened from
// 3.549 to end at 3. At r = 64 the limit is 37.711.
TEST(VerticalStretch, AssemblyJointsStayWithinTheFontsLimits) {
  // The radical's parts of the stored font: bottom, extender, top, with long connectors on the extender.
  const std::vector<GlyphPart> parts = {{1, 200, 200, 1905, false}, {2, 650, 650, 651, true}, {3, 550, 0, 642, false}};
  struct Case {
    Dimension target;
    int repeats;
    const char* width;
  } cases[] = {
      {dim::from_integer(3), 2, "3.0"},                 // joints loosened to end at the target
      {dim::from_integer(1), 0, "2.347"},               // shorter than the tightest fit
      {dim::from_integer(100), 64, "37.711"},           // 64 repeats at their loosest
      {q(2447, 1000), 0, "2.447"},                      // exactly the loosest fit
  };
  for (const auto& c : cases) {
    engine::AssemblyPlan p = engine::plan_vertical_assembly(parts, 100, q(1, 1000), c.target);
    EXPECT_EQ(p.repeats, c.repeats) << t(c.target);
    EXPECT_EQ(t(p.width), c.width) << t(c.target);
    ASSERT_EQ(p.overlaps.size(), p.parts.size() - 1);
    for (size_t i = 0; i < p.overlaps.size(); ++i) {
      // A joint can be no longer than the shorter of the two connectors that meet. It is also at
      // least 100 units, unless that connector is itself shorter.
      const int most = std::min(p.parts[i].end_connector, p.parts[i + 1].start_connector);
      EXPECT_FALSE(dim::less(p.overlaps[i], q(std::min(100, most), 1000))) << i;
      EXPECT_FALSE(dim::less(q(most, 1000), p.overlaps[i])) << i;
    }
  }
}

TEST(Delimiters, FencesAndRadicalsGrowWithTheirContent) {
  // Every row holds the same letter, so the ink recorded for that letter runs from the first row
  // to the last and measures the height of the content.
  const std::string rows = "a\\\\a\\\\a\\\\a\\\\a\\\\a\\\\a";
  const char32_t a = 0x1D44E;
  struct Case {
    std::string src;
    char32_t fence;
  } cases[] = {
      {"\\begin{vmatrix}" + rows + "\\end{vmatrix}", 0x7C},
      {"\\begin{Vmatrix}" + rows + "\\end{Vmatrix}", 0x2016},
      {"\\begin{pmatrix}" + rows + "\\end{pmatrix}", U'('},
      {"\\left\\|\\begin{matrix}" + rows + "\\end{matrix}\\right\\|", 0x2016},
      {"\\left|\\begin{matrix}" + rows + "\\end{matrix}\\right|", 0x7C},
      {"\\sqrt{\\begin{matrix}" + rows + "\\end{matrix}}", 0x221A},
  };
  for (const Case& c : cases) {
    auto r = lay(c.src);
    ASSERT_TRUE(r.ok()) << c.src << ": " << r.error().to_text();
    const auto ink = ink_by_char(*r);
    ASSERT_TRUE(ink.count(c.fence) && ink.count(a)) << c.src;
    // The fence spans its content (a radical's sign may stop short by its slanted top).
    EXPECT_GE(ink.at(c.fence).height(), 0.95 * ink.at(a).height()) << c.src;
  }
  // A bar's height grows with what it fences.
  auto small = lay("\\left|\\frac{a}{b}\\right|"), big = lay("\\left|\\frac{\\frac{a}{b}}{\\frac{c}{d}}\\right|");
  EXPECT_GT(ink_by_char(*big).at(0x7C).height(), ink_by_char(*small).at(0x7C).height() + 0.5);
  EXPECT_GT(ink_by_char(*lay("\\Bigg|")).at(0x7C).height(), 2 * ink_by_char(*lay("|")).at(0x7C).height());
}

TEST(Delimiters, LabelledArrowsReachPastTheirLabel) {
  for (std::string_view src : {"\\xrightarrow{\\text{a rather long label}}", "\\xleftarrow[\\text{below the arrow}]{f}",
                               "\\xrightarrow{f}"}) {
    auto r = lay(src);
    ASSERT_TRUE(r.ok()) << src;
    const auto ink = ink_by_char(*r);
    const char32_t arrow = src.find("left") != std::string_view::npos ? 0x2190 : 0x2192;
    ASSERT_TRUE(ink.count(arrow)) << src;
    // The limits start beyond any real position so that the first label glyph replaces them.
    // Labels above and below the arrow are merged into one span, and the arrow has to stick out on
    // both sides of it.
    double label_left = 1e9, label_right = -1e9;
    for (const auto& [ch, span] : ink)
      if (ch != arrow) label_left = std::min(label_left, span.left), label_right = std::max(label_right, span.right);
    EXPECT_LT(ink.at(arrow).left, label_left) << src;
    EXPECT_GT(ink.at(arrow).right, label_right) << src;
  }
}

// 1001 em is refused and 999 em accepted, which brackets the limit from both sides. A negative
// space larger than what stands before it leaves a total width of zero, not a negative one.
TEST(Sizes, HugePicturesFailAndNegativeWidthsClamp) {
  for (std::string_view src : {"\\rule{1pt}{1000000000pt}", "\\hspace{1000000000pt}", "x\\rule{1pt}{1001em}"})
    EXPECT_EQ(error_of(src), "malformed: formula larger than 1000 em") << src;
  EXPECT_EQ(error_of("\\rule{1pt}{999em}"), "ok");
  auto negative = lay("x\\hspace{-2em}");
  ASSERT_TRUE(negative.ok());
  EXPECT_TRUE(negative->width.is_zero());
}

// A word space in a text run is 4 mu of the run's style, here script. An empty run succeeds with a
// box of no width, while one missing glyph fails the whole run even though the letter before it
// exists.
TEST(TextRuns, SpacesAndGlyphs) {
  Context c;
  auto r = engine::layout_text_run(c.ctx, "a b", kScript);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->cls, kOrd);
  ASSERT_EQ(r->box->children.size(), 3u);
  EXPECT_EQ(r->box->children[1].amount, dim::mul(dim::mu_to_em(font_constants(), kScript), dim::from_integer(4)));
  auto empty = engine::layout_text_run(c.ctx, "", kText);
  EXPECT_TRUE(empty->box->children.empty() && empty->box->width.is_zero());
  auto missing = engine::layout_text_run(c.ctx, "a\u4E00", kText);
  EXPECT_EQ(missing.error().to_text(), "missing glyph for \u4E00");
}

}  // namespace
}  // namespace kova::mathwright
