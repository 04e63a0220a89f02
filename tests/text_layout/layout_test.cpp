// Paragraph layout with the fixed-advance text system: ASCII 10 px, wide 16 px.
#include <gtest/gtest.h>

#include "text_layout/fake_text_system.h"
#include "text_layout/layout.h"
#include "line_ranges.h"

namespace kova::layout {
namespace {

struct LayoutTest : ::testing::Test {
  FakeTextSystem fake;
  ParagraphLayout lay(const std::string& text, float width = 1000, WrapMode mode = WrapMode::Literal,
                      std::vector<StyledRun> runs = {}, FontRole role = FontRole::Ui) {
    ParagraphInput in;
    in.text = text;
    in.runs = std::move(runs);
    in.font_size = 16;
    in.line_height = 20;
    in.font_role = role;
    in.wrap_mode = mode;
    return layout_paragraph(in, width, fake);
  }
};

TEST_F(LayoutTest, HardLines) {
  struct Case { std::string text; Ranges lines; };
  for (const Case& c : {Case{"", {{0, 0}}}, Case{"ab\n", {{0, 2}, {3, 3}}}, Case{"ab\r\ncd", {{0, 2}, {4, 6}}},
                        Case{"\r", {{0, 0}}}}) {
    for (WrapMode mode : {WrapMode::Literal, WrapMode::LiteralWrap, WrapMode::FirstFit, WrapMode::TotalFit,
                          WrapMode::UnicodeBreaks}) {
      EXPECT_EQ(ranges(lay(c.text, 1000, mode)), c.lines) << c.text << " mode " << static_cast<int>(mode);
    }
  }
  ParagraphLayout empty = lay("");
  EXPECT_EQ(empty.lines[0].x_start, 0);
  EXPECT_EQ(empty.line_height, 20);
}

TEST_F(LayoutTest, ResolvedRunsCoverTheText) {
  TextStyle bold;
  bold.bold = true;
  ParagraphLayout p = lay("0123456789", 1000, WrapMode::Literal, {{0, 5, bold}, {3, 8, bold}});
  ASSERT_EQ(p.runs.size(), 3u);
  EXPECT_EQ(std::make_pair(p.runs[0].start, p.runs[0].end), std::make_pair(uint64_t{0}, uint64_t{5}));
  EXPECT_EQ(std::make_pair(p.runs[1].start, p.runs[1].end), std::make_pair(uint64_t{5}, uint64_t{8}));
  EXPECT_EQ(std::make_pair(p.runs[2].start, p.runs[2].end), std::make_pair(uint64_t{8}, uint64_t{10}));
  EXPECT_FALSE(p.runs[2].style.bold);
}

TEST_F(LayoutTest, CodeRunsArePaddedAndShrunk) {
  TextStyle code;
  code.code = true;
  // "a" + code "bc" + "d": pad 6 before and after, code glyphs at 92 %.
  ParagraphLayout p = lay("abcd", 1000, WrapMode::Literal, {{1, 3, code}});
  ASSERT_EQ(p.glyphs.size(), 4u);
  EXPECT_FLOAT_EQ(p.glyphs[1].x, 10);
  EXPECT_FLOAT_EQ(p.glyphs[1].lead, 6);
  EXPECT_FLOAT_EQ(p.glyphs[2].x, 10 + 9.2f + 6);
  EXPECT_FLOAT_EQ(p.glyphs[2].font_size, 16 * 0.92f);
  EXPECT_FLOAT_EQ(p.glyphs[3].x, 10 + 18.4f + 12);
  EXPECT_FLOAT_EQ(p.shaped_width, 40 - 1.6f + 12);
  // Two adjacent code runs: no padding between them.
  ParagraphLayout q = lay("abcd", 1000, WrapMode::Literal, {{1, 2, code}, {2, 3, code}});
  EXPECT_FLOAT_EQ(q.glyphs[2].x, 10 + 9.2f + 6);
  EXPECT_FLOAT_EQ(q.glyphs[2].lead, 0);
  EXPECT_FLOAT_EQ(q.glyphs[3].x, 10 + 18.4f + 12);
}

TEST_F(LayoutTest, ScriptsShrink) {
  TextStyle sup;
  sup.script = 1;
  EXPECT_FLOAT_EQ(lay("ab", 1000, WrapMode::Literal, {{0, 1, sup}}).glyphs[0].font_size, 12);
  sup.code = true;
  EXPECT_FLOAT_EQ(lay("ab", 1000, WrapMode::Literal, {{0, 1, sup}}).glyphs[0].font_size, 16 * 0.75f * 0.92f);
}

TEST_F(LayoutTest, InlineBoxReplacesItsPlaceholder) {
  fake.set_advance(0xFFFC, 12);
  ParagraphInput in;
  in.text = "a\uFFFCb";
  in.font_size = 16;
  in.boxes.push_back(InlineBox{InlineBoxKind::Image, "", 0, nullptr, std::nullopt, 1, 40, 30, 5});
  ParagraphLayout p = layout_paragraph(in, 1000, fake);
  ASSERT_EQ(p.glyphs.size(), 3u);
  EXPECT_TRUE(p.glyphs[1].hidden);
  EXPECT_FLOAT_EQ(p.glyphs[2].x, 10 + 12 + 28);
  EXPECT_FLOAT_EQ(p.shaped_width, 32 + 28);
  // Taller than the text: the box sets the line height and the baseline.
  EXPECT_FLOAT_EQ(p.line_height, 30 + 5);
  EXPECT_FLOAT_EQ(p.baseline, 30);
  EXPECT_EQ(p.object_at_point(20, 10), std::optional<uint64_t>(1));
  EXPECT_EQ(p.object_at_point(5, 10), std::nullopt);
  // A larger input line height puts half the difference above.
  in.line_height = 45;
  ParagraphLayout q = layout_paragraph(in, 1000, fake);
  EXPECT_FLOAT_EQ(q.baseline, 30 + 5);
}

TEST_F(LayoutTest, LiteralWrapKeepsAtLeastOneClusterPerLine) {
  EXPECT_EQ(ranges(lay("abc", 0, WrapMode::LiteralWrap)), (Ranges{{0, 1}, {1, 2}, {2, 3}}));
  fake.set_advance(U'w', 12);
  EXPECT_EQ(ranges(lay("w", 5, WrapMode::LiteralWrap)), (Ranges{{0, 1}}));
  EXPECT_EQ(ranges(lay("abcde", 25, WrapMode::LiteralWrap)), (Ranges{{0, 2}, {2, 4}, {4, 5}}));
}

TEST_F(LayoutTest, EastAsianGridInMonoParagraphs) {
  fake.set_advance(U'0', 8);
  fake.set_advance(U'中', 15);
  ParagraphLayout p = lay("中a", 1000, WrapMode::Literal, {}, FontRole::Mono);
  ASSERT_EQ(p.glyphs.size(), 2u);
  EXPECT_FLOAT_EQ(p.glyphs[0].lead, 0.5f);
  EXPECT_FLOAT_EQ(p.glyphs[1].x, 16);
  EXPECT_FLOAT_EQ(p.shaped_width, 26);
  // Interface paragraphs are not gridded.
  EXPECT_FLOAT_EQ(lay("中a", 1000, WrapMode::Literal).glyphs[1].x, 15);
}

TEST_F(LayoutTest, DocumentRunsTakeTheInterfaceFontForEastAsianText) {
  ParagraphLayout p = lay("ab中c", 1000, WrapMode::Literal, {}, FontRole::Document);
  ASSERT_EQ(p.glyphs.size(), 4u);
  const fonts::Font* latin = fake.font(p.glyphs[0].font_id);
  const fonts::Font* cjk = fake.font(p.glyphs[2].font_id);
  ASSERT_TRUE(latin && cjk);
  EXPECT_EQ(*latin, font_for_style(TextStyle{}, FontRole::Document));
  EXPECT_EQ(*cjk, font_for_style(TextStyle{}, FontRole::Ui));
  EXPECT_EQ(p.glyphs[3].font_id, p.glyphs[0].font_id);
  // A family of the run's own keeps the whole run in one font.
  TextStyle named;
  named.family = std::make_shared<const std::string>("Named");
  named.heavy = true;
  ParagraphLayout q = lay("ab中c", 1000, WrapMode::Literal, {{0, 6, named}}, FontRole::Document);
  EXPECT_EQ(q.glyphs[2].font_id, q.glyphs[0].font_id);
  EXPECT_EQ(fake.font(q.glyphs[0].font_id)->family, "Named");
  EXPECT_EQ(fake.font(q.glyphs[0].font_id)->weight, 800.0f);
}

// A curly quote takes the face of the letters it stands by: inside the quotation first.
TEST(QuoteFacePreferenceTest, FollowsTheNeighbouringScript) {
  using F = FacePreference;
  struct Case {
    std::string text;
    size_t at;  // byte offset of the mark
    F face;
  };
  const Case cases[] = {
      {"can\u2019t", 3, F::Latin},                  // apostrophe
      {"can\u2019 t", 3, F::Latin},                 // apostrophe before a space
      {"\u201C quoted\u201D", 0, F::Latin},        // opening: the word after it, past a space
      {"\u201C quoted\u201D", 10, F::Latin},       // closing: the word before it
      {"\u4E2D\u6587\u201C\u5F15\u53F7\u201D", 6, F::Cjk},
      {"\u4E2D\u6587\u201C\u5F15\u53F7\u201D", 15, F::Cjk},
      {"\u201C\u0391\u03B8\u03AE\u03BD\u03B1\u201D", 0, F::Latin},   // Greek
      {"\u00AB\u0441\u043B\u043E\u0432\u043E\u2019", 12, F::Latin},  // Cyrillic
      {"\u4E2D\u201Cabc\u201D", 3, F::Latin},    // English quoted inside Chinese: the quoted word
      {"abc\u201C\u4E2D\u6587\u201D", 3, F::Cjk},
      {"\u201C 12, 34 \u201D", 0, F::List},        // no letter either side
      {"\u201C\u05E9\u05DC\u05D5\u05DD\u201D", 0, F::List},  // another script keeps the list
      {"12\u201D abc", 2, F::Latin},                // nothing inside: the letters outside
      {"ab\n\u201D", 3, F::List},                   // the search stops at the line's start
      {"a'b", 1, F::List},                           // not a curly quote
  };
  for (const Case& c : cases) {
    size_t len = c.text[c.at] == '\'' ? 1 : 3;
    EXPECT_EQ(quote_face_preference(c.text, c.at, c.at + len), c.face) << c.text;
  }
  // A mark with a combining character after it is a cluster of its own kind.
  const std::string marked = "a\u2019\u0301b";
  EXPECT_EQ(quote_face_preference(marked, 1, 6), F::List);
}

TEST_F(LayoutTest, CurlyQuotesAskForTheFaceOfTheirScript) {
  struct Recorder : FakeTextSystem {
    std::vector<FontRun> runs;
    ShapedLine shape_line(std::string_view text, float size, const std::vector<FontRun>& r) override {
      if (runs.empty()) runs = r;
      return FakeTextSystem::shape_line(text, size, r);
    }
  };
  auto runs_of = [](const std::string& text, FontRole role) {
    Recorder rec;
    ParagraphInput in;
    in.text = text;
    in.font_size = 16;
    in.line_height = 20;
    in.font_role = role;
    (void)layout_paragraph(in, 1000, rec);
    std::vector<std::pair<size_t, FacePreference>> out;
    for (const FontRun& r : rec.runs) out.emplace_back(r.length, r.prefer);
    return out;
  };
  using F = FacePreference;
  using Runs = std::vector<std::pair<size_t, FacePreference>>;
  EXPECT_EQ(runs_of("can\u2019t it", FontRole::Document), (Runs{{3, F::List}, {3, F::Latin}, {4, F::List}}));
  EXPECT_EQ(runs_of("\u4E2D\u201C\u6587\u201D", FontRole::Document),
            (Runs{{3, F::List}, {3, F::Cjk}, {3, F::List}, {3, F::Cjk}}));
  // The interface role keeps its one font run.
  EXPECT_EQ(runs_of("can\u2019t", FontRole::Ui), (Runs{{7, F::List}}));
}

TEST_F(LayoutTest, WidthsAndMinContentWidth) {
  ParagraphLayout p = lay("aaa bb", 1000, WrapMode::UnicodeBreaks);
  EXPECT_FLOAT_EQ(p.content_width, 60);
  EXPECT_FLOAT_EQ(p.min_content_width, 30);
  EXPECT_FLOAT_EQ(lay("aaa bb", 1000, WrapMode::FirstFit).min_content_width, 0);
}

}  // namespace
}  // namespace kova::layout
