/*
 * Checks how a comment's box is sized, re-wrapped and painted, with a fake text system whose fixed
 * character width lets the expected numbers be worked out by hand. layout_block derives font and
 * width limit from the body size and viewport, while layout_comment is given both directly.
 * relayout_for_width then changes a finished box in place, and paint_block draws it into a
 * recording target. A collapsed box holds no text layout, so painting it gives a quad and no
 * glyphs.
 */
#include <gtest/gtest.h>

#include "editing/comments.h"
#include "text_layout/fake_text_system.h"
#include "themes/theme.h"

namespace kova {
namespace {

using namespace comments;

// Every call, so that the order and geometry of the painting can be checked.
struct Recorder : layout::PaintTarget {
  std::vector<layout::Quad> quads;
  std::vector<std::pair<float, float>> glyphs;
  // Plain and emoji glyphs go into one list, so a count of glyphs covers both kinds.
  void paint_glyph(float x, float y, layout::FontId, uint32_t, float, layout::Color) override { glyphs.push_back({x, y}); }
  void paint_emoji_glyph(float x, float y, layout::FontId, uint32_t, float) override { glyphs.push_back({x, y}); }
  void paint_quad(const layout::Quad& q) override { quads.push_back(q); }
};

class CommentLayout : public ::testing::Test {
 protected:
  // wide is built from fake, and members are initialized in declaration order, so fake has to stay
  // first.
  layout::FakeTextSystem fake;  // 10 px a character at every size
  LayoutContext wide{1000, fake};
};

// Width is 20 x scale plus the text, and descent is 8 x scale plus 16.56 a line, less the ascent.
// At viewport 100 the wrap limit is 72, too narrow for "world foo" at 90, so three lines result
// and the widest is 50.
TEST_F(CommentLayout, BoxSizesTable) {
  struct Case {
    const char* name;
    const char* text;
    bool collapsed;
    float scale, viewport;
    float width, descent;
    bool keeps_text;
  };
  // Body 16: comment font 14.4, line height 16.56, ascent 4 x scale + 14.4.
  const Case cases[] = {
      {"expanded one line", "hello world foo", false, 1, 1000, 20 + 150, 8 + 16.56f - 18.4f, true},
      {"expanded wraps at 0.72 of the viewport", "hello world foo", false, 1, 100, 20 + 50, 8 + 3 * 16.56f - 18.4f,
       true},
      {"collapsed one line", "hello world foo", true, 1, 1000, 20 + 156, 8 + 16.56f - 18.4f, false},
      {"collapsed cut to 0.84 of the viewport", "hello world foo", true, 1, 100, 20 + 84, 8 + 16.56f - 18.4f, false},
      {"collapsed empty keeps 16 x scale", "", true, 1.5f, 1000, 30 + 24, 12 + 16.56f - 20.4f, false},
      {"collapsed empty at scale 1", "", true, 1, 1000, 20 + 16, 8 + 16.56f - 18.4f, false},
      {"expanded blank shows the placeholder", "  ", false, 1, 1000, 20 + 40, 8 + 16.56f - 18.4f, true},
  };
  for (const auto& c : cases) {
    LayoutContext ctx{c.viewport, fake};
    const CommentBlockLayout box = layout_block(c.text, "note", c.collapsed, 16, c.scale, ctx);
    EXPECT_FLOAT_EQ(box.font_size, 14.4f) << c.name;
    EXPECT_FLOAT_EQ(box.width, c.width) << c.name;
    EXPECT_FLOAT_EQ(box.ascent, 4 * c.scale + 14.4f) << c.name;
    EXPECT_NEAR(box.descent, c.descent, 1e-4) << c.name;
    EXPECT_EQ(box.text != nullptr, c.keeps_text) << c.name;
  }
  // Blank text is replaced by the placeholder, whose four characters give the 40 in the table's
  // last row.
  EXPECT_EQ(layout_block("  ", "note", false, 16, 1, wide).text->text, "note");
}

TEST_F(CommentLayout, DescentNeverNegative) {
  // A tiny scale and a large font: the text height is below the ascent.
  const CommentBlockLayout box = layout_comment("x", true, 40, 0.1f, 500, wide);
  // layout_comment uses the font size as passed: 4 x 0.1 + 40, without the reduction layout_block
  // makes from 16 to 14.4.
  EXPECT_FLOAT_EQ(box.ascent, 0.4f + 40);
  EXPECT_FLOAT_EQ(box.descent, std::max(0.8f + 46.0f - 40.4f, 0.0f));
  const CommentBlockLayout zero = layout_comment("x", true, 40, 0, 500, wide);
  EXPECT_GE(zero.descent, 0.0f);
  EXPECT_FLOAT_EQ(layout_comment("abc", false, 10, 1, -5, wide).width, 20 + 1);  // the limit is at least 1
}

// The width passed in includes the box's padding, so 100 leaves 80 for text.
TEST_F(CommentLayout, RelayoutForWidth) {
  CommentBlockLayout expanded = layout_block("hello world foo", "", false, 16, 1, wide);
  relayout_for_width(expanded, 100, wide);
  EXPECT_FLOAT_EQ(expanded.width, 20 + 50);  // wrapped at 80: "hello", "world", "foo"
  EXPECT_EQ(expanded.text->lines.size(), 3u);
  EXPECT_NEAR(expanded.descent, 8 + 3 * 16.56f - 18.4f, 1e-4);

  CommentBlockLayout collapsed = layout_block("hello world foo", "", true, 16, 1, wide);
  relayout_for_width(collapsed, 100, wide);
  // The collapsed box starts at 20 + 156 = 176, so 100 really narrows it.
  EXPECT_FLOAT_EQ(collapsed.width, 100);
  relayout_for_width(collapsed, 500, wide);
  EXPECT_FLOAT_EQ(collapsed.width, 100);  // a collapsed box never widens again
}

// At scale 2 the quad is inset by 4 on the left and right, and the text by 20 horizontally and 8
// from the top. With the box at (100, 50) that puts the quad at x 104 and the first glyph at x
// 120, with the next one 10 further on.
TEST_F(CommentLayout, PaintsTheBoxThenTheText) {
  const Theme theme = Theme::builtin_default();
  const layout::ThemeColors colors;
  const CommentBlockLayout box = layout_block("ab", "", false, 16, 2, wide);
  Recorder r;
  paint_block(box, {100, 50, box.width, box.ascent + box.descent}, theme, colors, r);
  ASSERT_EQ(r.quads.size(), 1u);
  const layout::Quad& q = r.quads[0];
  EXPECT_FLOAT_EQ(q.x, 104);
  EXPECT_FLOAT_EQ(q.y, 50);
  EXPECT_FLOAT_EQ(q.width, box.width - 8);
  EXPECT_FLOAT_EQ(q.corner_radius, 8);
  EXPECT_FLOAT_EQ(q.border_width, 2);
  EXPECT_NE(q.background, q.border);
  ASSERT_EQ(r.glyphs.size(), 2u);
  EXPECT_FLOAT_EQ(r.glyphs[0].first, 120);
  EXPECT_FLOAT_EQ(r.glyphs[1].first, 130);
  EXPECT_FLOAT_EQ(r.glyphs[0].second, 58 + box.text->baseline);

  Recorder collapsed;
  const CommentBlockLayout chip = layout_block("ab", "", true, 16, 2, wide);
  paint_block(chip, {0, 0, chip.width, 30}, theme, colors, collapsed);
  EXPECT_EQ(collapsed.quads.size(), 1u);
  EXPECT_TRUE(collapsed.glyphs.empty());
}

}  // namespace
}  // namespace kova
