// Break items and line assembly with the fixed-advance text system.
#include <gtest/gtest.h>

#include "text_layout/fake_text_system.h"
#include "text_layout/layout.h"
#include "line_ranges.h"

namespace kova::layout {
namespace {

using kp::BreakItem;

struct BreakItemsTest : ::testing::Test {
  FakeTextSystem fake;
  ParagraphLayout shaped(const std::string& text, std::vector<StyledRun> runs = {}, WrapMode mode = WrapMode::Literal,
                         float width = 1000) {
    ParagraphInput in;
    in.text = text;
    in.runs = std::move(runs);
    in.font_size = 10;
    in.line_height = 12;
    in.wrap_mode = mode;
    return layout_paragraph(in, width, fake);
  }
  // Items as "B[s,e)" and "G[s,e)" for boxes and glue.
  std::string items(const std::string& text) {
    ParagraphLayout p = shaped(text);
    std::string out;
    for (const BreakItem& it : build_break_items(p, 0, p.text.size()))
      out += (it.is_glue() ? "G" : "B") + std::to_string(it.start) + "," + std::to_string(it.end) + " ";
    return out;
  }
};

TEST_F(BreakItemsTest, Items) {
  struct Case { const char* text; const char* items; };
  for (const Case& c : {
           Case{"Hello world", "B0,5 G5,6 B6,11 "},
           Case{"中文", "B0,3 G3,3 B3,6 "},
           Case{"中文。", "B0,3 G3,3 B3,6 B6,9 "},
           Case{"（中", "B0,3 B3,6 "},
           Case{"A (中)", "B0,1 G1,2 B2,3 B3,6 B6,7 "},
           Case{"A (b)", "B0,1 G1,2 B2,5 "},
           Case{"中 。", "B0,3 B3,4 B4,7 "},
           Case{"10\u00A0km", "B0,6 "},
           Case{"a\uFFFCb", "B0,1 G1,1 B1,4 G4,4 B4,5 "},
           Case{"“\uFFFC", "B0,3 B3,6 "},
       }) {
    EXPECT_EQ(items(c.text), c.items) << c.text;
  }
  ParagraphLayout p = shaped("Hello world");
  std::vector<BreakItem> hello = build_break_items(p, 0, 11);
  EXPECT_FLOAT_EQ(hello[1].stretch, 0.14f * 10);
  EXPECT_FLOAT_EQ(hello[1].shrink, 0.28f * 10 / 3);
  std::vector<BreakItem> cjk = build_break_items(shaped("中文"), 0, 6);
  EXPECT_FLOAT_EQ(cjk[1].stretch, 0.12f * 10);
  EXPECT_FLOAT_EQ(cjk[1].shrink, 0.04f * 10);
}

TEST_F(BreakItemsTest, TrailingSpacesStayOnTheLastLine) {
  // "ab  " at a width that holds only "ab": the spaces are a box and cannot break.
  ParagraphLayout p = shaped("ab  ", {}, WrapMode::FirstFit, 20);
  EXPECT_EQ(ranges(p), (Ranges{{0, 4}}));
}

TEST_F(BreakItemsTest, InlineCodeIsAtomicExceptUnderUnicodeBreaks) {
  TextStyle code;
  code.code = true;
  EXPECT_EQ(ranges(shaped("a b", {{0, 3, code}}, WrapMode::FirstFit, 5)), (Ranges{{0, 3}}));
  EXPECT_EQ(ranges(shaped("a b", {{0, 3, code}}, WrapMode::UnicodeBreaks, 5)), (Ranges{{0, 1}, {2, 3}}));
}

// A run too wide for the line breaks between its characters at the edge when asked (the source
// view), and runs past the edge on a line of its own otherwise.
TEST_F(BreakItemsTest, OverwideRunsBreakAtTheLineEdgeWhenAsked) {
  TextStyle code;
  code.code = true;
  struct Case {
    const char* name;
    std::string text;
    std::vector<StyledRun> runs;
    WrapMode mode;
    float width;
    Ranges plain, cut;
  } cases[] = {
      {"a word after a short one", "ab cdefghij", {}, WrapMode::FirstFit, 50, {{0, 2}, {3, 11}}, {{0, 5}, {5, 10}, {10, 11}}},
      // The chip's padding decides where a code span breaks: only that it fits is checked.
      {"a code span", "x ab cd", {{2, 7, code}}, WrapMode::FirstFit, 30, {{0, 1}, {2, 7}}, {}},
      {"whole clusters", "e\xCC\x81" "e\xCC\x81" "e\xCC\x81", {}, WrapMode::FirstFit, 20, {{0, 9}}, {{0, 6}, {6, 9}}},
      {"unicode breaks", "abcdef", {}, WrapMode::UnicodeBreaks, 20, {{0, 6}}, {{0, 2}, {2, 4}, {4, 6}}},
      {"words that fit stay whole", "ab cd", {}, WrapMode::FirstFit, 20, {{0, 2}, {3, 5}}, {{0, 2}, {3, 5}}},
  };
  for (const Case& c : cases) {
    ParagraphInput in;
    in.text = c.text;
    in.runs = c.runs;
    in.font_size = 10;
    in.line_height = 12;
    in.wrap_mode = c.mode;
    EXPECT_EQ(ranges(layout_paragraph(in, c.width, fake)), c.plain) << c.name;
    in.break_overwide_runs = true;
    const ParagraphLayout p = layout_paragraph(in, c.width, fake);
    if (!c.cut.empty()) EXPECT_EQ(ranges(p), c.cut) << c.name;
    else EXPECT_GT(p.lines.size(), c.plain.size()) << c.name;
    for (size_t i = 0; i < p.lines.size(); ++i) EXPECT_LE(p.line_width(i), c.width + 0.01f) << c.name << " " << i;
  }
}

TEST_F(BreakItemsTest, WidthZeroFirstFitPutsEveryBreakableUnitOnItsOwnLine) {
  EXPECT_EQ(ranges(shaped("ab cd", {}, WrapMode::FirstFit, 0)), (Ranges{{0, 2}, {3, 5}}));
  EXPECT_EQ(ranges(shaped("中文。", {}, WrapMode::FirstFit, 0)), (Ranges{{0, 3}, {3, 9}}));
}

TEST_F(BreakItemsTest, TotalFitJustifiesAndHyphenates) {
  // Two words per line at width 93: the first line stretches its space by 3.
  ParagraphLayout p = shaped("aaaa bbbb cccc dddd", {}, WrapMode::TotalFit, 93);
  ASSERT_EQ(ranges(p), (Ranges{{0, 9}, {10, 19}}));
  EXPECT_FLOAT_EQ(p.lines[0].ratio, 3.0f / 1.4f);
  EXPECT_EQ(p.lines[1].ratio, 0);
  ASSERT_EQ(p.lines[0].shifts.size(), 1u);
  EXPECT_EQ(p.lines[0].shifts[0].offset, 5u);
  EXPECT_NEAR(p.lines[0].shifts[0].dx, 3, 1e-5);
  EXPECT_NEAR(p.point_for_offset(0, 9), 93, 1e-4);
  // Unless stretching beyond three times the glue would be needed: then first fit.
  ParagraphLayout loose = shaped("aaaa bbbb cccc dddd", {}, WrapMode::TotalFit, 95);
  EXPECT_EQ(loose.lines[0].ratio, 0);
  // A long word breaks at a hyphenation point; the hyphen is drawn at the line's end.
  ParagraphLayout h = shaped("xx hyphenation", {}, WrapMode::TotalFit, 100);
  ASSERT_GE(h.lines.size(), 2u);
  EXPECT_EQ(h.lines[0].end, 9u);
  ASSERT_TRUE(h.lines[0].hyphen);
  EXPECT_EQ(h.lines[0].hyphen->offset, 9u);
  EXPECT_FLOAT_EQ(h.point_for_offset(0, 9), 100);
  EXPECT_EQ(h.offset_at_point(95, 5), 9u);  // a click on the hyphen
  EXPECT_EQ(h.offset_at_point(84, 5), 8u);
}

TEST_F(BreakItemsTest, FullwidthCommaTrimsAndHangs) {
  // A 16-px comma whose ink is in its left half: trim near 8, hang up to 8.
  fake.wide_advance = 16;
  fake.set_bounds(0xFF0C, GlyphBox{2, -3, 4, 5});
  ParagraphInput in;
  in.text = "中文，中文";
  in.font_size = 16;
  in.wrap_mode = WrapMode::TotalFit;
  ParagraphLayout p = layout_paragraph(in, 32, fake);
  ASSERT_GE(p.lines.size(), 2u);
  EXPECT_EQ(p.lines[0].end, 9u);
  EXPECT_FLOAT_EQ(p.lines[0].end_trim, 8);
  EXPECT_FLOAT_EQ(p.lines[0].end_hang, 8);
  EXPECT_FLOAT_EQ(p.content_width, 32);
  EXPECT_FLOAT_EQ(p.outer_width, 40);
  // A failed bounds query leaves the comma untouched.
  FakeTextSystem plain;
  plain.fail_bounds(0xFF0C);
  ParagraphLayout q = layout_paragraph(in, 32, plain);
  EXPECT_FLOAT_EQ(q.lines[0].end_trim, 0);
}

TEST_F(BreakItemsTest, LongParagraphsAreNeitherHyphenatedNorAdjusted) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "hyphenation ";
  ParagraphLayout p = shaped(text, {}, WrapMode::TotalFit, 200);
  for (const LayoutLine& l : p.lines) EXPECT_FALSE(l.hyphen);
  EXPECT_GT(p.lines.size(), 1000u);
}

}  // namespace
}  // namespace kova::layout
