// Preview blocks from Markdown: what each construct becomes, and every cap of the walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/preview_blocks.h"
#include "library/thumbnail.h"
#include "themes/color.h"

namespace th = kova::thumbnail;

namespace {

// One line per block: kind, attributes, then the text ("|" between table cells).
std::string describe(const th::PreviewBlock& b) {
  // The block is a variant, so each get_if gives null unless that kind is held. The first match
  // returns, and at most one branch can match.
  if (const auto* t = std::get_if<th::TextBlock>(&b)) {
    std::string out = "T";
    // Level 0 means a plain paragraph and prints nothing, so "T Some text" stands beside "Th1
    // Title". The flags come in the order heading, quote, code, and the expected strings rely on
    // that order.
    if (t->heading) out += "h" + std::to_string(t->heading);
    if (t->quote) out += "q";
    if (t->code) out += "c";
    return out + " " + th::concat_runs(t->text.runs);
  }
  if (const auto* i = std::get_if<th::ImageBlock>(&b)) return "I " + i->alt + (i->path ? " @" + i->path->string() : "");
  if (const auto* d = std::get_if<th::DiagramBlock>(&b)) return "D " + d->source;
  if (const auto* f = std::get_if<th::FormulaBlock>(&b)) return "F " + f->source;
  if (const auto* r = std::get_if<th::TableRowBlock>(&b)) {
    std::string out = r->header ? "H" : "R";
    // The bar follows each cell, the last one too, so an empty cell still shows and the number of
    // bars is the number of cells.
    for (const auto& c : r->cells) out += " " + th::concat_runs(c.runs) + "|";
    return out;
  }
  // Rules end up here. So would any kind added to the variant later, until it gets a branch of its
  // own above.
  return "-";
}

// The default path matters only for relative image destinations, which resolve against its folder
// /docs.
std::vector<std::string> describe_all(std::string_view md, const char* path = "/docs/note.md") {
  std::vector<std::string> out;
  for (const auto& b : th::preview_blocks(md, path)) out.push_back(describe(b));
  return out;
}

// The name is used only in the failure trace. An empty block list says that the Markdown must give
// no block at all.
struct BlockCase {
  const char* name;
  const char* markdown;
  std::vector<std::string> blocks;
};

TEST(PreviewBlocks, EachConstructBecomesItsBlock) {
  // Some cases come in pairs that mark a boundary. The fence word is trimmed and matched without
  // regard to case, but as a whole: "  MERMAID  " gives a diagram, "mermaid js" stays code. A CJK
  // character on either side of a soft break is enough to drop the space, hence "文字" and "and"
  // join. An image splits its paragraph into blocks that keep their outer spaces ("T see "), yet
  // the lone space between two images makes no block.
  const BlockCase cases[] = {
      {"empty", "", {}},
      {"blank lines", "\n\n   \n\t\n", {}},
      {"heading and paragraph", "# Title\n\nSome text", {"Th1 Title", "T Some text"}},
      {"list starting at 3", "3. three\n4. four\n", {"T 3. three", "T 4. four"}},
      {"task list", "- [ ] open\n- [x] done\n", {"T \u2022 \u2610 open", "T \u2022 \u2611 done"}},
      {"nested bullets", "- a\n  - b\n", {"T \u2022 a", "T \u2022 b"}},
      {"mermaid in capitals with spaces", "```  MERMAID  \ngraph TD\n```\n", {"D graph TD\n"}},
      {"mermaid and a second word", "```mermaid js\nx\n```\n", {"Tc x\n"}},
      {"indented code", "    code here\n", {"Tc code here\n"}},
      {"quote", "> quoted\n", {"Tq quoted"}},
      {"alert marker consumed", "> [!NOTE]\n> hello\n", {"Tq hello"}},
      {"rule", "a\n\n---\n\nb\n", {"T a", "-", "T b"}},
      {"display math", "$$\nx^2\n$$\n", {"F \nx^2\n"}},
      {"inline math stays text", "a $x$ b\n", {"T a x b"}},
      {"html disappears", "<div>\nhidden\n</div>\n\nshown <b>bold</b> end\n", {"T shown bold end"}},
      {"footnote marker stays text", "See[^1] and [^note].\n", {"T See[^1] and [^note]."}},
      {"soft break is a space", "one\ntwo\n", {"T one two"}},
      {"soft break between CJK text joins it", "中文\n文字\nand\n字\n", {"T 中文文字and字"}},
      {"soft break before emphasis", "one\n*two*\n", {"T one two"}},
      {"hard breaks stay line feeds", "one  \ntwo\\\nthree\n", {"T one\ntwo\nthree"}},
      {"table in a quote is not quoted", "> | a | b |\n> |---|---|\n> | c | d |\n", {"H a| b|", "R c| d|"}},
      {"web image keeps its block", "![web](https://example.com/a.png)", {"I web"}},
      {"local image", "![pic](img/a.png)", {"I pic @/docs/img/a.png"}},
      {"third image makes no block",
       "![one](1.png) ![two](2.png) ![three](3.png)",
       {"I one @/docs/1.png", "I two @/docs/2.png"}},
      {"text around an image", "see ![x](x.png) here", {"T see ", "I x @/docs/x.png", "T  here"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole lists are compared, so an extra, lost or reordered block fails as well as a wrong
    // text.
    EXPECT_EQ(describe_all(c.markdown), c.blocks);
  }
}

TEST(PreviewBlocks, StyleFlagsFollowTheMarkup) {
  const auto blocks = th::preview_blocks("a **b** *c* ~~d~~ `e` [f](u)", "/d.md");
  // Must hold before blocks[0] is read; an image or rule here would have split the line into
  // several blocks.
  ASSERT_EQ(blocks.size(), 1u);
  const auto& runs = std::get<th::TextBlock>(blocks[0]).text.runs;
  std::string flags;
  for (const auto& r : runs) {
    // The unstyled spaces between two styled words are runs of their own and would only clutter
    // the string. The first run is "a " with its space, so it is kept.
    if (r.text == " ") continue;
    flags += r.text + (r.strong ? "S" : "") + (r.emphasis ? "E" : "") + (r.strikethrough ? "X" : "") +
             (r.code ? "C" : "") + (r.link ? "L" : "") + ",";
  }
  // Each styled run shows exactly one letter. A flag left on after its closing mark would show up
  // as a second letter on the next run, such as "cSE".
  EXPECT_EQ(flags, "a ,bS,cE,dX,eC,fL,");
}

TEST(PreviewBlocks, EightColumnsGiveSixCells) {
  // Header and body row both have eight cells, so the cap is checked for each kind of row; the
  // last two cells vanish without a mark.
  const auto rows = describe_all(
      "| 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 |\n|---|---|---|---|---|---|---|---|\n| a | b | c | d | e | f | g | h |\n");
  EXPECT_EQ(rows, (std::vector<std::string>{"H 1| 2| 3| 4| 5| 6|", "R a| b| c| d| e| f|"}));
}

TEST(PreviewBlocks, CharacterRunAndBlockCaps) {
  {
    SCOPED_TRACE("5,000 characters give 4,000");
    const auto blocks = th::preview_blocks(std::string(5000, 'x'), "/d.md");
    // at() throws on an empty list where [] would be undefined, so a walk that yields nothing
    // fails the test cleanly.
    const auto& t = std::get<th::TextBlock>(blocks.at(0)).text;
    EXPECT_EQ(t.chars, 4000u);
    EXPECT_EQ(th::concat_runs(t.runs), std::string(4000, 'x'));
  }
  {
    SCOPED_TRACE("300 style changes keep 256 runs");
    std::string md;
    // Even steps add a plain x and odd steps an emphasised y, so each step needs a new run: 300
    // runs without the cap.
    for (int i = 0; i < 300; ++i) md += i % 2 ? "*y*" : "x";
    const auto blocks = th::preview_blocks(md, "/d.md");
    const auto& t = std::get<th::TextBlock>(blocks.at(0)).text;
    ASSERT_EQ(t.runs.size(), 256u);
    // Past the cap, the 22 emphasised characters join the last (emphasised) run and the
    // 22 plain ones are dropped uncounted.
    EXPECT_TRUE(t.runs.back().emphasis);
    // Run 256 comes from step 255, which is odd and therefore a y. Steps 256 to 299 hold 22 more
    // y, which makes 1 + 22 = 23.
    EXPECT_EQ(t.runs.back().text, std::string(23, 'y'));
    EXPECT_EQ(t.chars, 256u + 22u);
  }
  {
    SCOPED_TRACE("40 paragraphs give 28 blocks");
    std::string md;
    // The blank line is what separates the paragraphs; with single line feeds all 40 would be one
    // block joined by soft breaks.
    for (int i = 0; i < 40; ++i) md += "p" + std::to_string(i) + "\n\n";
    const auto blocks = describe_all(md);
    ASSERT_EQ(blocks.size(), 28u);
    // Counting starts at p0, so the 28th and last block kept is p27: the cap keeps the front of
    // the document.
    EXPECT_EQ(blocks.back(), "T p27");
  }
  {
    SCOPED_TRACE("alt pieces keep 100 characters each");
    // Only the alt text is cut, from 150 to 100; the destination still resolves in full.
    const auto blocks = describe_all("![" + std::string(150, 'a') + "](a.png)");
    EXPECT_EQ(blocks.at(0), "I " + std::string(100, 'a') + " @/docs/a.png");
  }
  {
    SCOPED_TRACE("formulas keep 512 characters");
    // The source is cut to its first 512 characters, without an ellipsis or other mark.
    const auto blocks = th::preview_blocks("$$" + std::string(600, 'z') + "$$", "/d.md");
    EXPECT_EQ(std::get<th::FormulaBlock>(blocks.at(0)).source, std::string(512, 'z'));
  }
  {
    SCOPED_TRACE("the walk stops after 4,096 events");
    std::string md;
    for (int i = 0; i < 3000; ++i) md += "a<i>";  // a text and an inline HTML event each
    const auto blocks = th::preview_blocks(md, "/d.md");
    const auto& t = std::get<th::TextBlock>(blocks.at(0)).text;
    // Two events per step let roughly 4,096 / 2 = 2,048 letters through; the wide bounds leave
    // room for events such as the start of the paragraph. All 3,000 letters would stay below the
    // 4,000 character cap, so only the event cap can explain the upper bound.
    EXPECT_GT(t.chars, 1500u);
    EXPECT_LT(t.chars, 2100u);
  }
}

TEST(PreviewBlocks, DeepListsKeepTheOuterNumbering) {
  // Seventeen nested bullet lists inside a numbered one: the untracked innermost list's end
  // must not pop the numbered list's entry.
  std::string md = "1. first\n";
  // Three spaces reach the text column of "1. ", which puts the first bullet inside the numbered
  // item. Each deeper level then adds two, the width of "- ", so the last bullet stands after 3 +
  // 16 x 2 = 35 spaces.
  std::string indent = "   ";
  for (int depth = 0; depth < 17; ++depth) {
    md += indent + "- deep\n";
    indent += "  ";
  }
  // A line without indent closes all seventeen bullet lists at once and continues the numbered
  // one.
  md += "2. second\n";
  const auto blocks = describe_all(md);
  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(blocks.front(), "T 1. first");
  // The 1 + 17 + 1 = 19 items stay below the cap of 28 blocks, so the last item does reach the
  // result.
  EXPECT_EQ(blocks.back(), "T 2. second");
}

TEST(PreviewBlocks, ImageDestinations) {
  // A null second value means that no local path may come back. A file URL counts as local with an
  // empty host or localhost, not with another host name.
  const std::pair<const char*, const char*> cases[] = {
      {"a.png", "/docs/a.png"},
      {"../img/b.png", "/img/b.png"},
      {"sub%20dir/c.png", "/docs/sub dir/c.png"},
      {"file:///abs/d.png", "/abs/d.png"},
      {"file://localhost/e.png", "/e.png"},
      {"file://server/share/f.png", nullptr},
      {"https://example.com/g.png", nullptr},
      {"data:image/png;base64,AAAA", nullptr},
      {"mailto:someone@example.com", nullptr},
  };
  for (const auto& [destination, expected] : cases) {
    SCOPED_TRACE(destination);
    const auto path = th::local_image_path(destination, "/docs/note.md");
    // The ASSERT guards the dereference below it, since a lost path would otherwise be read from
    // an empty optional.
    if (expected) {
      ASSERT_TRUE(path.has_value());
      EXPECT_EQ(path->string(), expected);
    } else {
      EXPECT_FALSE(path.has_value());
    }
  }
  // A document whose own name needs escaping still resolves beside itself.
  EXPECT_EQ(th::local_image_path("x.png", "/my docs/a#b?.md")->string(), "/my docs/x.png");
}

TEST(PreviewBlocks, PlainTextPushStopsAt4000) {
  th::PreviewText t;
  // push_str applies the character cap itself, so text that does not come from the Markdown walk
  // is limited too.
  t.push_str(std::string(4100, 'q'));
  EXPECT_EQ(t.chars, 4000u);
  ASSERT_EQ(t.runs.size(), 1u);
  EXPECT_FALSE(t.runs[0].code || t.runs[0].strong || t.runs[0].link);
}

// ---- style ----

TEST(PreviewStyle, FollowsTheTheme) {
  const kova::Theme light = kova::Theme::builtin(false);
  const auto base = th::preview_style(light, "en-US");
  EXPECT_EQ(base.background, 0xffffffu);
  EXPECT_EQ(base.text, 0x202428u);
  EXPECT_EQ(base.code_text, 0x24292eu);
  EXPECT_TRUE(base.eq(th::preview_style(light, "en-US")));
  // The language takes part in equality although no colour differs.
  EXPECT_FALSE(base.eq(th::preview_style(light, "zh-CN")));

  {
    SCOPED_TRACE("an accent-only change changes the style");
    kova::Theme t = light;
    t.accent = kova::color::hsla_from_hex(0xd03030);
    const auto s = th::preview_style(t, "en-US");
    EXPECT_NE(s.accent_tint, base.accent_tint);
    EXPECT_FALSE(s.eq(base));
    // Putting the old tint back makes the copy equal to the base again, which shows that the
    // accent reaches the style through accent_tint alone.
    auto same_but_tint = s;
    same_but_tint.accent_tint = base.accent_tint;
    EXPECT_TRUE(same_but_tint.eq(base));
  }
  {
    SCOPED_TRACE("the dark flag alone makes styles unequal");
    kova::Theme t = light;
    t.dark = true;
    const auto s = th::preview_style(t, "en-US");
    EXPECT_FALSE(s.eq(base));
  }
  {
    SCOPED_TRACE("a transparent colour gives the opaque value");
    kova::Theme t = light;
    // Alpha is dropped, not blended: even at 0 the text colour stays 0x202428.
    t.foreground.a = 0;
    EXPECT_EQ(th::preview_style(t, "en-US").text, base.text);
  }
}

TEST(PreviewStyle, HashBytesLayout) {
  // Fields not set here keep their defaults, which the expected bytes below count as zero colours.
  th::PreviewStyle s;
  s.language = "en-US";
  s.dark = true;
  s.background = 0x010203;
  s.inline_code = 0xa0b0c0;
  s.ui_font = "UI";
  s.document_font = "Doc";
  std::string bytes;
  s.hash_into(bytes);
  std::string expected = "en-US\x01";
  // The explicit length keeps the closing zero byte, which a plain literal would lose as its
  // terminator. Colours take four bytes, low byte first: 0x010203 becomes 03 02 01 00.
  expected += std::string("\x03\x02\x01\x00", 4);
  // Thirteen colours lie between the background and inline_code. With those two that makes 15 x 4
  // = 60 bytes, and the whole string is 5 + 1 + 60 + 6 = 72. A colour added to the hash shifts
  // everything behind it.
  for (int i = 0; i < 13; ++i) expected += std::string(4, '\0');
  expected += std::string("\xc0\xb0\xa0\x00", 4);
  // A zero byte parts the two font names, so "UI" and "Doc" cannot hash like "UID" and "oc".
  expected += std::string("UI\0Doc", 6);
  EXPECT_EQ(bytes, expected);
}

}  // namespace
