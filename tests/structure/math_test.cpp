// The math projection: bracket math becomes dollar math, "===" lines stay
// inside display math, and no byte offset moves.
#include <gtest/gtest.h>

#include "structure/fragments.h"
#include "structure/math_delimiters.h"

namespace md = kova::markdown_parser;
using kova::MathProjection;
using kova::math_delimiters::project_math;
using kova::structure_index::kStructureOptions;

namespace {

MathProjection project(std::string_view text) { return project_math(text, kStructureOptions, {}); }

TEST(MathProjection, InlineBrackets) {
  std::string t = "\\(x\\)";
  auto p = project(t);
  // Each two-byte delimiter becomes a dollar and one filler byte, so five bytes stay five and x
  // keeps offset 2.
  EXPECT_EQ(p.text.view(), std::string("$\x01x\x01$"));
  EXPECT_EQ(p.inline_substitute, '\x01');
  // Chosen along with the filler, even though this formula contains no dollar.
  EXPECT_EQ(p.dollar_substitute, '\x02');
  EXPECT_FALSE(p.equals_substitute);

  // With only the tables option on, brackets are ordinary text and no substitute is picked.
  auto off = project_math(t, md::Extension::tables, {});
  EXPECT_EQ(off.text.view(), t);
  EXPECT_FALSE(off.inline_substitute || off.dollar_substitute || off.equals_substitute);
}

TEST(MathProjection, WhatStaysAsWritten) {
  const char* same[] = {
      "\\\\(x\\\\)",       "\\(x",           "\\)",          "\\(x\\]",         "\\(\\)",
      "\\(a\nb\\)",        "`\\(x\\)`",      "```\n\\(x\\)\n```\n", "    \\(x\\)\n",
      "<div>\n\\(x\\)\n</div>\n", "<span title='\\(x\\)'>", "$\\(x\\)$", "[\\(x\\)]\n\n[\\(x\\)]: /u\n",
      "[\\(x\\)][]\n\n[\\(x\\)]: /u\n", "a\\",
  };
  // These must come back byte for byte: escaped, unclosed, mismatched, empty or line-crossing
  // brackets, those in code, HTML or existing math, and link labels that a definition matches.
  for (const char* t : same) {
    auto p = project(t);
    EXPECT_EQ(p.text.view(), t) << t;
    EXPECT_FALSE(p.inline_substitute) << t;
  }
}

TEST(MathProjection, WhatIsRewritten) {
  struct Case {
    const char* in;
    const char* out;
  };
  // An unclosed inline opener stays, while a display pair after it is still rewritten. Display
  // delimiters need no filler, being two bytes on both sides. A dollar inside inline math becomes
  // 0x02, so it cannot close the formula early.
  const Case cases[] = {
      {"\\(a \\[b\\]", "\\(a $$b$$"},
      {"\\[x\\]", "$$x$$"},
      {"\\[\nx\n\\]\n", "$$\nx\n$$\n"},
      {"[\\(x\\)](u)", "[$\x01x\x01$](u)"},
      {"\\(a$b\\)", "$\x01" "a\x02" "b\x01$"},
  };
  for (const Case& c : cases) {
    auto p = project(c.in);
    EXPECT_EQ(p.text.view(), c.out) << c.in;
    // Equal length is what lets offsets in the projected text be used on the source.
    EXPECT_EQ(p.text.view().size(), std::string_view(c.in).size());
  }
}

TEST(MathProjection, RestoresFormulaText) {
  std::string t = "\\(a$b\\)";
  auto p = project(t);
  md::Parser parser(p.text.view(), kStructureOptions);
  md::Event e;
  std::string storage, formula;
  while (parser.next(e)) {
    if (e.kind == md::EventKind::inline_math) {
      // The parser saw 0x02 in place of the inner dollar; restoring the event turns it back.
      formula = std::string(kova::structure_index::restore_math_event(p, e, storage).text);
    }
  }
  EXPECT_EQ(formula, "a$b");
  // Text events keep their substitutes.
  md::Event text_event;
  text_event.kind = md::EventKind::text;
  text_event.text = "\x01";
  EXPECT_EQ(kova::structure_index::restore_math_event(p, text_event, storage).text, "\x01");
}

TEST(MathProjection, NoFreeSubstitute) {
  // All eight low control bytes occur in the text, so no free one is left, and both the brackets
  // and the equals line stay as written.
  std::string t = "\x01\x02\x03\x04\x05\x06\x07\x08 \\(x\\)\n\n$$\na\n===\n$$\n";
  auto p = project(t);
  EXPECT_EQ(p.text.view(), t);
  EXPECT_FALSE(p.inline_substitute || p.equals_substitute);
}

TEST(MathProjection, UnderlineInsideDisplayMath) {
  std::string t = "$$\na\n===\n$$\n";
  auto p = project(t);
  ASSERT_TRUE(p.equals_substitute);
  // Without the change, the equals line could be read as a heading underline below a, which would
  // break the block apart. Each sign is replaced singly, so the line keeps its length.
  EXPECT_EQ(p.text.view(), std::string("$$\na\n\x01\x01\x01\n$$\n"));
  md::Parser parser(p.text.view(), kStructureOptions);
  md::Event e;
  int display = 0;
  std::string storage, formula;
  while (parser.next(e)) {
    if (e.kind == md::EventKind::display_math) {
      ++display;
      formula = std::string(kova::structure_index::restore_math_event(p, e, storage).text);
    }
  }
  EXPECT_EQ(display, 1);
  EXPECT_NE(formula.find("==="), std::string::npos);

  // Equals signs outside display math stay, whether they underline a real title or just stand in a
  // heading.
  for (const char* same : {"Title\n===\n", "Title\n===\n\n$$x$$\n", "# T ==\n\n$$\nx\n$$\n"}) {
    EXPECT_EQ(project(same).text.view(), same) << same;
  }
  // Quote markers in front of the equals line do not hide it.
  auto quoted = project("> $$\n> a\n> ===\n> $$\n");
  EXPECT_TRUE(quoted.equals_substitute);
}

TEST(MathProjection, BracketsAndUnderlineTogether) {
  std::string t = "\\[\na\n===\n\\]\n";
  auto p = project(t);
  EXPECT_EQ(p.text.view().size(), t.size());
  EXPECT_TRUE(p.inline_substitute);
  EXPECT_TRUE(p.equals_substitute);
  // The substitutes must differ, or restoring could not tell which character a byte stood for.
  EXPECT_NE(*p.equals_substitute, *p.inline_substitute);
  EXPECT_NE(*p.equals_substitute, *p.dollar_substitute);
}

}  // namespace
