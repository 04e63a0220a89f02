// Caret, hit-test and selection geometry, painting and the layout cache.
#include <gtest/gtest.h>

#include <cmath>

#include "app/settings.h"
#include "text_layout/fake_text_system.h"
#include "text_layout/layout.h"

namespace kova::layout {
namespace {

// Keeps paint calls in the order they arrive, so tests can check positions and the sequence of
// quads. Emoji calls carry no colour, so their entry holds a default one.
struct Recorder : PaintTarget {
  struct Glyph { float x, y; uint32_t glyph; float size; Color color; bool emoji; };
  std::vector<Glyph> glyphs;
  std::vector<Quad> quads;
  void paint_glyph(float x, float y, FontId, uint32_t g, float size, Color c) override {
    glyphs.push_back({x, y, g, size, c, false});
  }
  void paint_emoji_glyph(float x, float y, FontId, uint32_t g, float size) override {
    glyphs.push_back({x, y, g, size, {}, true});
  }
  void paint_quad(const Quad& q) override { quads.push_back(q); }
};

// Lays text out 1000 px wide with 20 px lines, so the short texts here break only at newlines. In
// these tests a letter of the fake system is 10 px wide, which is where the expected x values come
// from.
struct GeometryTest : ::testing::Test {
  FakeTextSystem fake;
  ThemeColors theme;
  GeometryTest() {
    theme.colors[0] = 0x202020FF;
    // Gives each palette entry its own opaque colour, from 0x100000FF to 0x700000FF, so a wrong
    // index shows up in a comparison.
    for (uint32_t i = 0; i < 7; ++i) theme.palette[i] = 0x10000000u * (i + 1) + 0xFF;
  }
  ParagraphLayout lay(const std::string& text, std::vector<StyledRun> runs = {}, float size = 16) {
    ParagraphInput in;
    in.text = text;
    in.runs = std::move(runs);
    in.font_size = size;
    in.line_height = 20;
    return layout_paragraph(in, 1000, fake);
  }
};

TEST_F(GeometryTest, HitTestTiesGoToTheEarlierOffset) {
  ParagraphLayout p = lay("ab");
  struct Case { float x; uint64_t offset; };
  // The letters cover 0 to 10 and 10 to 20. Their midpoints, 5 and 15, still answer the offset on
  // the left; just past them the next offset wins.
  for (const Case& c : {Case{4, 0}, Case{5, 0}, Case{6, 1}, Case{15, 1}, Case{16, 2}, Case{-50, 0}, Case{500, 2}}) {
    EXPECT_EQ(p.offset_at_point(c.x, 5), c.offset) << c.x;
  }
}

TEST_F(GeometryTest, HitTestClampsToTheFirstAndLastLine) {
  ParagraphLayout p = lay("ab\ncd");
  EXPECT_EQ(p.offset_at_point(0, -100), 0u);
  // A NaN height must land on the first line like a point above the text.
  EXPECT_EQ(p.offset_at_point(0, std::nanf("")), 0u);
  EXPECT_EQ(p.offset_at_point(0, 1000), 3u);
  EXPECT_EQ(p.offset_at_point(20, 25), 5u);
}

TEST_F(GeometryTest, SelectionMarksLineBreaks) {
  ParagraphLayout p = lay("ab\n\ncd");
  std::vector<SelectionSpan> spans = p.selection_spans(2, 5, 0, 3);
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[0].line, 0u);
  EXPECT_FLOAT_EQ(spans[0].x0, 20);
  EXPECT_FLOAT_EQ(spans[0].x1, 20 + 0.3f * 16);
  EXPECT_EQ(spans[1].line, 1u);  // the empty line: a mark at x 0
  EXPECT_FLOAT_EQ(spans[1].x0, 0);
  EXPECT_FLOAT_EQ(spans[1].x1, 0.3f * 16);
  EXPECT_FLOAT_EQ(spans[2].x0, 0);
  EXPECT_FLOAT_EQ(spans[2].x1, 10);
  EXPECT_TRUE(p.selection_spans(0, 1, 1, 3).empty());
}

TEST_F(GeometryTest, UnderlineAndStrikethrough) {
  TextStyle st;
  st.underline = true;
  st.strikethrough = true;
  ParagraphLayout p = lay("ab", {{0, 2, st}});
  Recorder r;
  p.paint_runs(100, 50, 0, 100, theme, r);
  ASSERT_EQ(r.quads.size(), 2u);
  // Painting starts at y 50, so every expected height is measured from there plus the layout's own
  // baseline.
  const float baseline = 50 + p.baseline;
  // The strikethrough is painted before the underline, and the indexes below rely on that order.
  const Quad& strike = r.quads[0];
  EXPECT_FLOAT_EQ(strike.y, baseline - 4.8f);
  EXPECT_FLOAT_EQ(strike.height, 1.2f);
  EXPECT_FLOAT_EQ(strike.x, 100);
  EXPECT_FLOAT_EQ(strike.width, 20);
  const Quad& under = r.quads[1];
  EXPECT_FLOAT_EQ(under.y, baseline + 2.4f);
  EXPECT_FLOAT_EQ(under.height, 1);
  EXPECT_FLOAT_EQ(under.background.a, 0.55f);
  EXPECT_FLOAT_EQ(strike.background.a, 1);
  ASSERT_EQ(r.glyphs.size(), 2u);
  EXPECT_FLOAT_EQ(r.glyphs[1].x, 110);
  EXPECT_FLOAT_EQ(r.glyphs[1].y, baseline);
}

TEST_F(GeometryTest, ScriptsMoveGlyphs) {
  TextStyle sub, sup;
  sub.script = -1;
  sup.script = 1;
  ParagraphLayout p = lay("abc", {{0, 1, sub}, {1, 2, sup}});
  Recorder r;
  p.paint_runs(0, 0, 0, 100, theme, r);
  ASSERT_EQ(r.glyphs.size(), 3u);
  // The unstyled c is the reference. y grows downwards, so the subscript is 3.52 px larger and the
  // superscript 5.6 px smaller.
  EXPECT_FLOAT_EQ(r.glyphs[0].y - r.glyphs[2].y, 0.22f * 16);
  EXPECT_FLOAT_EQ(r.glyphs[1].y - r.glyphs[2].y, -0.35f * 16);
}

TEST_F(GeometryTest, DecorationsOfHighlightCodeAndKeys) {
  TextStyle hi9, code, key, bg;
  // Beyond the seven palette entries on purpose: the expected colour is the last one, index 6.
  hi9.highlight = 9;
  code.code = true;
  key.key = true;
  bg.background_tag = 1;
  bg.background = 0x11223344;
  // The letters e and g stay unstyled, which separates the last ranges; each of the four styled
  // ranges gives one quad.
  ParagraphLayout p = lay("abcdefgh", {{0, 2, hi9}, {2, 4, code}, {5, 6, key}, {7, 8, bg}});
  Recorder r;
  p.paint_decorations(0, 0, 0, 100, theme, r);
  ASSERT_EQ(r.quads.size(), 4u);
  EXPECT_EQ(r.quads[0].background, Color::from_rgba(theme.palette[6]));
  // The highlight reaches 1 px past the text on both sides: 20 px of letters become 22, starting
  // at -1.
  EXPECT_FLOAT_EQ(r.quads[0].x, -1);
  EXPECT_FLOAT_EQ(r.quads[0].width, 22);
  EXPECT_FLOAT_EQ(r.quads[1].corner_radius, 4);
  EXPECT_EQ(r.quads[1].background, Color::from_rgba(theme.inline_code_background));
  EXPECT_FLOAT_EQ(r.quads[2].corner_radius, 3);
  EXPECT_FLOAT_EQ(r.quads[2].border_width, 1);
  EXPECT_FLOAT_EQ(r.quads[2].height, 0.95f * 16);
  EXPECT_EQ(r.quads[3].background, Color::from_rgba(0x11223344));
}

TEST_F(GeometryTest, PaintingVisitsOnlyTheClipBand) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "a\n";
  ParagraphLayout p = lay(text);
  Recorder r;
  // Lines 9 (its bottom touches the band) to 13 (its top touches it); 8 is not painted.
  p.paint_runs(0, 0, 200, 260, theme, r);
  // Each line paints a single glyph, so the count is the number of lines visited.
  EXPECT_EQ(r.glyphs.size(), 5u);
  EXPECT_FLOAT_EQ(r.glyphs.front().y, 9 * 20 + p.baseline);
}

TEST_F(GeometryTest, TextColours) {
  EXPECT_EQ(resolve_text_color({0, 0}, theme), Color::from_rgba(0x202020FF));
  // A tag with no meaning of its own falls back to the default text colour, as tag 0 does.
  EXPECT_EQ(resolve_text_color({31, 0}, theme), Color::from_rgba(0x202020FF));
  // Tag 30 takes the second value as a literal RGBA colour, while tag 29 below takes it as a
  // palette index, with 9 held to the last entry.
  EXPECT_EQ(resolve_text_color({30, 0xFF000080}, theme), Color::from_rgba(0xFF000080));
  EXPECT_EQ(resolve_text_color({29, 9}, theme), Color::from_rgba(theme.palette[6]));
  theme.colors[8] = 0x000000FF;
  // The colour stored above has full alpha, yet the resolved one is dimmed to 0.42.
  EXPECT_FLOAT_EQ(resolve_text_color({9, 0}, theme).a, 0.42f);
}

TEST_F(GeometryTest, HeapBytesCountsNestedLayouts) {
  auto nested = std::make_shared<const ParagraphLayout>(lay("nested text"));
  ParagraphInput in;
  in.text = "a\uFFFCb\uFFFC";
  in.font_size = 16;
  // The object character is three bytes long, so the boxes sit at byte offsets 1 and 5.
  in.boxes.push_back(InlineBox{InlineBoxKind::Text, "payload", 1, nullptr, std::nullopt, 1, 10, 10, 0});
  in.boxes.push_back(InlineBox{InlineBoxKind::Nested, "", 0, nested, std::nullopt, 5, 10, 10, 0});
  ParagraphLayout p = layout_paragraph(in, 1000, fake);
  ParagraphLayout bare = p;
  // clear() keeps the vector's capacity, so the difference below holds only if boxes are counted
  // by size. The 7 is the length of "payload".
  bare.boxes.clear();
  EXPECT_EQ(p.heap_bytes() - bare.heap_bytes(), 2 * sizeof(InlineBox) + 7 + nested->heap_bytes());
}

TEST_F(GeometryTest, CacheSharesLiveLayoutsUpToItsCapacity) {
  ParagraphLayoutCache cache;
  ParagraphInput in;
  in.text = "same";
  in.font_size = 16;
  auto first = cache.get_or_layout(in, 100, fake);
  auto second = cache.get_or_layout(in, 100, fake);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_NE(cache.get_or_layout(in, 101, fake).get(), first.get());
  // Read the key now, since the layout is gone after the resets.
  const uint64_t key = first->key;
  // Both owners must let go: the cache does not keep a layout alive by itself, so the next request
  // has to shape again.
  first.reset();
  second.reset();
  const size_t shaped = fake.shape_calls();
  auto again = cache.get_or_layout(in, 100, fake);  // the dropped layout is laid out again
  EXPECT_EQ(fake.shape_calls(), shaped + 1);
  EXPECT_EQ(again->key, key);

  // Holding every layout keeps its entry live; otherwise the cache could not be filled with live
  // ones.
  std::vector<std::shared_ptr<const ParagraphLayout>> held;
  for (int i = 0; cache.size() < ParagraphLayoutCache::kCapacity; ++i) {
    in.text = "t" + std::to_string(i);
    held.push_back(cache.get_or_layout(in, 100, fake));
  }
  in.text = "one too many";
  auto extra = cache.get_or_layout(in, 100, fake);
  EXPECT_EQ(cache.size(), ParagraphLayoutCache::kCapacity);
  // The extra layout is returned but not stored, so a second request builds another. Since extra
  // is still held, its address cannot be reused and the comparison is sound.
  EXPECT_NE(cache.get_or_layout(in, 100, fake).get(), extra.get());
}

TEST_F(GeometryTest, KeysFollowEveryInputAndTheStyleGeneration) {
  ParagraphInput in;
  in.text = "key";
  const uint64_t base = cache_key(in, 100);
  EXPECT_EQ(cache_key(in, 100), base);
  EXPECT_NE(cache_key(in, 101), base);
  // Each copy differs from the base input in one field, so an equal key would point to a field
  // left out of the hash.
  ParagraphInput bold = in;
  bold.style.bold = true;
  EXPECT_NE(cache_key(bold, 100), base);
  ParagraphInput sized = in;
  sized.font_size = 17;
  EXPECT_NE(cache_key(sized, 100), base);
  ParagraphInput cut = in;
  cut.break_overwide_runs = true;
  EXPECT_NE(cache_key(cut, 100), base);
  // This has to come last: it changes the key of the same input, and the earlier comparisons need
  // the base to be current.
  settings::bump_render_style_generation();
  EXPECT_NE(cache_key(in, 100), base);
}

}  // namespace
}  // namespace kova::layout
