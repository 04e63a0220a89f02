#include "layout_support.h"

namespace kova::mathwright {
namespace {

using namespace test;

TEST(LayoutWalk, EmSizeMustBePositive) {
  const MathNode empty = row({});
  for (Dimension em : {dim::from_integer(0), dim::from_integer(-12), dim::undefined()}) {
    auto r = layout_formula(empty, face(), kDisplay, LayoutOptions{em}, nullptr);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_text(), "invalid option: em_size_pt must be positive");
  }
}

// An atom wrapped in `levels` colour nodes: the atom lies `levels` below the root.
MathNode wrapped(int levels) {
  MathNode n = atom('x');
  for (int i = 0; i < levels; ++i) n = node::Color{Rgb{}, MathNode::boxed(std::move(n))};
  return n;
}

TEST(LayoutWalk, NestingLimit) {
  EXPECT_TRUE(layout_formula(wrapped(31), face(), kText, {}, nullptr).ok());
  auto deep = layout_formula(wrapped(32), face(), kText, {}, nullptr);
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().to_text(), "unsupported: tree nests deeper than 32 levels");
}

// Styles of a node's child tasks, space separated; "c" marks a copied result.
std::string child_styles(const MathNode& n, MathStyle s) {
  Context c;
  std::vector<WalkTask> tasks;
  engine_walk::child_tasks(c.ctx, n, s, tasks);
  std::string out;
  for (const WalkTask& t : tasks) {
    if (!out.empty()) out += ' ';
    out += t.source == WalkTask::Source::CopyOfResult ? std::string("c") + std::to_string(t.index)
                                                     : std::to_string(t.style);
  }
  return out;
}

TEST(LayoutWalk, ChildOrderAndStyles) {
  struct Case {
    const char* source;
    MathStyle style;
    const char* styles;
  } cases[] = {
      {"x^2", kDisplay, "0 5"},
      {"x_2", kDisplay, "0 4"},
      {"x_a^b", kScriptCramped, "5 7 7"},
      {"\\sum_a^b", kDisplay, "4 4"},
      {"\\sum_a^b", kText, "5 4"},
      {"\\prod_a^b", kDisplayCramped, "5 5"},
      {"\\int_a^b", kDisplay, "5 4"},
      {"\\lim_{a}", kText, "4"},
      {"\\frac{a}{b}", kDisplayCramped, "2 3"},
      {"\\frac{a}{b}", kScript, "6 7"},
      {"\\tfrac{a}{b}", kDisplay, "4 5"},
      {"\\dfrac{a}{b}", kScript, "2 3"},
      {"\\sqrt[3]{x}", kText, "3 6"},
      {"\\hat{x}", kText, "3"},
      {"\\overline{x}", kText, "2"},
      {"\\cancelto{0}{x}", kText, "2 4"},
      {"\\overset{a}{b}", kText, "2 4 c1"},
      {"\\substack{a\\\\b}", kDisplay, "4 4"},
      {"\\colorbox{red}{x}", kScript, "4"},
      {"\\text{a $x$ {b $y$}}", kScript, "4 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(child_styles(tree(c.source), c.style), c.styles) << c.source;
}

TEST(LayoutWalk, OverUnderPartsAreCopiesOfOneLayout) {
  MathNode n = node::OverUnder{MathNode::boxed(atom('b')), MathNode::boxed(atom('o')), MathNode::boxed(atom('u'))};
  EXPECT_EQ(child_styles(n, kText), "2 4 4 c2 c2");
}

TEST(LayoutWalk, SuperscriptOfSuperscriptStyles) {
  // x^{a^b} in text style: a^b in script cramped, b in scriptscript cramped.
  MathNode x = tree("x^{a^b}");
  const MathNode& inner = *x.as<node::Sup>().sup;
  EXPECT_EQ(child_styles(x, kText), "2 5");
  EXPECT_EQ(child_styles(inner, kScriptCramped), "5 7");
  EXPECT_EQ(child_styles(tree("x_{a_b}"), kText), "2 4");
  EXPECT_EQ(child_styles(*tree("x_{a_b}").as<node::Sub>().sub, kScript), "4 6");

  // The glyphs come out at those sizes, the inner script raised by the cramped rule.
  auto r = lay("x^{a^b}", kText);
  ASSERT_TRUE(r.ok());
  const MathBox* a = find_glyph(*r, U'\U0001D44E');
  const MathBox* b = find_glyph(*r, U'\U0001D44F');
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->scale, q(font_constants().scriptPercentScaleDown, 100));
  EXPECT_EQ(b->scale, q(font_constants().scriptScriptPercentScaleDown, 100));
  // a^b is cramped: b is raised by the cramped shift at a's size.
  const MathConstants& c = font_constants();
  const Dimension k5 = dim::style_scale(c, kScriptCramped);
  EXPECT_EQ(b->shift, engine::max_dim(dim::mul(c.superscriptShiftUpCramped, k5),
                                      dim::add(dim::mul(c.superscriptBottomMin, k5), b->depth)));
  EXPECT_NE(b->shift, dim::mul(c.superscriptShiftUp, k5));
}

// Counts the characters it is asked for and draws each as a square.
struct CountingFallback : GlyphFallback {
  int calls = 0;
  Result<std::optional<FallbackGlyph>, MathError> fallback_glyph(char32_t, uint8_t) override {
    ++calls;
    FallbackGlyph g;
    g.outline_path = std::make_shared<const std::string>("M0 0H1000V1000H0Z");
    g.advance = dim::from_integer(1);
    g.height = dim::normalise(4, 5);
    g.units_per_em = 1000;
    return std::optional<FallbackGlyph>(std::move(g));
  }
};

std::string nest(const char* open, const char* inner, const char* close, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += open;
  s += inner;
  for (int i = 0; i < times; ++i) s += close;
  return s;
}

TEST(LayoutWalk, NestedOverUnderPartsAreLaidOutOnce) {
  // Without sharing, the innermost part would be laid out 2^d times.
  for (int depth : {1, 10, 30}) {
    auto fallback = std::make_shared<CountingFallback>();
    auto r = lay(nest("\\overset{", "\u4E00", "}{a}", depth), kDisplay, fallback);
    ASSERT_TRUE(r.ok()) << depth << ": " << r.error().to_text();
    EXPECT_EQ(fallback->calls, 1) << depth;
  }
}

TEST(LayoutWalk, NestedAlignedCellsAreLaidOutOnce) {
  for (int depth : {1, 5, 15}) {
    auto fallback = std::make_shared<CountingFallback>();
    auto r = lay(nest("\\begin{aligned} a &= ", "\u4E00", " \\end{aligned}", depth), kDisplay, fallback);
    ASSERT_TRUE(r.ok()) << depth << ": " << r.error().to_text();
    EXPECT_EQ(fallback->calls, 1) << depth;
  }
}

TEST(LayoutWalk, AlignedRightCellIsSpacedAsAfterAnAtom) {
  // "= b" gets the thick space an ordinary atom would put before the relation;
  // "b" after an ordinary atom gets nothing.
  auto lead = [](const char* source) -> std::string {
    auto r = lay(source);
    if (!r.ok()) return r.error().to_text();
    const MathBox& stack = r->children[0];     // hbox [vbox] of wrap_matrix_delimiters
    const MathBox& line = stack.children[0];   // first row: strut, left cell, right cell
    const MathBox& right = line.children[2];   // the only cell of its column: not padded
    if (right.kind == BoxKind::HBox && !right.children.empty() && right.children[0].kind == BoxKind::Kern)
      return t(right.children[0].amount);
    return "none";
  };
  EXPECT_EQ(lead("\\begin{aligned} a &= b \\end{aligned}"), t(q(5, 18)));
  EXPECT_EQ(lead("\\begin{aligned} a & 2 \\end{aligned}"), "none");
}

TEST(LayoutWalk, FormulaTooComplex) {
  // Every node layout counts, the row's own included; the cap is a smaller
  // stand-in for the 1,000,000 of a formula.
  auto run = [](int atoms) {
    NodeList items;
    for (int i = 0; i < atoms; ++i) items.push_back(atom('x'));
    MathNode n = row(std::move(items));
    auto r = engine_walk::walk(n, face(), kText, {}, kMaxLayoutDepth, {}, nullptr, 10);
    return r.ok() ? std::string("ok") : r.error().to_text();
  };
  EXPECT_EQ(run(9), "ok");
  EXPECT_EQ(run(10), "unsupported: formula too complex");
  EXPECT_EQ(kMaxNodeLayouts, 1'000'000u);
}

TEST(LayoutWalk, EnvironmentChildren) {
  Context c;
  std::vector<WalkTask> tasks;
  // An equation of rows (a, b) and (c) becomes one row: a, quad, b, c.
  MathNode eq = tree("\\begin{equation} a & b \\\\ c \\end{equation}");
  engine_walk::child_tasks(c.ctx, eq, kText, tasks);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].source, WalkTask::Source::Arena);
  EXPECT_EQ(tasks[0].style, kDisplay);
  EXPECT_EQ(engine_walk::arena_node(c.ctx, tasks[0].index)->debug_print(),
            "(row (atom Ord \"a\") (space quad) (atom Ord \"b\") (atom Ord \"c\"))");

  // A pmatrix with a rule row lays out no cell; its own layout reports the row.
  tasks.clear();
  engine_walk::child_tasks(c.ctx, tree("\\begin{pmatrix} a \\\\ \\hline b \\end{pmatrix}"), kText, tasks);
  EXPECT_TRUE(tasks.empty());
  EXPECT_EQ(error_of("\\begin{pmatrix} a \\\\ \\hline b \\end{pmatrix}"), "unsupported: hline in this environment");

  // One node of a list is handed on itself; none makes an empty row.
  tasks.clear();
  NodeList one;
  one.push_back(atom('a'));
  engine_walk::push_list_tasks(c.ctx, one, tasks);
  engine_walk::push_list_tasks(c.ctx, {}, tasks);
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0].node, &one[0]);
  EXPECT_EQ(engine_walk::arena_node(c.ctx, tasks[1].index)->debug_print(), "(row)");
}

TEST(LayoutWalk, AlignNumbersRowsInOrder) {
  auto r = lay("\\begin{align} a \\nonumber \\\\ b \\\\ c \\nonumber \\end{align}");
  ASSERT_TRUE(r.ok()) << r.error().to_text();
  ASSERT_EQ(r->kind, BoxKind::VBox);
  ASSERT_EQ(r->children.size(), 5u);  // row, spacer, row, spacer, row
  auto numbered = [](const MathBox& row) {
    return row.children.size() == 3 && row.children[1].kind == BoxKind::Kern;
  };
  EXPECT_FALSE(numbered(r->children[0]));
  EXPECT_TRUE(numbered(r->children[2]));
  EXPECT_FALSE(numbered(r->children[4]));
  // The number is "(1)": the first automatic number of this formula.
  const MathBox& number = r->children[2].children[2];
  ASSERT_EQ(number.children.size(), 3u);
  EXPECT_EQ(number.children[1].ch, U'1');
}

TEST(LayoutWalk, LabelsStayInTheirFormula) {
  EXPECT_EQ(error_of("\\begin{equation} x \\label{e} \\end{equation} \\ref{e}"), "ok");
  EXPECT_EQ(error_of("\\ref{e}"), "unsupported: undefined label e");
  auto a = lay("\\frac{a}{b} + \\sqrt{x}"), b = lay("\\frac{a}{b} + \\sqrt{x}");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(engine::debug_print(*a), engine::debug_print(*b));
}

TEST(LayoutWalk, TakeChild) {
  Context c;
  c.ctx.slots.push_back(LayoutResult{sized("1", "0", "0"), 3});
  auto first = engine_walk::take_child(c.ctx);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->cls, 3);
  EXPECT_EQ(c.ctx.slots[0].cls, kNoClass);
  EXPECT_EQ(c.ctx.slots[0].box->kind, BoxKind::Empty);
  auto missing = engine_walk::take_child(c.ctx);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().to_text(), "unsupported: internal: layout child missing");
  EXPECT_EQ(c.ctx.cursor, 1u);
}

}  // namespace
}  // namespace kova::mathwright
