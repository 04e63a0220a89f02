/*
 * Tests the stages that run on source text before a tree is built: trimming, tokenizing, and
 * rewriting old-style brace groups into commands with arguments. Token lists are compared in
 * printed form, joined with bars. The group tests tokenize both the source and its modern
 * equivalent, so they check that the rewrite yields the same tokens as if the modern form had been
 * typed.
 */
#include <gtest/gtest.h>

#include "mathwright/parser/token.h"

namespace kova::mathwright {
namespace {

std::string joined(const TokenList& t) {
  std::string s;
  for (auto& x : t) s += (s.empty() ? "" : "|") + x.printed();
  return s;
}

std::string tokens(std::string_view src) {
  auto r = parse::tokenize(src);
  if (!r) return "error: " + r.error().display();
  return joined(*r);
}

// Dereferences the result unchecked, so the source must tokenize without error.
std::string grouped(std::string_view src) {
  auto r = parse::tokenize(src);
  return joined(group_rules::font_command_groups(std::move(*r)));
}

TEST(Tokenizer, Cases) {
  // Each plain space is a token, but tabs and newlines give none, and spaces after a command made
  // of letters are swallowed. A braced \text argument is kept raw: nested braces are counted, and
  // "\}" or a brace after "%" does not close it.
  struct Case {
    const char* src;
    const char* expected;
  } cases[] = {
      {"a  b", "char:a|space|space|char:b"},
      {"a\n\tb", "char:a|char:b"},
      {"\\alpha  x", "cmd:alpha|char:x"},
      {"\\, x", "cmd:,|space|char:x"},
      {"\\alpha2", "cmd:alpha|char:2"},
      {"\\\xC3\xA9", "cmd:\xC3\xA9"},
      {"$$x$$", "$$|char:x|$$"},
      {"$x$", "$|char:x|$"},
      {"$ $", "$|space|$"},
      {"x % note\ny", "char:x|space|char:y"},
      {"x % last", "char:x|space"},
      {"\\text {a {b} \\} % c}\n}", "cmd:text|text:a {b} \\} % c}\n"},
      {"\\text x", "cmd:text|char:x"},
      {"\\text{abc", "error: malformed: unmatched '{'"},
      {"x\\", "error: trailing backslash"},
      {"\\text{a\\", "error: trailing backslash"},
      {"\\intertext{and}", "cmd:intertext|text:and"},
      {"\\textbf{x}", "cmd:textbf|{|char:x|}"},
      {"#~&^_", "char:#|char:~|&|^|_"},
  };
  for (auto& c : cases) EXPECT_EQ(tokens(c.src), c.expected) << c.src;
}

TEST(Preprocessor, Cases) {
  struct Case {
    const char* src;
    const char* expected;
  } cases[] = {{"  x^2 \n", "x^2"},  {"a\\ \n", "a\\ "},   {"a\\\\ ", "a\\\\"}, {"a\\\t", "a\\"},
               {" \t\n ", ""},       {"\xC2\xA0x\xC2\xA0", "x"}, {"a\\\xC2\xA0", "a\\"}};
  for (auto& c : cases) EXPECT_EQ(preproc::preprocess(c.src), c.expected) << c.src;
}

TEST(GroupRules, Cases) {
  struct Case {
    const char* src;
    const char* same_as;
  } cases[] = {
      {"{[}x{]}", "[x]"},
      {"{ (}", "("},
      {"{ ) }", ")"},
      {"{\\bf x y }", "\\mathbf{x y}"},
      {"{\\cal A}", "\\mathcal{A}"},
      {"{\\rm}", "\\mathrm{}"},
      {"{a\\over b}", "\\frac{a}{b}"},
      {"{ a \\over b }", "\\frac{a}{b}"},
      {"{a\\choose b}", "\\binom{a}{b}"},
      {"{\\over b}", "\\frac{}{b}"},
      {"{a\\over}", "\\frac{a}{}"},
      {"{{a} \\over b}", "\\frac{{a}}{b}"},
      {"{a \\over b \\over c}", "\\frac{a}\\frac{b}{c}"},
      {"{a \\over {b \\over c}}", "\\frac{a}{\\frac{b}{c}}"},
      {"{a \\over {b \\choose c}}", "\\frac{a}{\\binom{b}{c}}"},
      {"{a \\over b \\choose c}", "\\frac{a}\\binom{b}{c}"},
      {"x^{a \\over b}", "x^\\frac{a}{b}"},
  };
  for (auto& c : cases) EXPECT_EQ(grouped(c.src), tokens(c.same_as)) << c.src;
  // These stay as they are: the group is not closed, the switch is not first in it, or \over has
  // no enclosing braces. Spacing matters too: "{ (}" is unwrapped but "{(}" is not.
  for (const char* unchanged : {"{(}", "{ [}", "{[ }", "{ \\bf x}", "\\bf x", "{\\bf x", "{a \\over b", "a\\over b",
                                "\\left(a \\over b\\right)"})
    EXPECT_EQ(grouped(unchanged), tokens(unchanged)) << unchanged;
  // Only the leading font switch is rewritten; the second stays in the argument as a plain
  // command.
  EXPECT_EQ(grouped("{\\rm\\bf x}"), tokens("\\mathrm{\\bf x}"));
}

}  // namespace
}  // namespace kova::mathwright
