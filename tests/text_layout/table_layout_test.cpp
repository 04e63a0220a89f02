/*
 * Checks how table cells are measured and how paragraph pieces are put together, using a fake text
 * system in which an ASCII character is 10 wide. measure_cell returns the width of the cell on one
 * line, then its minimum content width. Hidden source ranges and objects act as edits to the text
 * before it is measured, so the expected widths can be added up by hand.
 */
#include "text_layout/table_layout.h"

#include <gtest/gtest.h>

#include "text_layout/fake_text_system.h"
#include "text_layout/text_block.h"

namespace kova::table_layout {
namespace {

using layout::FakeTextSystem;
using layout::ParagraphInput;

// The size of 16 is the em behind the 192 expected below, and UnicodeBreaks is what yields a
// minimum width.
ParagraphInput cell(const std::string& text) {
  ParagraphInput in;
  in.text = text;
  in.font_size = 16;
  in.font_role = layout::FontRole::Ui;
  in.wrap_mode = layout::WrapMode::UnicodeBreaks;
  return in;
}

// The minimum of 30 is the longest word, "abc"; under FirstFit it is 0.
TEST(TableLayoutTest, PlainCellIsItsTextOnOneLine) {
  FakeTextSystem fake;
  EXPECT_EQ(measure_cell(cell("abc de"), {}, {}, {}, nullptr, fake), std::make_pair(60.0f, 30.0f));
  ParagraphInput other = cell("abc de");
  other.wrap_mode = layout::WrapMode::FirstFit;
  EXPECT_EQ(measure_cell(other, {}, {}, {}, nullptr, fake), std::make_pair(60.0f, 0.0f));
}

TEST(TableLayoutTest, ObjectWithoutWidthIsTwelveEms) {
  FakeTextSystem fake;
  // "![alt text](x.png)" as the cell text, the whole of it one image.
  EXPECT_EQ(measure_cell(cell("![alt text](x.png)"), {}, {}, {{false, 0, 0, 18}}, nullptr, fake),
            std::make_pair(192.0f, 0.0f));
  // Bytes 3 to 10 give way to the object's own width: 30 for "ab " plus 50.
  EXPECT_EQ(measure_cell(cell("ab ![i](x)"), {}, {}, {{true, 50, 3, 10}}, nullptr, fake).first, 80.0f);
}

TEST(TableLayoutTest, HiddenTextIsCutAndOverlapsLoseToTheEarlierEdit) {
  FakeTextSystem fake;
  // Text "**ab** cd": the delimiters' source lies inside a hidden range.
  const std::vector<TextSourceSegment> segments{{0, 2, 100, 102}, {2, 4, 102, 104}, {4, 6, 104, 106},
                                                {6, 9, 106, 109}};
  // These are source offsets; the segments map them to text bytes 0 to 2 and 4 to 6, leaving "ab
  // cd".
  const std::vector<std::pair<uint64_t, uint64_t>> hidden{{100, 102}, {104, 106}};
  EXPECT_EQ(measure_cell(cell("**ab** cd"), segments, hidden, {}, nullptr, fake).first, 50.0f);
  // A hidden [0, 2) and an object [1, 5): the hidden edit starts first and wins.
  EXPECT_EQ(measure_cell(cell("**ab** cd"), segments, hidden, {{true, 100, 1, 5}}, nullptr, fake).first, 50.0f);
  // The object starting first wins over the hidden segment [4, 6).
  EXPECT_EQ(measure_cell(cell("**ab** cd"), {{4, 6, 104, 106}}, hidden, {{true, 100, 3, 5}}, nullptr, fake).first,
            30 + 100 + 10 + 30);
}

// Offsets move by the length of dst less the start of the range, here 2 - 2, so the box stays at
// 6. The bold run loses its first two bytes and becomes 2 to 4. The placeholder takes 3 bytes,
// which makes the range end at 9.
TEST(TableLayoutTest, AppendRangeCutsRunsAndMovesBoxes) {
  ParagraphInput src = cell("abcdef\uFFFC");
  layout::TextStyle bold;
  bold.bold = true;
  src.runs = {{0, 4, bold}, {4, 9, {}}};
  src.boxes.push_back({layout::InlineBoxKind::Image, "", 0, nullptr, std::nullopt, 6, 10, 10, 0});
  ParagraphInput dst = cell("xy");
  append_range(src, dst, 2, 9);
  EXPECT_EQ(dst.text, "xycdef\uFFFC");
  ASSERT_EQ(dst.runs.size(), 2u);
  EXPECT_EQ(dst.runs[0].start, 2u);
  EXPECT_EQ(dst.runs[0].end, 4u);
  EXPECT_TRUE(dst.runs[0].style.bold);
  EXPECT_EQ(dst.runs[1].end, 9u);
  ASSERT_EQ(dst.boxes.size(), 1u);
  EXPECT_EQ(dst.boxes[0].offset, 6u);
  // An empty range adds nothing.
  append_range(src, dst, 3, 3);
  EXPECT_EQ(dst.text.size(), 9u);
}

TEST(TableLayoutTest, PercentBoxesResolveAgainstTheWidth) {
  FakeTextSystem fake;
  ParagraphInput in = cell("\uFFFC");
  // 50 percent of 200 gives a width of 100, and the ascent grows in proportion from 10 to 50.
  in.boxes.push_back({layout::InlineBoxKind::Image, "", 0, nullptr, 50.0f, 0, 20, 10, 2});
  auto p = kova::markdown_render::layout_text_block(nullptr, in, 200, fake);
  EXPECT_FLOAT_EQ(p->boxes[0].width, 100);
  EXPECT_FLOAT_EQ(p->boxes[0].ascent, 50);
  EXPECT_FLOAT_EQ(p->content_width, 100);
}

}  // namespace
}  // namespace kova::table_layout
