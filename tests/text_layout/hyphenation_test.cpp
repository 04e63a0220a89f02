/*
 * Checks hyphenation at three levels: the pattern trie and its parser, the break points of a
 * single word, and the hyphen glyphs made for a laid-out paragraph. For the last, Split lays the
 * text out with the fake text system, hands the resulting text, glyphs and runs to split_words,
 * and returns the offsets of the glyphs it wrote. A Split clears those glyphs on each call but
 * keeps its shape cache.
 */
#include "text_layout/hyphenation.h"

#include <gtest/gtest.h>

#include "text_layout/fake_text_system.h"

namespace kova::hyphenation {
namespace {

using layout::FakeTextSystem;
using layout::HyphenGlyph;
using layout::ParagraphInput;
using layout::StyledRun;
using layout::TextStyle;

// The counts pin the built-in patterns exactly, so changing the pattern data means updating them.
// The address check requires one trie shared between calls.
TEST(HyphenationTest, PatternTrieHasTheExpectedShape) {
  const PatternTrie& trie = pattern_trie();
  EXPECT_EQ(trie.pattern_count, 4938u);
  EXPECT_EQ(trie.nodes.size(), 8399u);
  EXPECT_EQ(trie.weights.size(), 25798u);
  EXPECT_EQ(&trie, &pattern_trie());
}

TEST(HyphenationTest, KnownWords) {
  struct Case { const char* word; const char* hyphenated; };
  for (const Case& c : {Case{"hyphenation", "hy-phen-ation"}, Case{"typesetting", "type-set-ting"},
                        Case{"paragraph", "para-graph"}, Case{"information", "in-for-ma-tion"},
                        Case{"representation", "rep-re-sen-ta-tion"}, Case{"Hyphenation", "Hy-phen-ation"}}) {
    EXPECT_EQ(hyphenate_word(c.word), c.hyphenated);
  }
}

// With odd weights everywhere, only the margins limit the result: for 8 letters the first break is
// 2 and the last 8 - 3 = 5. For 4 letters the last would be 1, before the first, so none is left.
TEST(HyphenationTest, PositionsKeepTwoBeforeAndThreeAfter) {
  std::array<uint8_t, kMaxWord + 3> all_odd{};
  all_odd.fill(1);
  EXPECT_EQ(hyphen_positions(all_odd, 8), (std::vector<size_t>{2, 3, 4, 5}));
  EXPECT_TRUE(hyphen_positions(all_odd, 4).empty());
}

// One bad pattern refuses the whole parse. Comments, CRLF, a leading dot and two patterns on a
// line are accepted.
TEST(HyphenationTest, MalformedPatternsAreRefused) {
  EXPECT_FALSE(parse_patterns("ab1C"));
  EXPECT_FALSE(parse_patterns("abcdefghij"));  // ten letters
  std::optional<PatternTrie> ok = parse_patterns("% comment\r\n.ab1c a2b\n");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->pattern_count, 2u);
}

// Hyphenation offsets of a one-line paragraph laid out with the fake text system.
struct Split {
  FakeTextSystem fake;
  std::vector<HyphenGlyph> out;
  HyphenShapeCache shapes;
  layout::ParagraphLayout p;

  std::vector<uint64_t> offsets(const std::string& text, std::vector<StyledRun> runs = {}) {
    ParagraphInput in;
    in.text = text;
    in.runs = std::move(runs);
    in.font_size = 16;
    p = layout::layout_paragraph(in, 1000, fake);
    out.clear();
    SplitContext ctx{out, 0, p.text, p.glyphs, p.runs, 16, TextStyle{}, shapes, layout::FontRole::Ui, fake};
    split_words(p.text, ctx);
    std::vector<uint64_t> o;
    for (const HyphenGlyph& g : out) o.push_back(g.offset);
    return o;
  }
};

// Offsets are bytes in the paragraph, not in the word: hy-phen-ation breaks at 2 and 6, which
// become 6 and 10 after the four bytes of "see ", and 5 and 9 after a three-byte ideograph.
TEST(HyphenationTest, WhichWordsAreHyphenated) {
  struct Case { std::string text; std::vector<uint64_t> offsets; };
  const std::vector<Case> cases = {
      {"present", {}},                                   // 7 letters (pres-ent would need 8)
      {"hyphenation", {2, 6}},
      {"Hyphenation", {2, 6}},
      {"HYPHENATION", {}},
      {"hyPhenation", {}},
      {"see hyphenation, then", {6, 10}},
      {"hyphenation.", {2, 6}},
      {"(hyphenation)", {3, 7}},
      {"hyphenation2", {}},
      {"hyphenation_x", {}},
      {"re-hyphenation", {}},
      {"hyphenationé", {}},
      {"hyphenation\u0301", {}},
      {"中hyphenation", {5, 9}},
      {"，hyphenation", {5, 9}},
      {"a/hyphenation", {}},
      {"me@hyphenation", {}},
      {"hyphenation.txt", {}},
      {"www.hyphenation", {}},
      {"HTTP:hyphenation", {}},
      {"v1.2hyphenation", {}},
      {std::string(81, 'a'), {}},
  };
  Split split;
  for (const Case& c : cases) EXPECT_EQ(split.offsets(c.text), c.offsets) << c.text;
}

TEST(HyphenationTest, StyledRunsThatAreNeverHyphenated) {
  Split split;
  auto styled = [&](auto set) {
    TextStyle st;
    set(st);
    return split.offsets("hyphenation", {{0, 11, st}});
  };
  EXPECT_TRUE(styled([](TextStyle& s) { s.code = true; }).empty());
  EXPECT_TRUE(styled([](TextStyle& s) { s.key = true; }).empty());
  EXPECT_TRUE(styled([](TextStyle& s) { s.document_font = true; }).empty());
  EXPECT_TRUE(styled([](TextStyle& s) { s.highlight = 2; }).empty());
  EXPECT_TRUE(styled([](TextStyle& s) { s.color.tag = 3; }).empty());
  EXPECT_EQ(styled([](TextStyle& s) { s.color.tag = 4; }).size(), 2u);
}

TEST(HyphenationTest, HyphenGlyphCarriesShapeColourAndShift) {
  Split split;
  TextStyle sub;
  sub.script = -1;
  sub.color = {30, 0xFF0000FF};
  ASSERT_EQ(split.offsets("hyphenation", {{0, 11, sub}}).size(), 2u);
  const HyphenGlyph& h = split.out[0];
  EXPECT_EQ(h.color, sub.color);
  EXPECT_FLOAT_EQ(h.baseline_shift, 16 * 0.22f);
  EXPECT_FLOAT_EQ(h.font_size, 16 * 0.75f);
  EXPECT_FLOAT_EQ(h.width, 10);  // the fake's ASCII advance
  EXPECT_EQ(h.glyph_id, static_cast<uint32_t>('-'));
  TextStyle sup;
  sup.script = 1;
  // This call clears split.out, so h, a reference into it, must not be read from here on.
  split.offsets("hyphenation", {{0, 11, sup}});
  EXPECT_FLOAT_EQ(split.out[0].baseline_shift, 16 * -0.35f);
}

TEST(HyphenationTest, SixtyFourHyphenFontsPerCall) {
  Split split;
  std::string text;
  std::vector<StyledRun> runs;
  // Each word with its space takes 12 bytes, so run i covers 12i to 12i + 11. A different family
  // per run asks for 65 hyphen fonts; the last word gets no hyphens.
  for (int i = 0; i < 65; ++i) {
    TextStyle st;
    st.family = std::make_shared<const std::string>("Family " + std::to_string(i));
    runs.push_back({text.size(), text.size() + 11, st});
    text += "hyphenation ";
  }
  std::vector<uint64_t> offsets = split.offsets(text, runs);
  EXPECT_EQ(offsets.size(), 128u);  // two points in each of the first 64 styles
  EXPECT_EQ(split.shapes.size(), 64u);
}

}  // namespace
}  // namespace kova::hyphenation
