// The structure block parser: one fragment, one Block.
#include <gtest/gtest.h>

#include "records/structure.h"
#include "structure/parser.h"

namespace si = kova::structure_index;
using kova::records::Block;

namespace {

// Every block gets version 7, which the first test then expects in both version and
// content_version. Nesting depth starts at 0. Only tests that open with front matter pass at_start
// as true.
std::vector<Block> parse(std::string_view text, bool at_start = false) {
  return si::parse_fragments(text, 7, at_start, 0);
}

// For sources that must give a single block. A wrong count is reported through EXPECT, because
// gtest's ASSERT macros need a void function, and an empty result becomes a default Block so that
// front() is never called on an empty vector.
Block one(std::string_view text) {
  auto blocks = parse(text);
  EXPECT_EQ(blocks.size(), 1u) << text;
  return blocks.empty() ? Block{} : blocks.front();
}

TEST(BlockParser, ParagraphExtentAndLines) {
  Block b = one("abc\n");
  EXPECT_EQ(b.from_byte, 0u);
  EXPECT_EQ(b.to_byte, 4u);
  EXPECT_EQ(b.from_line, 1u);
  EXPECT_EQ(b.to_line, 2u);
  EXPECT_EQ(b.kind, "paragraph_open");
  EXPECT_EQ(b.mode, "semantic");
  EXPECT_EQ(b.version, 7u);
  EXPECT_EQ(b.content_version, 7u);
  EXPECT_EQ(b.layout_units, 1u);
  EXPECT_TRUE(b.metrics_complete && b.semantic_complete);
  // rfind with position 0 can match only at the very start, so it works as a prefix check.
  EXPECT_EQ(b.id.rfind("native-block-", 0), 0u);

  auto blocks = parse("a\n\nb");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].from_line, 3u);
  EXPECT_EQ(blocks[1].to_line, 3u);
  EXPECT_NE(blocks[0].id, blocks[1].id);
}

TEST(BlockParser, HeadingTextAndTitle) {
  struct Case {
    const char* source;
    const char* text;
    const char* title;
  };
  // The text keeps the inline source without the heading markers, while the title is its plain
  // reading. Closing hashes go only when a space precedes them, so "C#" keeps its own. In titles a
  // line break or br becomes a space, an image gives its alt text, dollar math keeps its
  // delimiters and \( \) math loses them.
  const Case cases[] = {
      {"# Title ##\n", "Title", "Title"},
      {"# C#\n", "C#", "C#"},
      {"# ###\n", "", ""},
      {"Line one\nline two\n===\n", "Line one\nline two", "Line one line two"},
      {"## 1. Intro\n", "1. Intro", "1. Intro"},
      {"# H~2~O and x^2^\n", "H~2~O and x^2^", "H2O and x2"},
      {"# a ~~gone~~ b\n", "a ~~gone~~ b", "a gone b"},
      {"# sum $a+b$ here\n", "sum $a+b$ here", "sum $a+b$ here"},
      {"# sum \\(a+b\\) here\n", "sum \\(a+b\\) here", "sum a+b here"},
      {"# use `x ~y~ z`\n", "use `x ~y~ z`", "use x ~y~ z"},
      {"# <code>a &amp; b</code> c\n", "<code>a &amp; b</code> c", "a & b c"},
      {"# ![alt](u){width=3} tail\n", "![alt](u){width=3} tail", "alt tail"},
      {"# a<br>b <img alt=\"pic\" src=x>\n", "a<br>b <img alt=\"pic\" src=x>", "a b pic"},
      {"# [link](u) *em*\n", "[link](u) *em*", "link em"},
  };
  for (const Case& c : cases) {
    Block b = one(c.source);
    // Must be an ASSERT: the checks below index headings[0], which does not exist if no heading
    // was found.
    ASSERT_EQ(b.headings.size(), 1u) << c.source;
    EXPECT_EQ(b.headings[0].text, c.text) << c.source;
    EXPECT_EQ(b.headings[0].title, c.title) << c.source;
    EXPECT_EQ(b.layout_units, 1u) << c.source;
  }
}

TEST(BlockParser, HeadingPositionInsideContainers) {
  auto blocks = parse("intro\n\n> quote\n> ## Inner\n");
  ASSERT_EQ(blocks.size(), 2u);
  ASSERT_EQ(blocks[1].headings.size(), 1u);
  EXPECT_EQ(blocks[1].headings[0].byte, 15u);
  EXPECT_EQ(blocks[1].headings[0].line, 4u);
  EXPECT_EQ(blocks[1].headings[0].level, 2u);
}

TEST(BlockParser, HtmlHeadings) {
  // An HTML block clears metrics_complete but leaves semantic_complete set, since its headings are
  // still found. The text keeps the inner tags and newline; the title drops the tags and turns the
  // newline into a space.
  Block b = one("<h2 id=\"x\">Hello <b>big</b>\nworld</h2>\n<p>x</p>\n");
  EXPECT_EQ(b.kind, "html_block");
  EXPECT_FALSE(b.metrics_complete);
  EXPECT_TRUE(b.semantic_complete);
  ASSERT_EQ(b.headings.size(), 1u);
  EXPECT_EQ(b.headings[0].level, 2u);
  EXPECT_EQ(b.headings[0].text, "Hello <b>big</b>\nworld");
  EXPECT_EQ(b.headings[0].title, "Hello big world");
  EXPECT_EQ(b.headings[0].byte, 0u);
  // The block adds one to html_details although the source has several tags and no details
  // element.
  EXPECT_EQ(b.enhancements.html_details, 1u);
  EXPECT_EQ(b.layout_units, 1u);
}

TEST(BlockParser, HtmlInsideListClearsMetrics) {
  // The div is indented to sit inside the list item, so the flag has to travel from the nested
  // HTML up to the enclosing list block.
  Block b = one("- a\n\n  <div>\n  x\n  </div>\n");
  EXPECT_EQ(b.kind, "bullet_list_open");
  EXPECT_FALSE(b.metrics_complete);
  EXPECT_TRUE(b.semantic_complete);
}

TEST(BlockParser, CodeBlocksAndDiagrams) {
  // Each expected pair is code blocks, then diagrams. Only the first word of the info string
  // decides, in any letter case and as a whole word: "MERMAID x" is a diagram and not a code
  // block, "mermaidx" is plain code.
  const std::pair<const char*, std::pair<uint64_t, uint64_t>> cases[] = {
      {"```MERMAID x\ngraph\n```\n", {0, 1}},
      {"```mermaidx\ngraph\n```\n", {1, 0}},
      {"```\ncode\n```\n", {1, 0}},
      {"    indented\n", {1, 0}},
  };
  for (auto [text, want] : cases) {
    Block b = one(text);
    EXPECT_EQ(b.enhancements.code_blocks, want.first) << text;
    EXPECT_EQ(b.enhancements.diagrams, want.second) << text;
    EXPECT_EQ(b.layout_units, 1u) << text;
  }
}

TEST(BlockParser, EnhancementCounts) {
  // HTML tags count like their Markdown forms: two backtick spans and one code element make 3, one
  // image of each form makes 2, and with the single formula the total is 6.
  Block b = one("a `c` $m$ ![i](u) <img src=x> <code>k</code> `z`\n");
  EXPECT_EQ(b.enhancements.inline_code, 3u);
  EXPECT_EQ(b.enhancements.inline_math, 1u);
  EXPECT_EQ(b.enhancements.images, 2u);
  EXPECT_EQ(b.enhancement_objects, 6u);

  Block alone = one("$$\nx\n$$\n");
  EXPECT_EQ(alone.kind, "math_display");
  EXPECT_EQ(alone.enhancements.block_math, 1u);
  EXPECT_EQ(alone.layout_units, 1u);
  // Display math within a line does not change the paragraph's kind, but it raises the layout
  // units to 2, where the same formula standing alone has 1.
  Block inside = one("see $$x$$ here\n");
  EXPECT_EQ(inside.kind, "paragraph_open");
  EXPECT_EQ(inside.layout_units, 2u);

  Block table = one("| a | b |\n|---|---|\n| 1 | 2 |\n");
  // The expected 4 equals the cells of the head and body rows, two each; the delimiter row adds
  // nothing to that number.
  EXPECT_EQ(table.layout_units, 4u);
}

TEST(BlockParser, ReferencesFootnotesDefinitions) {
  // Labels come out in upper case, sorted and without duplicates. "^A B" is last because the caret
  // follows the capital letters in ASCII. In "[x][Y]" the label is Y, not the link text x.
  Block b = one("See [x][Y] and [y] and [z][] and [^n] and [^a b] and [][q].\n\n[y]: /dest \"T\"\n");
  // "[x][Y]" and "[y]" resolve through the definition; unresolved brackets add
  // labels, a bracketed "^" with a space among them.
  EXPECT_EQ(b.references, (std::vector<std::string>{"Q", "Y", "Z", "^A B"}));
  // "[^n]" is recorded as a footnote use even though the source never defines it, and it stays out
  // of the references.
  ASSERT_EQ(b.footnotes.size(), 1u);
  EXPECT_EQ(b.footnotes[0].label, "n");
  EXPECT_FALSE(b.footnotes[0].definition);
  ASSERT_EQ(b.definitions.size(), 1u);
  EXPECT_EQ(b.definitions.at("Y").href, "/dest");
  EXPECT_EQ(b.definitions.at("Y").title, "T");

  Block twice = one("[a][l] [b][l]\n\n[l]: /u\n");
  EXPECT_EQ(twice.references, (std::vector<std::string>{"L"}));

  // Labels are compared without case and the first definition wins, so "[A]: /3" does not replace
  // "[a]: /1". The JSON lists keys in sorted order, not source order, where b comes first.
  Block defs = one("x\n\n[b]: /2\n[a]: /1\n[A]: /3\n");
  EXPECT_EQ(defs.definitions.at("A").href, "/1");
  std::string json = kova::records::to_json(defs);
  EXPECT_LT(json.find("\"A\":"), json.find("\"B\":"));

  Block note = one("[^1]: the note\n");
  EXPECT_EQ(note.kind, "footnote_def_open");
  ASSERT_EQ(note.footnotes.size(), 1u);
  EXPECT_TRUE(note.footnotes[0].definition);
  EXPECT_EQ(note.footnotes[0].from_byte, 0u);
}

TEST(BlockParser, LeadingDefinitionsReachTheDefinitions) {
  // Definitions yield no rendered block, so those ahead of the first block get a "fragment" block
  // of their own. It also takes the blank line: 10 bytes plus 1 puts the heading at 11.
  auto blocks = parse("[top]: /t\n\n# H\n");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].kind, "fragment");
  EXPECT_EQ(blocks[0].definitions.at("TOP").href, "/t");
  EXPECT_EQ(blocks[1].from_byte, 11u);

  // Definitions directly after front matter need the same treatment, here as a block between the
  // front matter and the paragraph.
  auto after_fm = parse("---\na: 1\n---\n[fm]: /f\n\ntext\n", true);
  ASSERT_EQ(after_fm.size(), 3u);
  EXPECT_EQ(after_fm[0].kind, "front_matter");
  EXPECT_EQ(after_fm[1].definitions.at("FM").href, "/f");

  // Blank lines alone before the first block belong to it: the blocks cover the text.
  auto blank = parse("\n\ntext\n");
  ASSERT_EQ(blank.size(), 1u);
  EXPECT_EQ(blank[0].from_byte, 0u);
  EXPECT_EQ(blank[0].kind, "paragraph_open");
}

TEST(BlockParser, KindsWithoutParse) {
  // Front matter and the toc region are kept whole, so the heading-like line inside gives no
  // heading. at_start must be true here: otherwise "title: x" above the dashes would read as a
  // setext heading.
  auto blocks = parse("---\ntitle: x\n---\n<!-- toc -->\n# not a heading\n<!-- /toc -->\n", true);
  ASSERT_EQ(blocks.size(), 2u);
  for (const Block& b : blocks) {
    EXPECT_TRUE(b.headings.empty());
    EXPECT_EQ(b.layout_units, 0u);
    EXPECT_EQ(b.enhancement_objects, 0u);
    EXPECT_TRUE(b.metrics_complete && b.semantic_complete);
  }
  EXPECT_EQ(blocks[1].kind, "toc_block");
}

TEST(BlockParser, DetailsBody) {
  std::string t = "<details><summary>S</summary>\n\n# Inside\n\nSee [r] `c`\n\n</details>\n";
  Block b = one(t);
  EXPECT_EQ(b.kind, "details_open");
  EXPECT_EQ(b.enhancements.html_details, 1u);
  EXPECT_EQ(b.enhancements.inline_code, 1u);
  ASSERT_EQ(b.headings.size(), 1u);
  EXPECT_EQ(b.headings[0].byte, 31u);
  EXPECT_EQ(b.headings[0].line, 3u);
  EXPECT_EQ(b.references, (std::vector<std::string>{"R"}));
  EXPECT_TRUE(b.metrics_complete && b.semantic_complete);
}

// The blank line after each summary ends the HTML block there, so what follows is read as Markdown
// and the next level can nest.
std::string nested_details(int levels) {
  std::string t;
  for (int i = 0; i < levels; ++i) t += "<details><summary>S</summary>\n\n";
  t += "core\n\n";
  for (int i = 0; i < levels; ++i) t += "</details>\n\n";
  return t;
}

TEST(BlockParser, DetailsDepthLimit) {
  // One level past the limit clears both completeness flags, yet all 101 details elements are
  // still counted.
  Block deep = one(nested_details(101));
  EXPECT_FALSE(deep.metrics_complete);
  EXPECT_FALSE(deep.semantic_complete);
  EXPECT_EQ(deep.enhancements.html_details, 101u);

  // Reaches the same limit without deep text: a single details block parsed at a starting depth of
  // 100. Its body is not read, and the one object counted is the details element itself.
  Block inner = si::parse_page(nested_details(1), si::classify_block(nested_details(1), false)[0], 1, 100);
  EXPECT_FALSE(inner.semantic_complete);
  EXPECT_EQ(inner.enhancement_objects, 1u);

  // The deepest nesting that is still read completely; together with the 101 case it pins the
  // limit from both sides.
  Block ok = one(nested_details(100));
  EXPECT_TRUE(ok.semantic_complete);
  EXPECT_EQ(ok.enhancements.html_details, 100u);
  EXPECT_EQ(ok.layout_units, 1u);
}

TEST(BlockParser, SourceHash) {
  EXPECT_EQ(si::source_hash(""), 2166136261u);
  // FNV-1a over 16-bit units: "a" is one unit 0x61.
  EXPECT_EQ(si::source_hash("a"), (2166136261u ^ 0x61u) * 16777619u);
  uint32_t h = 2166136261u;
  // U+1F600 as its surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper bits give 0xD83D
  // and whose low ten bits give 0xDE00. Hashing the four UTF-8 bytes would give another value.
  for (uint32_t unit : {0xD83Du, 0xDE00u}) h = (h ^ unit) * 16777619u;
  EXPECT_EQ(si::source_hash("\xF0\x9F\x98\x80"), h);
  EXPECT_EQ(one("same\n").source_hash, one("same\n").source_hash);
  EXPECT_NE(one("same\n").source_hash, one("sane\n").source_hash);
}

// The hash one character at a time: each decoded code point as one or two
// UTF-16 units, the bytes of a sequence the text cuts off one by one.
uint32_t unit_by_unit_hash(std::string_view text) {
  uint32_t h = 2166136261u;
  // The product relies on uint32_t wrapping modulo 2^32.
  auto mix = [&](uint32_t unit) { h = (h ^ unit) * 16777619u; };
  // Read as unsigned, because a plain char may be signed and bytes from 0x80 up would then fail
  // the range comparisons.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t need = p[i] < 0x80 ? 1 : p[i] < 0xE0 ? 2 : p[i] < 0xF0 ? 3 : 4;
    uint32_t c = p[i];
    // Checked before the decoding branches so that they never read past the end. For a text ending
    // in E4 B8, three bytes are needed and two remain, so E4 is mixed alone, and then B8 likewise.
    if (i + need > text.size()) {
      need = 1;
    } else if (need == 2) {
      c = ((p[i] & 0x1Fu) << 6) | (p[i + 1] & 0x3Fu);
    } else if (need == 3) {
      c = ((p[i] & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
    } else if (need == 4) {
      c = ((p[i] & 0x07u) << 18) | ((p[i + 1] & 0x3Fu) << 12) | ((p[i + 2] & 0x3Fu) << 6) | (p[i + 3] & 0x3Fu);
    }
    // U+FFFF is still one unit. For U+10FFFF the offset is 0xFFFFF, which splits into 0xDBFF and
    // 0xDFFF, the last pair there is.
    if (c >= 0x10000) {
      mix(0xD800 + ((c - 0x10000) >> 10));
      mix(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      mix(c);
    }
    i += need;
  }
  return h;
}

TEST(BlockParser, SourceHashOfMixedText) {
  const std::string ascii_run(100, 'x');
  // The explicit length 9 keeps the trailing NUL in the string. The literal before "b" is split
  // because b is a hex digit and would otherwise extend the \x80 escape.
  const std::string cases[] = {
      "plain ASCII text\n",
      "caf\xC3\xA9 na\xC3\xAFve",               // two-byte characters between ASCII
      "\xE4\xB8\xAD\xE6\x96\x87\xE6\xAE\xB5\xE8\x90\xBD",  // three-byte only
      "a\xF0\x9F\x98\x80" "b\xF0\x9F\x98\x80",  // astral: surrogate pairs
      std::string("\xF4\x8F\xBF\xBF\xEF\xBF\xBF\x7F\x00", 9),  // U+10FFFF, U+FFFF, DEL, NUL
      "# t\xC3\xADtulo\r\n\n- \xE2\x9C\x93 done\n",
      "ends cut \xE4\xB8",                        // a three-byte character cut off
      "ends cut \xF0\x9F\x98",                    // a four-byte one
      "\xC3",                                      // nothing but a cut lead byte
      ascii_run,
      ascii_run + "\xC3\xA9" + ascii_run + "\xF0\x9F\x98\x80" + ascii_run,
  };
  for (const std::string& text : cases) EXPECT_EQ(si::source_hash(text), unit_by_unit_hash(text)) << text;
}

TEST(BlockParser, SemanticFragmentGate) {
  // 32767 letters and a newline make exactly 32768 bytes, the largest fragment accepted. One more
  // byte returns the variant's error string instead of blocks.
  std::string exact(32767, 'a');
  exact += '\n';
  auto ok = si::parse_semantic_fragment(exact, 1, false);
  ASSERT_TRUE(std::holds_alternative<std::vector<Block>>(ok));
  EXPECT_EQ(std::get<std::vector<Block>>(ok).size(), 1u);
  auto refused = si::parse_semantic_fragment(exact + "b", 1, false);
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_EQ(std::get<std::string>(refused), "结构语义片段超过 32 KiB");
}

TEST(BlockParser, FragmentsInOrder) {
  // Empty text gives no block at all, not an empty one.
  EXPECT_TRUE(parse("").empty());
  auto blocks = parse("# a\n\npara\n\n- x\n");
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].kind, "heading_open");
  EXPECT_EQ(blocks[1].kind, "paragraph_open");
  EXPECT_EQ(blocks[2].kind, "bullet_list_open");
}

}  // namespace
