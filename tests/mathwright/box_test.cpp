/*
 * Checks how boxes are measured when packed into rows and columns, how a box stores its lengths,
 * and how equations receive their numbers. Expected sizes are exact fractions built with q, so
 * they are compared without a tolerance. The packing tests move vectors of childless boxes into
 * hpack or vpack and read the measures of the result. The numbering tests parse a formula, walk
 * its tree with a shared EquationNumbers state, and then read back the numbers, labels and counter
 * left there.
 */
#include <gtest/gtest.h>

#include "mathwright/layout/box.h"
#include "mathwright/layout/numbering.h"
#include "mathwright/parser/parse.h"
#include "layout_support.h"

namespace kova::mathwright {
namespace {

using test::q;

// The measures are stored as given, negative and undefined ones included, so a test can feed
// packing any combination.
MathBox leaf(Dimension w, Dimension h, Dimension d) {
  MathBox b;
  b.kind = BoxKind::Rule;
  b.width = w, b.height = h, b.depth = d;
  return b;
}


TEST(Boxes, Packing) {
  // An empty row is still an HBox of width zero, whereas an empty column becomes an Empty box.
  MathBox e = engine::hpack({});
  EXPECT_EQ(e.kind, BoxKind::HBox);
  EXPECT_EQ(e.width, q(0));
  EXPECT_EQ(engine::vpack({}).kind, BoxKind::Empty);
  // Height and depth are maxima that start from zero, so children with only negative values cannot
  // pull them below it. Widths simply add: 1 + 1 = 2.
  std::vector<MathBox> neg;
  neg.push_back(leaf(q(1), q(-1), q(-2)));
  neg.push_back(leaf(q(1), q(-3), q(-1)));
  MathBox h = engine::hpack(std::move(neg));
  EXPECT_EQ(h.height, q(0));
  EXPECT_EQ(h.depth, q(0));
  EXPECT_EQ(h.width, q(2));
  // An undefined width spoils the sum, but an undefined height is passed over by the maximum,
  // which leaves the other child's 1.
  std::vector<MathBox> undefined_width;
  undefined_width.push_back(leaf(dim::undefined(), q(1), q(1, 2)));
  undefined_width.push_back(leaf(q(1), dim::undefined(), q(1, 3)));
  MathBox u = engine::hpack(std::move(undefined_width));
  EXPECT_TRUE(u.width.undefined);
  EXPECT_EQ(u.height, q(1));
  EXPECT_EQ(u.depth, q(1, 2));
  std::vector<MathBox> one;
  one.push_back(leaf(q(-2), q(3), q(1)));
  MathBox v1 = engine::vpack(std::move(one));
  EXPECT_EQ(v1.width, q(0));
  EXPECT_EQ(v1.height, q(3));
  // A column takes its height from the first child; all the rest goes into depth: 1/2 + (2 + 1) +
  // (1/3 + 0) = 23/6. The width is the largest child width, 3.
  std::vector<MathBox> abc;
  abc.push_back(leaf(q(1), q(1), q(1, 2)));
  abc.push_back(leaf(q(3), q(2), q(1)));
  abc.push_back(leaf(q(2), q(1, 3), q(0)));
  MathBox v = engine::vpack(std::move(abc));
  EXPECT_EQ(v.height, q(1));
  EXPECT_EQ(v.depth, q(23, 6));
  EXPECT_EQ(v.width, q(3));
}

// With 100,000 nested levels, a clone or destructor that called itself once per level could run
// out of stack. The outline must be shared between the trees, not duplicated.
TEST(Boxes, DeepCopyAndReleaseShareGlyphHandles) {
  MathBox g;
  g.kind = BoxKind::Glyph;
  g.outline = std::make_shared<const std::string>("M0 0L1 1");
  MathBox tree = std::move(g);
  for (int i = 0; i < 100000; ++i) {
    MathBox wrap;
    // Alternates between the two ways a box owns others, the children vector and the single child
    // pointer, so that both are cloned and released at depth.
    wrap.kind = i % 2 ? BoxKind::HBox : BoxKind::Colored;
    if (wrap.kind == BoxKind::HBox) {
      wrap.children.push_back(std::move(tree));
    } else {
      wrap.child = std::make_unique<MathBox>(std::move(tree));
    }
    tree = std::move(wrap);
  }
  MathBox copy = engine::clone_box_tree(tree);
  const MathBox* a = &tree;
  const MathBox* b = &copy;
  while (a->kind != BoxKind::Glyph) {
    ASSERT_EQ(a->kind, b->kind);
    a = a->kind == BoxKind::HBox ? &a->children[0] : a->child.get();
    b = b->kind == BoxKind::HBox ? &b->children[0] : b->child.get();
  }
  EXPECT_EQ(a->outline, b->outline);
  EXPECT_EQ(a->outline.use_count(), 2);
  // The handle is a third owner; dropping the copy must release exactly one, leaving the original
  // tree and the handle.
  std::shared_ptr<const std::string> handle = a->outline;
  copy = MathBox{};
  EXPECT_EQ(*handle, "M0 0L1 1");
  EXPECT_EQ(handle.use_count(), 2);
}

// A long row holds six figures' worth of boxes; each byte here is about 0.2 MB
// of peak memory for 64 KiB of "x+".
static_assert(sizeof(MathBox) <= 112, "the box record grew");

// Stores each value in a box and takes it through a copy, a move and overwriting. The list
// includes undefined, so == has to treat two undefined lengths as equal, although dim::compare
// calls them unordered.
TEST(Boxes, LengthsKeepExactValuesInBothForms) {
  const i128 big = i128{1} << 100;
  const std::vector<Dimension> values = {
      q(0), q(1, 2), q(-3, 4), q((1 << 24) - 1), q(-(1 << 24)),  // inline
      q(1, 1 << 21), q(-5, (1 << 21) - 1),                       // the largest inline denominators
      q(1 << 24), q(-(1 << 24) - 1),                             // numerator past 25 bits
      q(INT32_MAX), q(INT32_MIN), q(int64_t{INT32_MAX} + 1),
      q(1, (1 << 21) + 1), q(-7, int64_t{1} << 40),              // denominator past 2^21
      dim::reduce(big + 1, 3), dim::reduce(-big, big - 1), dim::undefined(),
  };
  for (const Dimension& d : values) {
    SCOPED_TRACE(dim::to_decimal_text(d));
    MathBox b;
    b.width = d;
    EXPECT_EQ(Dimension(b.width), d);
    EXPECT_EQ(b.width.is_zero(), d.is_zero());
    EXPECT_EQ(b.width.undefined, d.undefined);
    MathBox copy = b.shallow_copy();
    EXPECT_EQ(copy.width, d);
    MathBox moved = std::move(copy);
    EXPECT_EQ(moved.width, d);
    // Overwriting a held value with another in either form.
    moved.width = dim::reduce(big, 7);
    EXPECT_EQ(moved.width, dim::reduce(big, 7));
    moved.width = q(5, 6);
    EXPECT_EQ(moved.width, q(5, 6));
    // At this point the target holds the short value 5/6, so this assignment goes from the inline
    // form to whichever form d needs.
    moved.width = b.width;
    EXPECT_EQ(moved.width, d);
  }
}

// The two large widths and 1/3 add up to 12884901883/3, beyond the inline numerator range. The
// long denominator of the last depth has to survive both packing and cloning.
TEST(Boxes, PackingSumsPastTheInlineRange) {
  std::vector<MathBox> row;
  row.push_back(leaf(q(INT32_MAX), q(1), q(0)));
  row.push_back(leaf(q(INT32_MAX), q(2), q(0)));
  row.push_back(leaf(q(1, 3), q(0), q(1, (int64_t{1} << 31) + 3)));
  MathBox h = engine::hpack(std::move(row));
  EXPECT_EQ(h.width, dim::add(q(int64_t{2} * INT32_MAX), q(1, 3)));
  EXPECT_EQ(h.depth, q(1, (int64_t{1} << 31) + 3));
  MathBox copy = engine::clone_box_tree(h);
  EXPECT_EQ(copy.width, h.width);
  EXPECT_EQ(copy.children[2].depth, q(1, (int64_t{1} << 31) + 3));
}

// A gap is the wanted baseline distance less the upper row's depth and the lower row's height: 6/5
// - 1/4 - 7/10 = 1/4. One row has no gaps.
TEST(Boxes, RowGaps) {
  auto rows = [](std::vector<std::pair<Dimension, Dimension>> hd) {
    std::vector<MathBox> r;
    for (auto [h, d] : hd) r.push_back(leaf(q(1), h, d));
    return r;
  };
  EXPECT_TRUE(engine::array_row_gaps(rows({{q(1), q(1)}}), q(1), q(0), q(1)).empty());
  auto two = rows({{q(7, 10), q(1, 4)}, {q(7, 10), q(1, 4)}});
  EXPECT_EQ(engine::array_row_gaps(two, q(6, 5), q(0), q(9)), std::vector<Dimension>{q(1, 4)});
  EXPECT_EQ(engine::substack_row_gaps(two, q(6, 5), q(0)), std::vector<Dimension>{q(1, 4)});
  // Here the difference is 1 - 2 - 2 = -3, so the fallback spacing is used: 1/10 for the array and
  // 1/5 for the substack.
  auto tall = rows({{q(2), q(2)}, {q(2), q(2)}});
  EXPECT_EQ(engine::array_row_gaps(tall, q(1), q(0), q(1, 10)), std::vector<Dimension>{q(1, 10)});
  EXPECT_EQ(engine::substack_row_gaps(tall, q(1), q(1, 5)), std::vector<Dimension>{q(1, 5)});
  // The undefined height spoils only the gap above its row. The next gap uses that row's depth: 1
  // - 1 - 1 = -1 is below the limit 5, which gives 9.
  auto undefined = rows({{q(1), q(1)}, {dim::undefined(), q(1)}, {q(1), q(1)}});
  auto gaps = engine::array_row_gaps(undefined, q(1), q(5), q(9));
  ASSERT_EQ(gaps.size(), 2u);
  EXPECT_TRUE(gaps[0].undefined);
  EXPECT_EQ(gaps[1], q(9));
  EXPECT_TRUE(engine::substack_row_gaps(undefined, q(1), q(5))[0].undefined);
}

struct Numbered {
  std::vector<std::string> numbers;
  EquationNumbers state;
};

// Numbers one formula from a fresh state and writes "-" for a row that has none, so that expected
// lists stay plain strings.
Numbered number(std::string_view src, uint8_t counter_style = 0, uint64_t counter = 1) {
  Numbered n;
  n.state.counter = counter;
  n.state.counter_style = counter_style;
  auto tree = parse_formula(src);
  EXPECT_TRUE(tree.ok()) << src;
  engine_walk::number_equations(n.state, *tree);
  for (auto& x : n.state.numbers) n.numbers.push_back(x.value_or("-"));
  return n;
}

TEST(EquationNumbering, Environments) {
  // The \nonumber row does not use up a number: a takes 1, c takes 2, and the counter is left at
  // 3.
  auto a = number("\\begin{align}a\\\\b\\nonumber\\\\c\\end{align}");
  EXPECT_EQ(a.numbers, (std::vector<std::string>{"(1)", "-", "(2)"}));
  EXPECT_EQ(a.state.counter, 3u);
  auto e = number("\\begin{equation}x\\label{e}\\end{equation}");
  EXPECT_EQ(e.numbers, std::vector<std::string>{"(1)"});
  EXPECT_EQ(e.state.labels.at("e"), "(1)");
  // An explicit tag becomes the label's text and leaves the counter alone. The starred form below
  // also drops the parentheses.
  auto tagged = number("\\begin{equation}x\\tag{A}\\label{x}\\end{equation}");
  EXPECT_EQ(tagged.numbers, std::vector<std::string>{"(A)"});
  EXPECT_EQ(tagged.state.labels.at("x"), "(A)");
  EXPECT_EQ(tagged.state.counter, 1u);
  EXPECT_EQ(number("\\begin{equation}x\\tag*{A}\\end{equation}").numbers, std::vector<std::string>{"A"});
  // A multline has one number for all its lines, and \nonumber overrides both the tag and the
  // label.
  auto m = number("\\begin{multline}a\\tag{1}\\label{q}\\\\b\\nonumber\\end{multline}");
  EXPECT_EQ(m.numbers, std::vector<std::string>{"-"});
  EXPECT_TRUE(m.state.labels.empty());
  EXPECT_EQ(number("\\begin{equation}x\\tag{\\text{B}}\\end{equation}").numbers, std::vector<std::string>{"(B)"});
  EXPECT_EQ(number("\\begin{equation}x\\tag{1a}\\end{equation}").numbers, std::vector<std::string>{"(1a)"});
  EXPECT_EQ(number("\\begin{equation}x\\tag{\\alpha}\\end{equation}").numbers, std::vector<std::string>{"(alpha)"});
  // A tag that cannot be reduced to plain text falls back to the printed form of its tree.
  EXPECT_EQ(number("\\begin{equation}x\\tag{\\frac{1}{2}}\\end{equation}").numbers,
            std::vector<std::string>{"((frac (atom Ord \"1\") (atom Ord \"2\")))"});
  // Style 1 is lower-case Roman and style 2 is letters, where 28 = 26 + 2 gives "ab". Zero has no
  // letter form and is written as a digit.
  EXPECT_EQ(number("\\begin{equation}x\\end{equation}", 1, 1994).numbers, std::vector<std::string>{"(mcmxciv)"});
  EXPECT_EQ(number("\\begin{equation}x\\end{equation}", 2, 28).numbers, std::vector<std::string>{"(ab)"});
  EXPECT_EQ(number("\\begin{equation}x\\end{equation}", 1, 4000).numbers, std::vector<std::string>{"(mmmm)"});
  EXPECT_EQ(number("\\begin{equation}x\\end{equation}", 2, 0).numbers, std::vector<std::string>{"(0)"});
  EXPECT_TRUE(number("\\begin{aligned}a\\end{aligned}\\begin{split}b\\end{split}\\tag{3}").numbers.empty());
  EXPECT_EQ(number("\\begin{gather}a\\end{gather}\\begin{align}b\\end{align}").numbers,
            (std::vector<std::string>{"(1)", "(2)"}));
  // An environment inside a cell is numbered before the one around it.
  EXPECT_EQ(number("\\begin{align}\\begin{gather}x\\end{gather}\\end{align}").numbers,
            (std::vector<std::string>{"(1)", "(2)"}));
  EquationNumbers brackets;
  brackets.bracket_style = 1;
  RowNumbering def;
  EXPECT_EQ(engine_walk::tag_text(def, brackets), "[1]");
  brackets.bracket_style = 7;
  // An unknown bracket style leaves the number bare. It is 2 because the call before it used 1.
  EXPECT_EQ(engine_walk::tag_text(def, brackets), "2");
  // At its maximum the counter stays put; wrapping round would start handing out numbers from
  // zero.
  brackets.counter = UINT64_MAX;
  engine_walk::tag_text(def, brackets);
  EXPECT_EQ(brackets.counter, UINT64_MAX);
}

}  // namespace
}  // namespace kova::mathwright
