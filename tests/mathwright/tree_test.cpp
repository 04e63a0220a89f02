/*
 * Checks the formula tree as a data structure: deep copying, release, printing and the small
 * queries on it. Printed form stands in for equality, so a copy counts as equal when it prints the
 * same, and the tests of exact output pin down what that comparison can see. Trees are either
 * built by hand, to reach shapes and depths directly, or parsed from source to cover many node
 * kinds.
 */
#include <gtest/gtest.h>

#include "mathwright/parser/parse.h"
#include "support.h"

namespace kova::mathwright {
namespace {

// Built from the inside out in a loop, so that construction itself does not recurse; each pass
// moves the tree so far into the base of a new superscript.
MathNode deep_sup(int depth) {
  MathNode n = atom('x');
  for (int i = 0; i < depth; ++i) n = node::Sup{MathNode::boxed(std::move(n)), MathNode::boxed(atom('2'))};
  return n;
}

// Nests through list elements instead of boxed children, so the other way of owning a child is
// also tested at depth.
MathNode deep_row(int depth) {
  MathNode n = atom('y');
  for (int i = 0; i < depth; ++i) {
    NodeList l;
    l.push_back(std::move(n));
    l.push_back(atom('+', AtomClass::Bin));
    n = row(std::move(l));
  }
  return n;
}

TEST(Tree, DeepTreesCopyPrintAndRelease) {
  // At 100000 levels, one stack frame per level could exhaust the stack in printing, copying or
  // destruction. The nodes are on the heap so that the original can be deleted before its copy is
  // read.
  for (MathNode* n : {new MathNode(deep_sup(100000)), new MathNode(deep_row(100000))}) {
    std::string printed = n->debug_print();
    MathNode copy = n->clone_tree();
    delete n;  // the copy must not share anything with it
    EXPECT_EQ(copy.debug_print(), printed);
  }
}

TEST(Tree, CopyEqualsOriginalForEveryKind) {
  const char* sources[] = {
      "\\frac{a}{b}\\sqrt[3]{x}\\sqrt y x_i^2 \\left(a\\right] \\bigl( \\sum_1^2 \\int \\prod^n \\lim_{x\\to 0}",
      "\\begin{align}a&=b\\tag*{A}\\label{x}\\\\ \\hline \\intertext{and} c\\nonumber\\end{align}",
      "\\substack{a\\\\b}\\ref{q}\\overbrace{a}^{n}\\hat x\\cancelto{0}{x}\\text{a $b$ \\textbf{c}}\\hspace{1pt}",
      "\\operatorname{f}\\bigoplus\\alpha\\color{red}{x}\\textcolor{blue}{y}\\colorbox{red}{z}"
      "\\fcolorbox{red}{blue}{w}\\strut\\vphantom{x}\\begin{array}{l|c}a&b\\end{array}"};
  for (auto* s : sources) {
    // Parsing must succeed first, since a failed result has no tree to copy.
    auto r = parse_formula(s);
    ASSERT_TRUE(r.ok()) << s << ": " << r.error().display();
    EXPECT_EQ(r->clone_tree().debug_print(), r->debug_print());
  }
}

TEST(Tree, PrintedForms) {
  EXPECT_EQ(row({}).debug_print(), "(row)");
  EXPECT_EQ(MathNode(node::Substack{}).debug_print(), "(substack)");
  node::Matrix pm{{}, {}, EnvKind::pmatrix};
  pm.rows.resize(2);
  // Rule rows print as "(hline)"; the empty column list leaves nothing between the environment
  // name and the rows.
  pm.rows[0].kind = pm.rows[1].kind = MatrixRow::Kind::Hline;
  EXPECT_EQ(MathNode(std::move(pm)).debug_print(), "(matrix pmatrix (hline) (hline))");
  node::Matrix arr{{ColumnAlign::left, ColumnAlign::centre, ColumnAlign::rule, ColumnAlign::right}, {}, EnvKind::array};
  arr.rows.resize(1);
  EXPECT_EQ(MathNode(std::move(arr)).debug_print(), "(matrix array lc|r ())");
  EXPECT_EQ(MathNode(node::Sum{}).debug_print(), "(sum _ _)");
  EXPECT_EQ(MathNode(node::Lim{}).debug_print(), "(lim _)");
  // Characters are printed in double quotes, except that a double quote itself switches to single
  // quotes instead of being escaped. Text runs, below, always use double quotes and escape.
  EXPECT_EQ(atom('"').debug_print(), "(atom Ord '\"')");
  EXPECT_EQ(atom('\'').debug_print(), "(atom Ord \"'\")");
  MathNode t = node::Text{TextRun::from_text("a\"b\\c"), FontStyle::rm};
  EXPECT_EQ(t.debug_print(), "(text rm \"a\\\"b\\\\c\")");
  // Fractions print over 18, so 1/9 becomes 2/18 and 1/6 becomes 3/18 rather than being reduced.
  // Whole numbers can print either way: 65 gets a decimal point, -64 does not.
  auto space = [](Dimension d) { return MathNode(node::Space{SpaceKind::hspace, d}).debug_print(); };
  EXPECT_EQ(space(dim::normalise(1, 9)), "(space hspace 2/18)");
  EXPECT_EQ(space(dim::normalise(1, 6)), "(space hspace 3/18)");
  EXPECT_EQ(space(dim::from_integer(65)), "(space hspace 65.0)");
  EXPECT_EQ(space(dim::from_integer(-64)), "(space hspace -64)");
  EXPECT_EQ(space(dim::undefined()), "(space hspace NaN)");
  // The node takes both delimiters first and then the body, but prints left, body, right; the last
  // "(" in the expected text is the right delimiter. The named brace prints with a backslash here
  // and without one in a Big node.
  MathNode d = node::Delim{Delimiter::named("{"), Delimiter::character('('), MathNode::boxed(atom('x'))};
  EXPECT_EQ(d.debug_print(), "(delim \\{ (atom Ord \"x\") ()");
  MathNode b = node::Big{Delimiter::named("{"), BigSize::Big, AtomClass::Open};
  EXPECT_EQ(b.debug_print(), "(big Big Open {)");
  MathNode b2 = node::Big{Delimiter::character('('), BigSize::big, AtomClass::Open};
  EXPECT_EQ(b2.debug_print(), "(big big Open \"(\")");
  EXPECT_EQ(test::parsed("\\sqrt[n]{x}"), "(sqrtn (atom Ord \"n\") (atom Ord \"x\"))");
}

TEST(Tree, TextRunBuilders) {
  TextRun r = TextRun::from_text("a  b");
  // The two spaces collapse into one Space piece. The size is asserted because the lines below
  // index the pieces.
  ASSERT_EQ(r.pieces.size(), 3u);
  EXPECT_EQ(r.pieces[0].text, "a");
  EXPECT_EQ(r.pieces[1].kind, TextPiece::Kind::Space);
  EXPECT_EQ(r.pieces[2].text, "b");
  // Empty text adds no piece, and text pushed after text is merged into it, so "b" and "c" become
  // "bc" and the count stays at 3.
  r.push_piece(TextPiece::make_text(""));
  EXPECT_EQ(r.pieces.size(), 3u);
  r.push_piece(TextPiece::make_text("c"));
  EXPECT_EQ(r.pieces[2].text, "bc");
  TextRun outer;
  outer.push_piece(TextPiece::make_nested(TextRun::from_text("in"), FontStyle::bf));
  outer.push_piece(TextPiece::make_math(atom('x')));
  outer.push_piece(TextPiece::make_symbol("ldots"));
  // Nested runs are flattened and the symbol becomes its character, while the math piece
  // contributes nothing.
  EXPECT_EQ(parse::plain_text(outer), "in\u2026");
}

TEST(Tree, BigSize) {
  // The case of the first letter and the number of g's choose the size; a final "l" or "m" does
  // not affect it. Other suffixes, or capitals throughout, give no size.
  EXPECT_EQ(parse::big_size("Bigm"), BigSize::Big);
  EXPECT_EQ(parse::big_size("biggl"), BigSize::bigg);
  EXPECT_EQ(parse::big_size("Bigg"), BigSize::Bigg);
  EXPECT_FALSE(parse::big_size("bigx"));
  EXPECT_FALSE(parse::big_size("BIG"));
}

TEST(Tree, IsBlank) {
  EXPECT_TRUE(row({}).is_blank());
  NodeList l;
  // Labels and spaces do not count as content, so a row holding only these is blank; a single
  // atom, or a strut, is enough to make it non-blank.
  l.push_back(node::Label{"a"});
  l.push_back(node::Space{SpaceKind::quad, {}});
  EXPECT_TRUE(row(std::move(l)).is_blank());
  NodeList one;
  one.push_back(atom('a'));
  EXPECT_FALSE(row(std::move(one)).is_blank());
  EXPECT_FALSE(MathNode(node::Strut{}).is_blank());
}

}  // namespace
}  // namespace kova::mathwright
