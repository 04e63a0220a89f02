// The real text system over the installed fonts (Noto Sans, Noto Sans CJK, Noto Color Emoji).
#include "text_layout/hb_text_system.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <cmath>

#include "text_layout/layout.h"

namespace kova::layout {
namespace {

fonts::Font ui_font() { return font_for_style(TextStyle{}, FontRole::Ui); }

// Each view has a text system of its own; a CJK face's bytes (tens of MB) exist once.
TEST(HbTextSystemTest, TextSystemsShareTheBytesOfAFace) {
  HbTextSystem a, b;
  const std::string text = "ab 中文";
  ShapedLine one = a.shape_line(text, 16, {{text.size(), ui_font()}});
  ShapedLine two = b.shape_line(text, 16, {{text.size(), ui_font()}});
  ASSERT_EQ(one.glyphs.size(), 5u);
  ASSERT_EQ(two.glyphs.size(), 5u);
  for (size_t i : {0, 3}) {
    const QByteArray da = a.font_data(one.glyphs[i].font_id), db = b.font_data(two.glyphs[i].font_id);
    ASSERT_FALSE(da.isEmpty());
    EXPECT_EQ(da.constData(), db.constData()) << "glyph " << i;
    EXPECT_EQ(two.glyphs[i].glyph_id, one.glyphs[i].glyph_id);
    EXPECT_TRUE(b.raw_font(two.glyphs[i].font_id, 16).isValid());
  }
  EXPECT_TRUE(a.font_data(0).isEmpty());
}

// Qt reads a collection's first face only; a later face of one must still draw from its own
// tables: its family, and the glyphs its character map gives (these ideographs differ by region).
TEST(HbTextSystemTest, ACollectionFaceDrawsFromItsOwnTables) {
  HbTextSystem ts;
  const std::string text = "直骨";
  ShapedLine line = ts.shape_line(text, 16, {{text.size(), ui_font()}});
  ASSERT_EQ(line.glyphs.size(), 2u);
  const QRawFont raw = ts.raw_font(line.glyphs[0].font_id, 16);
  ASSERT_TRUE(raw.isValid());
  EXPECT_EQ(raw.familyName().toStdString(), "Noto Sans CJK SC");
  const QList<quint32> ids = raw.glyphIndexesForString(QString::fromStdString(text));
  ASSERT_EQ(ids.size(), 2);
  EXPECT_EQ(ids[0], line.glyphs[0].glyph_id);
  EXPECT_EQ(ids[1], line.glyphs[1].glyph_id);
}

TEST(HbTextSystemTest, GlyphsCarryByteIndicesInTextOrder) {
  HbTextSystem ts;
  const std::string text = "ab 中文";
  ShapedLine line = ts.shape_line(text, 16, {{text.size(), ui_font()}});
  ASSERT_EQ(line.glyphs.size(), 5u);
  const size_t expected[] = {0, 1, 2, 3, 6};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(line.glyphs[i].index, expected[i]);
  for (size_t i = 1; i < 5; ++i) EXPECT_GT(line.glyphs[i].x, line.glyphs[i - 1].x);
  EXPECT_GT(line.ascent, 10);
  EXPECT_GT(line.descent, 2);
  EXPECT_NEAR(line.width, line.glyphs[4].x + 16, 1.0);  // an ideograph is one em wide
  // The ideographs come from a fallback face that has them: a second glyph run.
  EXPECT_NE(line.glyphs[3].font_id, line.glyphs[0].font_id);
  EXPECT_EQ(line.run_count, 2u);
  for (const ShapedGlyph& g : line.glyphs) EXPECT_NE(g.glyph_id, 0u);
}

TEST(HbTextSystemTest, EmojiClustersUseTheColourFace) {
  HbTextSystem ts;
  const std::string text = "a\U0001F600\u2764\uFE0F\U0001F1EF\U0001F1F5";
  ShapedLine line = ts.shape_line(text, 16, {{text.size(), ui_font()}});
  ASSERT_GE(line.glyphs.size(), 4u);
  EXPECT_FALSE(line.glyphs[0].emoji);
  for (size_t i = 1; i < line.glyphs.size(); ++i) {
    EXPECT_TRUE(line.glyphs[i].emoji) << i;
    EXPECT_TRUE(ts.is_color_face(line.glyphs[i].font_id));
  }
  EXPECT_EQ(line.glyphs.back().index, text.size() - 8);  // the flag is one glyph
}

// The colour pictures of a line as drawn, and what they sit between.
struct Drawn {
  std::vector<std::pair<float, float>> pictures;  // left and right edge of each image
  float a_ink_right = 0, b_ink_left = 0;          // of the letters before and after
  float width = 0;
  float caret_after = 0;                          // at the space after the emoji
};

Drawn draw(HbTextSystem& ts, const std::string& text, FontRole role) {
  ParagraphInput in;
  in.text = text;
  in.font_size = 16;
  in.font_role = role;
  const ParagraphLayout p = layout_paragraph(in, 1000, ts);
  Drawn d;
  d.width = p.shaped_width;
  for (const PlacedGlyph& g : p.glyphs) {
    if (!g.emoji) continue;
    if (std::optional<HbTextSystem::ColorGlyph> c = ts.color_glyph(g.font_id, g.glyph_id, g.font_size))
      d.pictures.emplace_back(g.x + g.lead + c->left, g.x + g.lead + c->left + c->width);
  }
  const PlacedGlyph &a = p.glyphs.front(), &b = p.glyphs.back();
  const std::optional<GlyphBox> ab = ts.glyph_bounds(a.font_id, 16, 'a'), bb = ts.glyph_bounds(b.font_id, 16, 'b');
  if (ab) d.a_ink_right = a.x + a.lead + ab->x + ab->width;
  if (bb) d.b_ink_left = b.x + b.lead + bb->x;
  d.caret_after = p.point_for_offset(0, text.size() - 2);
  return d;
}

// A sequence joined by U+200D that the emoji face cannot draw as one picture is drawn as
// its separate pictures, each with the room it has alone; one it joins is one picture.
TEST(HbTextSystemTest, JoinedEmojiSequencesTakeTheRoomTheirPicturesNeed) {
  HbTextSystem ts;
  const std::string man = "\U0001F468", woman = "\U0001F469", boy = "\U0001F466", zwj = "\u200D";
  struct Case {
    std::string sequence, alone;  // alone: the same pictures without a joiner
    size_t pictures;
  };
  const Case cases[] = {
      {man + zwj + woman, man + woman, 2},              // no picture for a couple without a child
      {man + zwj + woman + zwj, man + woman, 2},        // a joiner still waiting for its picture
      {man + zwj + woman + zwj + boy, "\U0001F600", 1},  // the family is one picture
  };
  for (FontRole role : {FontRole::Ui, FontRole::Document, FontRole::Mono}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "role " << static_cast<int>(role) << " pictures " << c.pictures);
      const Drawn joined = draw(ts, "a " + c.sequence + " b", role);
      const Drawn alone = draw(ts, "a " + c.alone + " b", role);
      ASSERT_EQ(joined.pictures.size(), c.pictures);
      ASSERT_EQ(alone.pictures.size(), c.pictures);
      EXPECT_GE(joined.pictures.front().first, joined.a_ink_right);
      EXPECT_LE(joined.pictures.back().second, joined.b_ink_left);
      for (size_t i = 0; i < c.pictures; ++i) {
        EXPECT_NEAR(joined.pictures[i].first, alone.pictures[i].first, 0.01) << i;
        EXPECT_NEAR(joined.pictures[i].second, alone.pictures[i].second, 0.01) << i;
      }
      EXPECT_NEAR(joined.width, alone.width, 0.01);
      EXPECT_NEAR(joined.caret_after, alone.caret_after, 0.01);
    }
  }
}

TEST(HbTextSystemTest, BoundsAndPainting) {
  HbTextSystem ts;
  ParagraphInput in;
  in.text = "Hi，\U0001F600";
  in.font_size = 32;
  in.wrap_mode = WrapMode::TotalFit;
  ParagraphLayout p = layout_paragraph(in, 1000, ts);
  const PlacedGlyph& comma = p.glyphs[2];
  std::optional<GlyphBox> box = ts.glyph_bounds(comma.font_id, 32, 0xFF0C);
  ASSERT_TRUE(box);
  EXPECT_TRUE(std::isfinite(box->x) && box->width > 0 && box->x + box->width < 16);  // ink in the left half

  QImage image(200, 60, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  QtPaintTarget target(painter, ts);
  ThemeColors theme;
  theme.colors[0] = 0x000000FF;
  p.paint_runs(0, 0, 0, 60, theme, target);
  painter.end();
  int dark = 0, coloured = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.lightness() < 80) ++dark;
      if (c.saturation() > 120 && c.value() > 120) ++coloured;
    }
  }
  EXPECT_GT(dark, 50);      // the letters
  EXPECT_GT(coloured, 50);  // the emoji in its own colours
}

TEST(HbTextSystemTest, OverlongClustersShapeOnlyTheirFirstMarks) {
  HbTextSystem ts;
  // a with 2,000 acute accents, then b: one cluster of 4,001 bytes before b.
  std::string text = "a";
  for (int i = 0; i < 2000; ++i) text += "\u0301";
  text += "b";
  ShapedLine line = ts.shape_line(text, 16, {{text.size(), ui_font()}});
  ASSERT_FALSE(line.glyphs.empty());
  EXPECT_LE(line.glyphs.size(), kMaxShapedClusterMarks + 2);
  EXPECT_EQ(line.glyphs.front().index, 0u);
  EXPECT_EQ(line.glyphs.back().index, text.size() - 1);  // b keeps its byte index
  // Only the base and its first marks are shaped.
  for (size_t i = 0; i + 1 < line.glyphs.size(); ++i) EXPECT_LT(line.glyphs[i].index, 1 + 2 * kMaxShapedClusterMarks);
  EXPECT_GT(line.glyphs.back().x, line.glyphs.front().x);
  const std::string short_cluster = "a\u0301\u0323";
  EXPECT_EQ(shaped_cluster_length(short_cluster), short_cluster.size());
  EXPECT_EQ(shaped_cluster_length(text.substr(0, text.size() - 1)), 1 + 2 * kMaxShapedClusterMarks);
}

TEST(HbTextSystemTest, CodeShowsTheCharactersItHolds) {
  HbTextSystem ts;
  // A code font with programming ligatures, as code paragraphs ask for it.
  fonts::Font code = font_for_style(TextStyle{}, FontRole::Mono);
  code.family = "JetBrains Mono";
  auto glyph_of = [&](std::string_view c) {
    ShapedLine one = ts.shape_line(c, 16, {{c.size(), code}});
    return one.glyphs.size() == 1 ? one.glyphs[0].glyph_id : 0u;
  };
  for (const std::string text : {"->", "=>", "!=", "-->"}) {
    ShapedLine line = ts.shape_line(text, 16, {{text.size(), code}});
    ASSERT_EQ(line.glyphs.size(), text.size()) << text;
    for (size_t i = 0; i < text.size(); ++i) {
      EXPECT_EQ(line.glyphs[i].glyph_id, glyph_of(text.substr(i, 1))) << text << " at " << i;
      EXPECT_NE(line.glyphs[i].glyph_id, 0u);
    }
  }
}

// The document families start with a CJK face whose curly quotes are wide: beside Latin letters
// they come from the list's Latin face, beside CJK ones from the CJK face.
TEST(HbTextSystemTest, CurlyQuotesTakeTheFaceOfTheirScript) {
  HbTextSystem ts;
  auto layout = [&](const std::string& text) {
    ParagraphInput in;
    in.text = text;
    in.font_size = 16;
    in.line_height = 24;
    in.font_role = FontRole::Document;
    in.wrap_mode = WrapMode::TotalFit;
    return layout_paragraph(in, 800, ts);
  };
  const ParagraphLayout curly = layout("can\u2019t"), straight = layout("can't");
  ASSERT_GT(straight.content_width, 0);
  EXPECT_LT(std::abs(curly.content_width - straight.content_width), 0.15f * straight.content_width)
      << curly.content_width << " against " << straight.content_width;
  const std::string hanzi = "\u4E2D\u6587\u201C\u5F15\u53F7\u201D";
  const ParagraphLayout cjk = layout(hanzi);
  ASSERT_EQ(cjk.glyphs.size(), 6u);
  const std::string cjk_family = ts.face_family(cjk.glyphs[0].font_id);
  for (size_t i : {2, 5}) EXPECT_EQ(ts.face_family(cjk.glyphs[i].font_id), cjk_family) << "mark " << i;
  ASSERT_EQ(curly.glyphs.size(), 5u);
  EXPECT_NE(ts.face_family(curly.glyphs[3].font_id), cjk_family);
}

}  // namespace
}  // namespace kova::layout
