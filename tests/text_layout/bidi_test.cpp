// Right-to-left and mixed-direction paragraphs: lines in visual order, carets, hit tests,
// selections and painting through the reordering, with fixed advances and with the
// installed fonts (checked against ICU's own visual order).
#include "text_layout/bidi.h"

#include <gtest/gtest.h>
#include <unicode/ubidi.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "text_layout/fake_text_system.h"
#include "text_layout/hb_text_system.h"
#include "text_layout/layout.h"
#include "text_layout/utf8_steps.h"

namespace kova::layout {
namespace {

struct BidiRecorder : PaintTarget {
  struct Glyph {
    float x;
    FontId font;
    uint32_t glyph;
  };
  std::vector<Glyph> glyphs;
  std::vector<Quad> quads;
  void paint_glyph(float x, float, FontId font, uint32_t g, float, Color) override {
    glyphs.push_back({x, font, g});
  }
  void paint_emoji_glyph(float x, float, FontId font, uint32_t g, float) override {
    glyphs.push_back({x, font, g});
  }
  void paint_quad(const Quad& q) override { quads.push_back(q); }
};

ParagraphLayout lay_bidi(TextSystem& ts, const std::string& text, float width = 1000,
                         WrapMode mode = WrapMode::FirstFit) {
  ParagraphInput in;
  in.text = text;
  in.font_size = 16;
  in.line_height = 20;
  in.wrap_mode = mode;
  return layout_paragraph(in, width, ts);
}

std::string visual_runs_text(const LayoutLine& line) {
  std::string out;
  for (const VisualRun& r : line.visual_runs)
    out += (r.rtl() ? "<" : ">") + std::to_string(r.start) + "-" + std::to_string(r.end) + "@" +
           std::to_string(static_cast<int>(r.x)) + " ";
  return out;
}

// "ab אבג cd" with every character 10 px wide: bytes a 0, b 1, space 2, א 3, ב 5, ג 7,
// space 9, c 10, d 11, end 12. Seen left to right: "ab " ג ב א " cd".
constexpr const char* kMixed = "ab \u05D0\u05D1\u05D2 cd";

TEST(BidiLayoutTest, LinesWithRightToLeftTextAreInVisualOrder) {
  FakeTextSystem fake;
  struct Case {
    const char* text;
    const char* runs;
  };
  const Case cases[] = {
      {"plain ascii", ""},
      {"\u4E2D\u6587 caf\u00E9", ""},  // non-ASCII, all left to right
      {kMixed, ">0-3@0 <3-9@30 >9-12@60 "},
      {"\u05D0\u05D1 cd.", "<7-8@0 >5-7@10 <0-5@30 "},       // the first strong letter is Hebrew
      {"12 \u05D0\u05D1", "<2-7@0 >0-2@30 "},                // digits are not strong
      {"ab \u202Ecd\u202C ef", ">0-3@0 <3-8@30 >8-14@66 "},  // an override reverses Latin letters
  };
  for (const Case& c : cases) {
    ParagraphLayout p = lay_bidi(fake, c.text);
    ASSERT_EQ(p.lines.size(), 1u) << c.text;
    EXPECT_EQ(visual_runs_text(p.lines[0]), c.runs) << c.text;
  }
}

TEST(BidiLayoutTest, CaretsRunBackwardsInsideRightToLeftRunsAndJumpBetweenRuns) {
  FakeTextSystem fake;
  ParagraphLayout p = lay_bidi(fake, kMixed);
  // Between two runs the caret goes with the deeper embedded one: 3 and 9 sit at the
  // Hebrew word's right and left edges.
  const std::pair<uint64_t, float> cases[] = {{0, 0},  {1, 10}, {2, 20},  {3, 60},  {5, 50},
                                              {7, 40}, {9, 30}, {10, 70}, {11, 80}, {12, 90}};
  for (const auto& [offset, x] : cases) EXPECT_FLOAT_EQ(p.point_for_offset(0, offset), x) << offset;
  EXPECT_FLOAT_EQ(p.line_width(0), 90);
  EXPECT_FLOAT_EQ(p.content_width, 90);
}

TEST(BidiLayoutTest, HitTestsAnswerTheGlyphUnderThePoint) {
  FakeTextSystem fake;
  ParagraphLayout p = lay_bidi(fake, kMixed);
  // A point on the leading half of a glyph (its right half in Hebrew) gives the glyph's
  // offset, on the trailing half the end of its cluster.
  const std::pair<float, uint64_t> cases[] = {
      {-5, 0}, {2, 0},   {12, 1},  {22, 2},   {28, 3},           // "ab "
      {57, 3}, {53, 5},  {47, 5},  {43, 7},   {37, 7}, {32, 9},  // א [50, 60), ב [40, 50), ג [30, 40)
      {62, 9}, {72, 10}, {88, 12}, {500, 12},
  };
  for (const auto& [x, offset] : cases) EXPECT_EQ(p.offset_at_point(x, 5), offset) << x;
}

TEST(BidiLayoutTest, SelectionsAcrossADirectionChangeArePiecesOfTheLine) {
  FakeTextSystem fake;
  ParagraphLayout p = lay_bidi(fake, kMixed);
  struct Case {
    uint64_t a, b;
    std::vector<std::pair<float, float>> pieces;
  };
  const Case cases[] = {
      {0, 12, {{0, 90}}},             // the whole line is one piece
      {3, 9, {{30, 60}}},             // the Hebrew word
      {2, 5, {{20, 30}, {50, 60}}},   // the space and א, which is drawn at the word's right end
      {5, 10, {{30, 50}, {60, 70}}},  // ב ג and the space after them
      {1, 11, {{10, 80}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<float, float>> got;
    for (const SelectionSpan& s : p.selection_spans(c.a, c.b, 0, 1)) got.emplace_back(s.x0, s.x1);
    EXPECT_EQ(got, c.pieces) << c.a << "-" << c.b;
  }
}

TEST(BidiLayoutTest, PaintingAndDecorationsFollowTheVisualOrder) {
  FakeTextSystem fake;
  ParagraphInput in;
  in.text = kMixed;
  in.font_size = 16;
  in.line_height = 20;
  TextStyle under;
  under.underline = true;
  in.runs = {{1, 5, under}};  // b, the space and א
  ParagraphLayout p = layout_paragraph(in, 1000, fake);
  BidiRecorder r;
  ThemeColors theme;
  p.paint_runs(100, 0, 0, 100, theme, r);
  std::map<uint32_t, float> x_of;
  for (const BidiRecorder::Glyph& g : r.glyphs) x_of[g.glyph] = g.x;
  EXPECT_FLOAT_EQ(x_of[U'a'], 100);
  EXPECT_FLOAT_EQ(x_of[0x05D2], 130);  // ג, the last letter, drawn first
  EXPECT_FLOAT_EQ(x_of[0x05D1], 140);
  EXPECT_FLOAT_EQ(x_of[0x05D0], 150);
  EXPECT_FLOAT_EQ(x_of[U'c'], 170);
  ASSERT_EQ(r.quads.size(), 2u);  // the underline in two pieces
  EXPECT_FLOAT_EQ(r.quads[0].x, 110);
  EXPECT_FLOAT_EQ(r.quads[0].width, 20);
  EXPECT_FLOAT_EQ(r.quads[1].x, 150);
  EXPECT_FLOAT_EQ(r.quads[1].width, 10);
}

TEST(BidiLayoutTest, WrappedLinesBreakInTextOrderAndReorderEach) {
  FakeTextSystem fake;
  // Three Hebrew words of two letters: at 50 px two words fit on a line.
  ParagraphLayout p = lay_bidi(fake, "\u05D0\u05D1 \u05D2\u05D3 \u05D4\u05D5", 50);
  ASSERT_EQ(p.lines.size(), 2u);
  EXPECT_EQ(p.lines[0].start, 0u);
  EXPECT_EQ(p.lines[0].end, 9u);
  EXPECT_EQ(visual_runs_text(p.lines[0]), "<0-9@0 ");
  EXPECT_FLOAT_EQ(p.point_for_offset(0, 0), 50);  // the first word at the right end
  EXPECT_FLOAT_EQ(p.point_for_offset(0, 5), 20);
  EXPECT_FLOAT_EQ(p.point_for_offset(0, 9), 0);
  EXPECT_EQ(visual_runs_text(p.lines[1]), "<10-14@0 ");
  EXPECT_FLOAT_EQ(p.point_for_offset(1, 10), 20);
}

TEST(BidiLayoutTest, InlineBoxesInRightToLeftTextSitInTheirCell) {
  FakeTextSystem fake;
  ParagraphInput in;
  in.text = "\u05D0\uFFFC\u05D1";  // א, a box 40 wide, ב: seen as ב [0, 10), box [10, 50), א [50, 60)
  in.font_size = 16;
  in.line_height = 40;
  in.boxes.push_back(InlineBox{InlineBoxKind::Image, "", 0, nullptr, std::nullopt, 2, 40, 20, 4});
  ParagraphLayout p = layout_paragraph(in, 1000, fake);
  EXPECT_FLOAT_EQ(p.cluster_left(0, 2), 10);
  EXPECT_FLOAT_EQ(p.cluster_left(0, 0), 50);
  EXPECT_FLOAT_EQ(p.point_for_offset(0, 2), 50);  // its caret is on its right
  const float y = p.baseline - 10;
  EXPECT_EQ(p.object_at_point(12, y), std::optional<uint64_t>(2));
  EXPECT_EQ(p.object_at_point(48, y), std::optional<uint64_t>(2));
  EXPECT_EQ(p.object_at_point(55, y), std::nullopt);
}

TEST(BidiLayoutTest, LeftToRightTextHasNoVisualRuns) {
  EXPECT_FALSE(has_right_to_left("plain, caf\u00E9, \u4E2D\u6587, \U0001F600, \u202Dover\u202C"));
  EXPECT_TRUE(has_right_to_left("x \u05D0"));
  EXPECT_TRUE(has_right_to_left("x \u0627"));
  EXPECT_TRUE(has_right_to_left("\u2067x"));  // a right-to-left isolate
  EXPECT_FALSE(BidiText("left to right").active());
}

// ---- With the installed fonts ----

// ICU's visual order of the text's characters, as byte offsets.
std::vector<uint64_t> icu_visual_order(const std::string& text) {
  std::u16string units;
  std::vector<uint64_t> byte_of;
  for (size_t i = 0; i < text.size();) {
    size_t len = 1;
    const char32_t c = utf8::decode(text, i, &len);
    EXPECT_LT(c, 0x10000u);
    units.push_back(static_cast<char16_t>(c));
    byte_of.push_back(i);
    i += len;
  }
  UErrorCode status = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_open();
  ubidi_setPara(bidi, reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()),
                UBIDI_DEFAULT_LTR, nullptr, &status);
  std::vector<int32_t> map(units.size());
  ubidi_getVisualMap(bidi, map.data(), &status);
  ubidi_close(bidi);
  EXPECT_TRUE(U_SUCCESS(status));
  std::vector<uint64_t> out;
  for (int32_t logical : map) out.push_back(byte_of[static_cast<size_t>(logical)]);
  return out;
}

struct BidiFontCase {
  const char* name;
  std::string text;
};

void PrintTo(const BidiFontCase& c, std::ostream* os) {
  *os << c.name;
}

class BidiFontTest : public ::testing::TestWithParam<BidiFontCase> {};

// Painted glyphs, left to right, are the clusters in ICU's visual order.
TEST_P(BidiFontTest, GlyphsArePaintedInIcusVisualOrder) {
  HbTextSystem ts;
  const std::string& text = GetParam().text;
  ParagraphLayout p = lay_bidi(ts, text);
  ASSERT_EQ(p.lines.size(), 1u);
  std::vector<uint32_t> expected;
  for (uint64_t offset : icu_visual_order(text)) {
    for (size_t g = p.glyph_at_or_after(offset); g < p.glyphs.size() && p.glyphs[g].offset == offset; ++g)
      if (!p.glyphs[g].hidden) expected.push_back(p.glyphs[g].glyph_id);
  }
  BidiRecorder r;
  ThemeColors theme;
  p.paint_runs(0, 0, 0, 100, theme, r);
  std::stable_sort(r.glyphs.begin(), r.glyphs.end(),
                   [](const BidiRecorder::Glyph& a, const BidiRecorder::Glyph& b) { return a.x < b.x; });
  std::vector<uint32_t> painted;
  for (const BidiRecorder::Glyph& g : r.glyphs) painted.push_back(g.glyph);
  EXPECT_EQ(painted, expected);
  // No two clusters overlap and together they fill the line.
  std::vector<std::pair<float, float>> cells;
  for (size_t g = 0; g < p.glyphs.size(); ++g) {
    if (g > 0 && p.glyphs[g].offset == p.glyphs[g - 1].offset) continue;
    const size_t next = p.glyph_at_or_after(p.glyphs[g].offset + 1);
    const float width = (next < p.glyphs.size() ? p.glyphs[next].x : p.shaped_width) - p.glyphs[g].x;
    const float left = p.cluster_left(0, p.glyphs[g].offset);
    cells.emplace_back(left, left + width);
  }
  std::sort(cells.begin(), cells.end());
  for (size_t i = 1; i < cells.size(); ++i) EXPECT_NEAR(cells[i].first, cells[i - 1].second, 0.01) << i;
  EXPECT_NEAR(cells.front().first, 0, 0.01);
  EXPECT_NEAR(cells.back().second, p.line_width(0), 0.01);
}

// Every cluster: the caret at its offset is on its leading edge (left in left-to-right
// runs, right in right-to-left ones), a point a quarter into it from there hits it, and
// a selection of it covers exactly its cell.
TEST_P(BidiFontTest, CaretsHitsAndSelectionsMatchTheCells) {
  HbTextSystem ts;
  const std::string& text = GetParam().text;
  ParagraphLayout p = lay_bidi(ts, text);
  const std::vector<LevelRun> levels = BidiText(text).level_runs();
  auto rtl_at = [&](uint64_t o) {
    for (const LevelRun& r : levels)
      if (r.start <= o && o < r.end) return (r.level & 1) != 0;
    return false;
  };
  for (size_t g = 0; g < p.glyphs.size(); ++g) {
    const uint64_t o = p.glyphs[g].offset;
    if (g > 0 && o == p.glyphs[g - 1].offset) continue;
    const size_t next = p.glyph_at_or_after(o + 1);
    const uint64_t end = next < p.glyphs.size() ? p.glyphs[next].offset : text.size();
    const float width = p.x_at(end) - p.glyphs[g].x;
    if (width < 1) continue;
    const float left = p.cluster_left(0, o);
    const bool rtl = rtl_at(o);
    const float leading = rtl ? left + width : left;
    if (p.point_for_offset(0, o) != leading) {
      // Only where a run begins after a deeper one may the caret stand elsewhere.
      EXPECT_TRUE(o > 0 && rtl_at(o - 1) != rtl) << GetParam().name << " offset " << o;
    }
    EXPECT_EQ(p.offset_at_point(rtl ? left + 0.75f * width : left + 0.25f * width, 5), o)
        << GetParam().name << " offset " << o;
    const std::vector<SelectionSpan> spans = p.selection_spans(o, end, 0, 1);
    ASSERT_EQ(spans.size(), 1u) << o;
    EXPECT_NEAR(spans[0].x0, left, 0.01) << o;
    EXPECT_NEAR(spans[0].x1, left + width, 0.01) << o;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BidiFontTest,
    ::testing::Values(BidiFontCase{"EnglishArabicEnglish", "English \u0639\u0631\u0628\u064A English"},
                      BidiFontCase{"HebrewSentence",
                                   "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD, \u05D6\u05D4 "
                                   "\u05DE\u05E9\u05E4\u05D8 \u05D1\u05E2\u05D1\u05E8\u05D9\u05EA."},
                      BidiFontCase{
                          "ArabicWithNumberAndEnglish",
                          "\u0645\u0631\u062D\u0628\u0627 123 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 "
                          "and English (\u0633\u0644\u0627\u0645)."}),
    [](const ::testing::TestParamInfo<BidiFontCase>& info) { return std::string(info.param.name); });

TEST(BidiFontLayoutTest, WordsOfMixedTextReadInTheirOwnDirections) {
  HbTextSystem ts;
  // "English عربي English": the Arabic word between the two English ones, its first
  // letter (ع, byte 8) at its right end and its last (ي, byte 14) at its left end.
  ParagraphLayout p = lay_bidi(ts, "English \u0639\u0631\u0628\u064A English");
  const float english1 = p.cluster_left(0, 0), ain = p.cluster_left(0, 8), ya = p.cluster_left(0, 14),
              english2 = p.cluster_left(0, 17);
  EXPECT_LT(english1, ya);
  EXPECT_LT(ya, ain);
  EXPECT_LT(ain, english2);
  // The Arabic letters are shaped right to left: joined forms, as ICU orders them.
  ShapedLine alone =
      ts.shape_line("\u0639\u0631\u0628\u064A", 16, {{8, font_for_style(TextStyle{}, FontRole::Ui), true}});
  ASSERT_EQ(alone.glyphs.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(alone.glyphs[i].index, 2 * i);  // text order
    EXPECT_EQ(p.glyphs[p.glyph_at_or_after(8 + 2 * i)].glyph_id, alone.glyphs[i].glyph_id) << i;
  }
  for (size_t i = 1; i < 4; ++i) EXPECT_GT(alone.glyphs[i].x, alone.glyphs[i - 1].x);
}

}  // namespace
}  // namespace kova::layout

namespace kova::layout {
namespace {

// Marks shaped right to left stay with their base letter: the glyphs of a cluster share
// its cell in text order and keep HarfBuzz's placement inside it as their lead.
TEST(BidiFontLayoutTest, MarksOfRightToLeftClustersShareTheirCell) {
  HbTextSystem ts;
  for (const std::string text :
       {"\u0628\u0650\u0633\u0652\u0645\u0650", "\u05D1\u05BC\u05B0\u05E8\u05B5\u05D0"}) {
    ShapedLine line =
        ts.shape_line(text, 32, {{text.size(), font_for_style(TextStyle{}, FontRole::Ui), true}});
    size_t marked = 0;
    for (size_t g = 1; g < line.glyphs.size(); ++g) {
      const ShapedGlyph& a = line.glyphs[g - 1];
      const ShapedGlyph& b = line.glyphs[g];
      EXPECT_LE(a.index, b.index) << g;
      if (a.index != b.index) {
        EXPECT_GT(b.x, a.x) << g;
        continue;
      }
      ++marked;
      EXPECT_EQ(b.x, a.x) << g;
      EXPECT_NE(b.lead, a.lead) << g;
    }
    EXPECT_GE(marked, 2u) << text;
  }
}

}  // namespace
}  // namespace kova::layout
