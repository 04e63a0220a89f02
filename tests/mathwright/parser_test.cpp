/*
 * Checks the formula parser by comparing its result with text: a source string goes in, and either
 * the printed tree or an "error: " line comes out of parsed(). Most tests are tables run through
 * check(), with ParseLimits passed along when a test changes the nesting limit or turns on
 * optional syntax. Others call a single stage directly, such as the parenthesis lookahead, the
 * text-mode reader or the dimension reader, on a state or budget they set up themselves. A few use
 * very deep or very long input, where the outcome matters less than getting through it.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "mathwright/parser/parse.h"
#include "support.h"

namespace kova::mathwright {
namespace {

using test::parsed;

// Both members are borrowed pointers, so the strings have to outlive the check() call that reads
// them.
struct Case {
  const char* src;
  const char* expected;
};

// All cases of one call share the same limits, and a failure prints its source. A mismatch does
// not stop the remaining cases.
void check(std::initializer_list<Case> cases, ParseLimits limits = {}) {
  for (auto& c : cases) EXPECT_EQ(parsed(c.src, limits), c.expected) << c.src;
}

// This is the bare tree of x. Many sources are expected to shrink to it, since delimiters and
// braces around a single item leave no node behind.
const char* kX = "(atom Ord \"x\")";

// Whitespace alone is an error, yet a lone comment gives an empty row. One pair of matching math
// delimiters around the whole input is removed; a missing or mixed partner is an error, while
// ordinary parentheses stay in the tree as atoms. The bytes ED A0 80 encode a surrogate, which
// UTF-8 forbids.
TEST(ParserDriver, DelimitersAndLeftovers) {
  check({
      {"", "error: malformed: empty input"},
      {" \n\t", "error: malformed: empty input"},
      {"% only a comment", "(row)"},
      {"$x$", kX},
      {"\\(x\\)", kX},
      {"\\[x\\]", kX},
      {"$$x$$", kX},
      {"$ x $", kX},
      {"$x", "error: malformed: unmatched math delimiter"},
      {"\\(x", "error: malformed: unmatched math delimiter"},
      {"$x$$", "error: malformed: unmatched math delimiter"},
      {"\\(x\\]", "error: malformed: unmatched math delimiter"},
      {"(x)", "(row (atom Open \"(\") (atom Ord \"x\") (atom Close \")\"))"},
      {"$", "error: malformed: unexpected math shift"},
      {"a}", "error: malformed: unexpected token }"},
      {"a&b", "error: malformed: unexpected token &"},
      {"x \xff", "error: malformed: invalid UTF-8"},
      {"\xed\xa0\x80", "error: malformed: invalid UTF-8"},
  });
}

TEST(ParserDriver, NestingLimits) {
  // The top-level list uses one level itself, so 31 pairs of braces reach the limit of 32 and one
  // more pair exceeds it. For the same reason a limit of 1 allows "x" but not "{x}", and a limit
  // of 0 allows nothing.
  EXPECT_EQ(parsed(test::nested("{", "x", "}", 31)), kX);
  EXPECT_EQ(parsed(test::nested("{", "x", "}", 32)), "error: malformed: input nests deeper than 32 levels");
  ParseLimits one;
  one.max_depth = 1;
  EXPECT_EQ(parsed("{x}", one), "error: malformed: input nests deeper than 1 levels");
  EXPECT_EQ(parsed("x", one), kX);
  ParseLimits zero;
  zero.max_depth = 0;
  EXPECT_EQ(parsed("x", zero), "error: malformed: input nests deeper than 0 levels");
  // A chain of \not counts toward the limit like any nesting.
  EXPECT_EQ(parsed(test::nested("\\not", "=", "", 31)).rfind("(accent not", 0), 0u);
  EXPECT_EQ(parsed(test::nested("\\not", "=", "", 32)), "error: malformed: input nests deeper than 32 levels");
  ParseLimits deep;
  // The limit is raised far above the input's depth, so 100000 levels can only work if nesting
  // does not use up the machine stack. Those braces collapse into a single atom.
  deep.max_depth = 1u << 20;
  auto r = parse::parse_with_limits(test::nested("{", "x", "}", 100000), deep);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->tree.debug_print(), kX);
  // Superscripts do stay in the tree, so here the result itself is 50000 levels deep. Copying,
  // printing and destroying it must cope with that depth too.
  auto sup = parse::parse_with_limits(test::nested("x^{", "y", "}", 50000), deep);
  ASSERT_TRUE(sup.ok());
  EXPECT_EQ(sup->tree.clone_tree().debug_print().size(), sup->tree.debug_print().size());
}

// Colour definitions last for one parse: a name defined in the first source is unknown in the
// next. Within a parse they are shared even with math inside \text, so a colour defined there can
// be used after it.
TEST(ParserDriver, ColoursStayInOneFormula) {
  EXPECT_EQ(parsed("\\definecolor{c}{rgb}{1,0,0}\\color{c}x"), "(color #ff0000 (atom Ord \"x\"))");
  EXPECT_EQ(parsed("\\color{c}x"), "error: unsupported: named color c");
  EXPECT_EQ(parsed("\\text{$\\definecolor{c}{RGB}{1,2,3}$}\\color{c}x"),
            "(row (text text (run (math (row)))) (color #010203 (atom Ord \"x\")))");
  auto r = parse::parse_with_limits("\\definecolor{brand}{RGB}{10,20,30}x", {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->colors.at("brand"), (Rgb{10, 20, 30}));
  // One of the 77 entries is the new colour; the other 76 are there without any definition.
  EXPECT_EQ(r->colors.size(), 77u);
}

TEST(Parser, ListsGroupsAndCommands) {
  // An empty group stays an empty row, while a group of one item becomes that item. \color takes
  // in the rest of its list, so in the fourth case y and z form one coloured row. A fraction may
  // have one empty side but not two, and a space or a label does not count as content. In
  // \xrightarrow the braces hold the label above and the optional brackets the one below, printed
  // in that order.
  check({
      {"{x}", kX},
      {"{}", "(row)"},
      {"{ab}", "(row (atom Ord \"a\") (atom Ord \"b\"))"},
      {"x \\color{red} y z",
       "(row (atom Ord \"x\") (color #ff0000 (row (atom Ord \"y\") (atom Ord \"z\"))))"},
      {"\\color{red} y", "(color #ff0000 (atom Ord \"y\"))"},
      {"a $ b", "error: malformed: unexpected math shift"},
      {"{a", "error: malformed: unmatched '{'"},
      {"\\sqrt", "error: malformed: missing argument"},
      {"\\frac{}{x}", "(frac (row) (atom Ord \"x\"))"},
      {"\\frac{}{}", "error: malformed: empty fraction"},
      {"\\frac{\\,}{\\label{a}}", "error: malformed: empty fraction"},
      {"\\binom{n}{k}", "(delim ( (binom (atom Ord \"n\") (atom Ord \"k\")) ))"},
      {"\\dbinom{n}{k}", "(delim ( (binom (atom Ord \"n\") (atom Ord \"k\")) ))"},
      {"\\binom{}{}", "error: malformed: empty binomial"},
      {"\\genfrac{}{}{0pt}{}{a}{b}", "(frac (atom Ord \"a\") (atom Ord \"b\"))"},
      {"\\genfrac{(}{)}{1pt}{0}{a}{b}", "(delim ( (frac (atom Ord \"a\") (atom Ord \"b\")) ))"},
      // The group rules turn {]} into a bare bracket before \genfrac reads it.
      {"\\genfrac{(}{]}{1pt}{0}{a}{b}", "error: malformed: expected '{'"},
      {"\\rule{2em}{1em}", "(strut 1 0)"},
      {"\\rule{0pt}{1em}", "(strut 1 0)"},
      {"\\rule{x}{1em}", "error: malformed: invalid dimension `x`"},
      {"\\sqrt[3]{x}", "(sqrtn (atom Ord \"3\") (atom Ord \"x\"))"},
      {"\\sqrt[3 x", "error: malformed: expected ']' after \\sqrt index"},
      {"\\xrightarrow{f}", "(overunder (symbol longrightarrow) (atom Ord \"f\") _)"},
      {"\\xrightarrow[g]{f}", "(overunder (symbol longrightarrow) (atom Ord \"f\") (atom Ord \"g\"))"},
      {"\\not=", "(accent not (atom Rel \"=\"))"},
      {"\\not{}", "(accent not (row))"},
      {"\\displaystyle x", kX},
      {"\\mathbfit{x}", "error: unsupported: font style mathbfit"},
      {"\\widecheck{x}", "error: unsupported: accent widecheck"},
      {"\\right)", "error: unmatched delimiter"},
      {"\\left( x", "error: unmatched delimiter"},
      {"a \\\\ b", "error: row break \\\\ outside an environment"},
      {"\\end{x}", "error: malformed: unexpected \\end"},
      {"a\\over b", "error: malformed: \\over outside a group"},
      {"\u221Ax", "(sqrt (atom Ord \"x\"))"},
      {"\u2212x", "(row (atom Bin \"-\") (atom Ord \"x\"))"},
      {"\\hat{}", "error: malformed: empty accent base"},
      {"\\cancelto{0}{}", "error: malformed: empty accent base"},
      {"\\overset{a}{=}", "(overunder (atom Rel \"=\") (atom Ord \"a\") _)"},
      {"\\underset{a}{=}", "(overunder (atom Rel \"=\") _ (atom Ord \"a\"))"},
      {"\\tag*{1}", "(tagstar (atom Ord \"1\"))"},
      {"\\hspace{3mu}", "(space hspace 3/18)"},
      {"\\hspace{3cm}", "error: unsupported: dimension unit cm"},
      {"\\operatorname{foo}\\limits_x", "(sub (op foo limits) (atom Ord \"x\"))"},
      {"\\sum\\limits_{i}", "(sum (atom Ord \"i\") _)"},
      {"x\\limits", kX},
      {"\\text x", "error: malformed: expected '{'"},
      {"\\fcolorbox{red}{blue}{x}", "(fcolorbox #ff0000 #0000ff (atom Ord \"x\"))"},
      {"\\phantom{x}", "(phantom (atom Ord \"x\"))"},
  });
}

TEST(Parser, ScriptsAndPrimes) {
  // The printed form of one prime, kept apart because several cases repeat it.
  const char* p = "(atom Ord \"\u2032\")";
  // The expected strings built here are temporaries that live until the whole check() call ends,
  // so their c_str() pointers stay valid. Storing such a table in a variable first would leave the
  // pointers dangling. In the cases, primes join a superscript that is already there, but a ^
  // after a prime wraps a second superscript around the first instead of failing. A parenthesised
  // run becomes the base only when a script follows it directly: (a+b)^2 does, (a+b)c^2 does not.
  check({
      {"x''", (std::string("(sup (atom Ord \"x\") (row ") + p + " " + p + "))").c_str()},
      {"x^{a}'", (std::string("(sup (atom Ord \"x\") (row (atom Ord \"a\") ") + p + "))").c_str()},
      {"x^{ab}'",
       (std::string("(sup (atom Ord \"x\") (row (row (atom Ord \"a\") (atom Ord \"b\")) ") + p + "))").c_str()},
      {"x'^2", (std::string("(sup (sup (atom Ord \"x\") ") + p + ") (atom Ord \"2\"))").c_str()},
      {"x'_1", (std::string("(subsup (atom Ord \"x\") (atom Ord \"1\") ") + p + ")").c_str()},
      {"x^a^b", "error: malformed: double superscript"},
      {"x^2\u00B3", "error: malformed: double superscript"},
      {"x_a_b", "error: malformed: double subscript"},
      {"x\u00B2", "(sup (atom Ord \"x\") (atom Ord \"2\"))"},
      {"x\u00B2\u00B3", "(sup (atom Ord \"x\") (row (atom Ord \"2\") (atom Ord \"3\")))"},
      {"x\u207B\u00B9", "(sup (atom Ord \"x\") (row (atom Bin \"-\") (atom Ord \"1\")))"},
      {"^2", "error: malformed: script has no base"},
      {"'", "error: malformed: script has no base"},
      {"{}^2", "(sup (row) (atom Ord \"2\"))"},
      {"(a+b)^2",
       "(sup (row (atom Open \"(\") (atom Ord \"a\") (atom Bin \"+\") (atom Ord \"b\") (atom Close \")\")) (atom Ord \"2\"))"},
      {"(a+b)c^2",
       "(row (atom Open \"(\") (atom Ord \"a\") (atom Bin \"+\") (atom Ord \"b\") (atom Close \")\") (sup (atom Ord \"c\") "
       "(atom Ord \"2\")))"},
      {"x^(n+1)",
       "(sup (atom Ord \"x\") (row (atom Open \"(\") (atom Ord \"n\") (atom Bin \"+\") (atom Ord \"1\") (atom Close \")\")))"},
      {"x^(n", "error: malformed: unmatched '('"},
      {"x_i^2", "(subsup (atom Ord \"x\") (atom Ord \"i\") (atom Ord \"2\"))"},
      {"\\sum_{k=1}^{n}",
       "(sum (row (atom Ord \"k\") (atom Rel \"=\") (atom Ord \"1\")) (atom Ord \"n\"))"},
      {"\\int^1", "(int _ (atom Ord \"1\"))"},
      {"\\lim^a", "(sup (lim _) (atom Ord \"a\"))"},
      {"\\lim_a^b", "(sup (lim (atom Ord \"a\")) (atom Ord \"b\"))"},
      {"\\overbrace{a+b}^{n}",
       "(overunder (accent overbrace (row (atom Ord \"a\") (atom Bin \"+\") (atom Ord \"b\"))) (atom Ord \"n\") _)"},
      {"\\underbrace{a}_{m}", "(overunder (accent underbrace (atom Ord \"a\")) _ (atom Ord \"m\"))"},
      {"\\widehat{x}^2", "(sup (accent widehat (atom Ord \"x\")) (atom Ord \"2\"))"},
      {"\\sum_a_b", "error: malformed: double subscript"},
  });
}

// The lookahead starts at an opening parenthesis, finds its partner and tells whether a script, a
// prime or a superscript character follows. A parenthesis used as the delimiter of \big or inside
// a \sqrt index does not count in the matching. A closing brace before the partner ends the search
// with no.
TEST(Parser, ParenthesisedRunLookahead) {
  ParserState st;
  auto scripted = [&](std::string_view src) {
    // Each source starts with a fresh state, so nothing noted for an earlier token list can answer
    // for this one.
    st = ParserState{};
    st.tokens = *parse::tokenize(src);
    return parse::paren_group_scripted(st, 0, ListEnds{});
  };
  EXPECT_TRUE(scripted("(a+b)^2"));
  EXPECT_TRUE(scripted("(a)_i"));
  EXPECT_TRUE(scripted("(a)'"));
  EXPECT_TRUE(scripted("(a)\u00B2"));
  EXPECT_TRUE(scripted("(\\big( a)^2"));
  EXPECT_TRUE(scripted("(\\sqrt[(]{x})^2"));
  EXPECT_FALSE(scripted("(a+b)c"));
  EXPECT_FALSE(scripted("(a"));
  EXPECT_FALSE(scripted("(a}^2"));
  st = ParserState{};
  st.tokens = *parse::tokenize("(a&b)^2");
  // Inside a table cell the & ends the list, so the search must not run past it to a parenthesis
  // in the next cell. Without that flag the same tokens do match.
  ListEnds cell;
  cell.ampersand = true;
  EXPECT_FALSE(parse::paren_group_scripted(st, 0, cell));
  EXPECT_TRUE(parse::paren_group_scripted(st, 0, ListEnds{}));
}

// Each opening parenthesis triggers a lookahead. If each one scanned to the end, 65536 of them
// would take about two billion steps. The time bound is generous so that it fails on that kind of
// growth and not on a slow machine; whether the input parses is not judged in the loop.
TEST(Parser, LongRunsOfParenthesesStayLinear) {
  auto start = std::chrono::steady_clock::now();
  for (const char* unit : {"(", "(\\sqrt[", "(x)"}) {
    std::string src;
    while (src.size() < 65536) src += unit;
    auto r = parse::parse_with_limits(src, {});
    (void)r;
  }
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::seconds(20));
  // Unmatched parentheses are plain atoms in one flat row, so they do not use up nesting levels
  // and the default limits are enough. Comparing 24 characters covers the first atom and the start
  // of the next.
  std::string src(65536, '(');
  EXPECT_EQ(parsed(src).substr(0, 24), "(row (atom Open \"(\") (at");
}

// A trailing row break adds no row, but a label after it does, giving a row with one empty cell.
// Labels, tags and \nonumber are taken out of their cells and listed at the end of the row. Of
// \tag and \nonumber the later one wins. A starred equation counts as unnumbered unless it has a
// tag, and its star must appear in the \end as well.
TEST(Parser, EnvironmentsAndSubstack) {
  check({
      {"\\begin{matrix}a&b\\\\c&d\\end{matrix}",
       "(matrix matrix ((atom Ord \"a\") (atom Ord \"b\")) ((atom Ord \"c\") (atom Ord \"d\")))"},
      {"\\begin{matrix}a&b\\\\c&d\\\\\\end{matrix}",
       "(matrix matrix ((atom Ord \"a\") (atom Ord \"b\")) ((atom Ord \"c\") (atom Ord \"d\")))"},
      {"\\begin{matrix}\\end{matrix}", "(matrix matrix)"},
      {"\\begin{array}{cc}a&b\\end{array}", "(matrix array cc ((atom Ord \"a\") (atom Ord \"b\")))"},
      {"\\begin{align}\\hline a\\\\ \\intertext{then} b\\end{align}",
       "(matrix align (hline) ((atom Ord \"a\")) (intertext (text text \"then\")) ((atom Ord \"b\")))"},
      {"\\begin{matrix}a&b", "error: malformed: unmatched \\begin (missing \\end)"},
      {"\\begin{matrix}a\\end{pmatrix}", "error: malformed: \\begin{matrix} closed by \\end{pmatrix}"},
      {"\\begin{tabular}", "error: unsupported: environment tabular"},
      {"\\begin{align}a \\label{eq1}\\\\\\label{e2}\\end{align}",
       "(matrix align ((atom Ord \"a\") (label eq1)) ((row) (label e2)))"},
      {"\\begin{align}\\tag{A}a&\\nonumber b\\end{align}",
       "(matrix align ((atom Ord \"a\") (atom Ord \"b\") (nonumber)))"},
      {"\\begin{align}\\nonumber a&\\tag{A} b\\end{align}",
       "(matrix align ((atom Ord \"a\") (atom Ord \"b\") (tag (atom Ord \"A\"))))"},
      // Spacing commands stay in a cell as in any other row; only the row's metadata goes.
      {"\\begin{align}a \\quad b\\end{align}",
       "(matrix align ((row (atom Ord \"a\") (space quad) (atom Ord \"b\"))))"},
      {"\\begin{matrix}a\\:b&\\,\\end{matrix}",
       "(matrix matrix ((row (atom Ord \"a\") (space medium) (atom Ord \"b\")) (space thin)))"},
      {"\\begin{cases}\\text{for}\\; x\\label{c}\\end{cases}",
       "(matrix cases ((row (text text \"for\") (space thick) (atom Ord \"x\")) (label c)))"},
      {"\\begin{equation*}a\\end{equation*}", "(matrix equation ((atom Ord \"a\") (nonumber)))"},
      {"\\begin{equation*}a\\tag{B}\\end{equation*}",
       "(matrix equation ((atom Ord \"a\") (tag (atom Ord \"B\"))))"},
      {"\\begin{equation*}a\\end{equation}", "error: malformed: \\begin{equation*} closed by \\end{equation}"},
      {"a\\lt b\\nobreak c", "(row (atom Ord \"a\") (atom Rel \"<\") (atom Ord \"b\") (space hspace 0) (atom Ord \"c\"))"},
      {"\\begin{align}\\frac{a \\quad b}{c}\\end{align}",
       "(matrix align ((frac (row (atom Ord \"a\") (space quad) (atom Ord \"b\")) (atom Ord \"c\"))))"},
      {"\\begin{array}{p{3cm}}a\\end{array}", "error: unsupported: array preamble `p`"},
      {"\\begin{array}{x}a\\end{array}", "error: malformed: array preamble `x`"},
      {"\\begin{array}{ }a\\end{array}", "error: malformed: empty array preamble"},
      {"\\begin{array}{ l | c }a\\end{array}", "(matrix array l|c ((atom Ord \"a\")))"},
      {"\\substack{a\\\\b}", "(substack (atom Ord \"a\") (atom Ord \"b\"))"},
      {"\\substack{a\\\\}", "(substack (atom Ord \"a\"))"},
      {"\\substack{}", "error: malformed: empty \\substack"},
      {"\\substack a", "error: malformed: expected '{' after \\substack"},
      {"\\substack{a", "error: malformed: unmatched '{' in \\substack"},
      {"\\begin{cases}a\\\\\\begin{cases}b\\end{cases}\\end{cases}",
       "(matrix cases ((atom Ord \"a\")) ((matrix cases ((atom Ord \"b\")))))"},
  });
}

TEST(Parser, DelimitersColoursAndSymbols) {
  check({
      {"\\left( x \\right)", "(delim ( (atom Ord \"x\") ))"},
      {"\\left. x \\right|", "(delim . (atom Ord \"x\") |)"},
      {"\\left\\{ x \\right\\}", "(delim \\{ (atom Ord \"x\") \\})"},
      {"\\left x", "error: malformed: expected delimiter, found char:x"},
      {"\\left{", "error: malformed: expected delimiter, found {"},
      {"\\left", "error: malformed: expected delimiter"},
      {"\\left\\lbrace x\\right.", "error: malformed: unknown delimiter \\lbrace"},
      {"\\bigl(", "(big big Open \"(\")"},
      {"\\Bigr]", "(big Big Close \"]\")"},
      {"\\biggm|", "(big bigg Rel \"|\")"},
      {"\\Bigg\\}", "(big Bigg Close })"},
      {"\\big\\rangle", "(big big Open rangle)"},
      {"\\big|\\big/\\big<", "(row (big big Ord \"|\") (big big Ord \"/\") (big big Rel \"<\"))"},
      {"\\color[HTML]{FF0000}x", "(color #ff0000 (atom Ord \"x\"))"},
      {"\\color [ rgb ]{1,0,0}x", "(color #ff0000 (atom Ord \"x\"))"},
      {"\\color[rgb", "error: malformed: expected ']'"},
      {"\\color[\\alpha]{x}", "error: malformed: unexpected token cmd:alpha in optional argument"},
      {"\\color[rgb]1", "error: malformed: expected '{'"},
      {"\\definecolor{brand}{RGB}{10,20,30}\\definecolor{brand}{RGB}{1,2,3}\\color{brand}x",
       "(color #010203 (atom Ord \"x\"))"},
      {"\\color{nosuchcolour}x", "error: unsupported: named color nosuchcolour"},
      {"\\color[rgb]{0.1,0.2,0.3}x", "(color #1a334d (atom Ord \"x\"))"},
      {"\\le\\dag\\Xi\\to\\varepsilon", "(row (symbol leq) (symbol dagger) (symbol Xi) (symbol to) (symbol varepsilon))"},
      {"\\foo", "error: unknown command: \\foo"},
      {"\\Le", "error: unknown command: \\Le"},
      {"\\sin x", "(row (op sin) (atom Ord \"x\"))"},
      {"\\bigoplus", "(op bigoplus limits)"},
  });
}

// Neighbouring letters in one style merge into a single text node, and an operator between them
// splits it. The style reaches into both parts of a fraction, but the limits of a sum and the
// content of \color keep their plain atoms. \bf applies to the rest of its group, where spaces are
// dropped as usual in math.
TEST(Parser, FontStyles) {
  check({
      {"\\mathbf{x}", "(text bf \"x\")"},
      {"\\mathbf{xy}", "(text bf \"xy\")"},
      {"\\mathbb{R}^n", "(sup (text bb \"R\") (atom Ord \"n\"))"},
      {"\\mathrm{d}x", "(row (text rm \"d\") (atom Ord \"x\"))"},
      {"\\mathbf{a+b}", "(row (text bf \"a\") (atom Bin \"+\") (text bf \"b\"))"},
      {"\\mathbf{\\alpha\\beta}", "(text bf \"\u03b1\u03b2\")"},
      {"\\mathbf{\\infty}", "(symbol infty)"},
      {"\\mathcal{\\text{x}}", "(text cal \"x\")"},
      {"\\mathbf{\\frac{a}{b}}", "(frac (text bf \"a\") (text bf \"b\"))"},
      {"\\mathbf{\\sum_a^b}", "(sum (atom Ord \"a\") (atom Ord \"b\"))"},
      {"\\mathbf{\\color{red}{x}}", "(color #ff0000 (atom Ord \"x\"))"},
      {"{\\bf x y }", "(text bf \"xy\")"},
  });
}

TEST(Parser, OptionFlags) {
  ParseLimits all;
  // All four optional notations are turned on together. Words must stand alone: "sinx" stays four
  // letters. An ASCII relation must be unbroken, so "< =" remains two atoms. The prime becomes a
  // symbol node here instead of the atom that the default limits give.
  all.ascii_relations = all.word_operators = all.unicode_symbols = all.prime_symbol = true;
  check({
            {"sin x", "(row (op sin) (atom Ord \"x\"))"},
            {"sinx", "(row (atom Ord \"s\") (atom Ord \"i\") (atom Ord \"n\") (atom Ord \"x\"))"},
            {"a<=b", "(row (atom Ord \"a\") (symbol leq) (atom Ord \"b\"))"},
            {"a< =b", "(row (atom Ord \"a\") (atom Rel \"<\") (atom Rel \"=\") (atom Ord \"b\"))"},
            {"\u03b1\u00d7", "(row (symbol alpha) (symbol times))"},
            {"x'", "(sup (atom Ord \"x\") (symbol prime))"},
            {"\\begin{cases}1 & otherwise\\end{cases}", "(matrix cases ((atom Ord \"1\") (text text \"otherwise\")))"},
        },
        all);
}

// Runs of spaces shrink to one, but a space at either end is kept, and plain braces vanish. A
// result that is only characters prints as one string, while commands, math or special spaces turn
// it into a run of pieces. In embedded math an escaped brace is content, but a bare closing brace
// leaves the dollar unmatched.
TEST(TextMode, Cases) {
  auto text = [](std::string arg) { return parsed("\\text{" + arg + "}"); };
  struct T {
    const char* arg;
    const char* expected;
  } cases[] = {
      {"a  b", "(text text \"a b\")"},
      {" a ", "(text text \" a \")"},
      {"a{b}c", "(text text \"abc\")"},
      {"x \\textbf{y} z", "(text text (run \"x\" space (nested bf (run \"y\")) space \"z\"))"},
      {"\\textbf{}", "(text text (run (nested bf (run))))"},
      {"\\textbf x", "error: malformed: expected '{'"},
      {"\\textbf {x}", "(text text (run (nested bf (run \"x\"))))"},
      {"50\\% off", "(text text \"50% off\")"},
      {"\\quad x", "(text text (run (symbol quad) \"x\"))"},
      {"if $x^2$ then",
       "(text text (run \"if\" space (math (sup (atom Ord \"x\") (atom Ord \"2\"))) space \"then\"))"},
      {"\\(a\\)", "(text text (run (math (atom Ord \"a\"))))"},
      {"$a", "error: malformed: unmatched math shift in text"},
      {"$\\{$", "(text text (run (math (atom Open \"{\"))))"},
      {"$a}$", "error: malformed: unmatched math shift in text"},
      {"a\\\\b", "error: malformed: line break in text"},
      {"\\,", "error: unknown command: \\,"},
      {"a#b", "error: malformed: unexpected token # in text"},
      {"{a", "error: malformed: unmatched '{'"},
      {"a % note\nb", "(text text \"a b\")"},
      {"a~b\\ c", "(text text (run \"a\" nbsp \"b\" ctrlspace \"c\"))"},
      {"\\emph{x}", "error: unknown command: \\emph"},
  };
  for (auto& c : cases) EXPECT_EQ(text(c.arg), c.expected) << c.arg;
  // The extra brace lies outside the argument, so the formula parser reports it and the wording
  // differs from the errors in the table.
  EXPECT_EQ(parsed("\\text{a}}"), "error: malformed: unexpected token }");
}

TEST(TextMode, Budget) {
  // The caller supplies the error for running out of depth and the function that parses embedded
  // math. With a fixed atom as that function's answer, only the text reader's own counting is
  // tested.
  auto nesting = [] { return ParseError::malformed("too deep"); };
  text::Subformula sub = [](std::string_view, uint64_t) -> Result<MathNode> { return atom('m'); };
  // With a budget of 1, one group fits and a second one inside it does not. Embedded math costs a
  // level as well, so a group holding $x$ fails in the same way.
  EXPECT_TRUE(text::text_commands("{a}", 1, nesting, sub).ok());
  EXPECT_EQ(text::text_commands("{{a}}", 1, nesting, sub).error().text, "too deep");
  EXPECT_EQ(text::text_commands("{$x$}", 1, nesting, sub).error().text, "too deep");
  EXPECT_EQ(text::text_commands("a}", 1, nesting, sub).error().text, "unmatched '}'");
  // Inside a formula the limit of the whole parse applies.
  // The top-level list takes one of the 32 levels, so 31 groups fit.
  EXPECT_EQ(parsed("\\text{" + test::nested("{", "a", "}", 32) + "}"),
            "error: malformed: input nests deeper than 32 levels");
  EXPECT_EQ(parsed("\\text{" + test::nested("{", "a", "}", 31) + "}"), "(text text \"a\")");
  EXPECT_EQ(parse::nesting_error(8, false).text, "text nests deeper than 32 levels");
}

// group_text() returns what stands between the outer braces. Inner braces and command names stay
// as written, while escaped characters lose their backslash. Tokens such as _ are refused, since
// they have no meaning in a plain argument.
TEST(Readers, GroupTextAndDimensions) {
  auto group = [](std::string_view src) -> std::string {
    ParserState st;
    st.tokens = *parse::tokenize(src);
    auto r = parse::group_text(st);
    return r ? *r : "error: " + r.error().display();
  };
  EXPECT_EQ(group("{a b}"), "a b");
  EXPECT_EQ(group("{x_1}"), "error: malformed: unexpected token _ in group text");
  EXPECT_EQ(group("{\\alpha}"), "\\alpha");
  EXPECT_EQ(group("{a{b}c}"), "a{b}c");
  EXPECT_EQ(group("{abc"), "error: malformed: unmatched '{'");
  EXPECT_EQ(group("x"), "error: malformed: expected '{'");
  EXPECT_EQ(group("{\\{\\%\\ }"), "{% ");
  auto dimension = [](std::string_view t) -> std::string {
    auto r = parse::dimension_text(t);
    return r ? dim::to_decimal_text(*r) : "error: " + r.error().display();
  };
  EXPECT_EQ(dimension("2em"), "2.0");
  EXPECT_EQ(dimension(" 2 em "), "2.0");
  // Here 10 pt make one em, so 1.5pt is 0.15.
  EXPECT_EQ(dimension("1.5pt"), "0.15");
  // -3/18 is -0.1666..., and the text stops after 24 decimals with a 6, so the remainder is cut
  // off and not rounded up to 7.
  EXPECT_EQ(dimension("-3mu"), "-0.1" + std::string(23, '6'));
  EXPECT_EQ(dimension("."), "error: malformed: invalid dimension `.`");
  EXPECT_EQ(dimension("1.2.3pt"), "error: malformed: invalid dimension `1.2.3pt`");
  EXPECT_EQ(dimension("3cm"), "error: unsupported: dimension unit cm");
  EXPECT_EQ(dimension(""), "error: malformed: empty dimension");
  // The number is too large to represent, and that is reported although the unit is missing too.
  EXPECT_EQ(dimension("99999999999999999999999999999999999999999"),
            "error: malformed: dimension out of range `99999999999999999999999999999999999999999`");
  auto from_text = [](std::string_view t) -> std::string {
    auto r = parse::delimiter_from_text(t);
    return r ? r->to_text() : "error: " + r.error().display();
  };
  // Spaces around the delimiter are ignored. Several letters are read as a command name, so "ab"
  // is reported as \ab, and empty text means no delimiter, printed as a dot.
  EXPECT_EQ(from_text("  (  "), "(");
  EXPECT_EQ(from_text("\u00e9"), "error: malformed: expected delimiter, found char:\u00e9");
  EXPECT_EQ(from_text("ab"), "error: malformed: unknown delimiter \\ab");
  EXPECT_EQ(from_text("\\langle"), "langle");
  EXPECT_EQ(from_text("\\|"), "\\|");
  EXPECT_EQ(from_text("\\("), "error: malformed: unknown delimiter \\(");
  EXPECT_EQ(from_text(""), ".");
}

}  // namespace
}  // namespace kova::mathwright

namespace kova::mathwright {
namespace {

// Each of the 30000 levels holds a row of its own, so the braces do not collapse. The label at the
// bottom has to be found and moved out to the row of the align, which means walking the entire
// depth of the cell without recursion.
TEST(Parser, DeeplyNestedCellsNeedNoMachineStack) {
  ParseLimits deep;
  deep.max_depth = 1u << 20;
  std::string cell = test::nested("{a ", "\\label{x} b", "}", 30000);
  auto r = parse::parse_with_limits("\\begin{align}" + cell + "\\end{align}", deep);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_NE(r->tree.debug_print().find("(label x)"), std::string::npos);
}

}  // namespace
}  // namespace kova::mathwright
