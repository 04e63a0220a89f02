// Italic and bold italic text over the installed fonts: the default document family
// ("Microsoft YaHei", i.e. Noto Sans CJK SC) has no italic face and must come out
// slanted; families with italic faces must use them. A family without a bold face
// (Noto Sans Symbols2) is emboldened for bold.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "app/fonts.h"
#include "text_layout/hb_text_system.h"
#include "text_layout/layout.h"

namespace kova::layout {
namespace {

bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

TEST(ItalicFace, MatchingGivesTheItalicFaceOrASyntheticSlant) {
  struct Case {
    const char* family;
    float weight;
    bool italic;
    const char* file;  // a part of the face's file name
    bool slanted;
    bool embolden = false;
  };
  const Case cases[] = {
      {"Microsoft YaHei", 400, false, "NotoSansCJK-Regular", false},
      {"Microsoft YaHei", 400, true, "NotoSansCJK-Regular", true},
      {"Microsoft YaHei", 700, false, "NotoSansCJK-Bold", false},
      {"Microsoft YaHei", 700, true, "NotoSansCJK-Bold", true},
      {"Segoe UI", 400, true, "NotoSans-Italic", false},
      {"Segoe UI", 700, true, "NotoSans-BoldItalic", false},
      {"DejaVu Sans", 400, true, "DejaVuSans-Oblique", false},
      {"Consolas", 400, true, "JetBrainsMono-Italic", false},
      {"Noto Sans Symbols2", 400, false, "NotoSansSymbols2-Regular", false, false},
      {"Noto Sans Symbols2", 700, false, "NotoSansSymbols2-Regular", false, true},
      {"Noto Sans Symbols2", 700, true, "NotoSansSymbols2-Regular", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.weight) + (c.italic ? " italic" : ""));
    std::optional<fonts::FaceMatch> face = fonts::match_face(c.family, c.weight, c.italic);
    ASSERT_TRUE(face);
    EXPECT_TRUE(contains(face->file, c.file)) << face->file;
    if (c.slanted) {
      EXPECT_NEAR(face->slant, fonts::kSyntheticSlant, 1e-6);
    } else {
      EXPECT_EQ(face->slant, 0.0f);
    }
    EXPECT_EQ(face->embolden, c.embolden);
  }
}

// One paragraph "a *b* **c** ***d***" in the document role: the face of each letter.
TEST(ItalicFace, EmphasisRunsShapeWithSlantedOrItalicFaces) {
  fonts::test_hooks::reset();
  auto style = [](bool bold, bool italic) {
    TextStyle s;
    s.bold = bold;
    s.italic = italic;
    return s;
  };
  for (const char* family : {"", "Segoe UI"}) {
    SCOPED_TRACE(family);
    HbTextSystem ts;
    ParagraphInput in;
    in.text = "a b c d";
    in.font_size = 20;
    in.font_role = FontRole::Document;
    in.runs = {{2, 3, style(false, true)}, {4, 5, style(true, false)}, {6, 7, style(true, true)}};
    if (*family) {
      in.style.family = std::make_shared<const std::string>(family);
      for (StyledRun& r : in.runs) r.style.family = in.style.family;
    }
    ParagraphLayout p = layout_paragraph(in, 1000, ts);
    auto face_of = [&](uint64_t offset) {
      for (const PlacedGlyph& g : p.glyphs)
        if (g.offset == offset) return g.font_id;
      ADD_FAILURE() << "no glyph at " << offset;
      return FontId{0};
    };
    const FontId plain = face_of(0), em = face_of(2), strong = face_of(4), both = face_of(6);
    EXPECT_EQ(ts.face_slant(plain), 0.0f);
    EXPECT_EQ(ts.face_slant(strong), 0.0f);
    if (*family) {
      // Noto Sans has true italics: no slant, the italic files.
      EXPECT_TRUE(contains(ts.face_file(em), "NotoSans-Italic")) << ts.face_file(em);
      EXPECT_TRUE(contains(ts.face_file(both), "NotoSans-BoldItalic")) << ts.face_file(both);
      EXPECT_EQ(ts.face_slant(em), 0.0f);
      EXPECT_EQ(ts.face_slant(both), 0.0f);
    } else {
      // The CJK family has no italics: its own upright faces, slanted.
      EXPECT_EQ(ts.face_file(em), ts.face_file(plain));
      EXPECT_TRUE(contains(ts.face_file(both), "NotoSansCJK-Bold")) << ts.face_file(both);
      EXPECT_EQ(ts.face_file(both), ts.face_file(strong));
      EXPECT_GT(ts.face_slant(em), 0.1f);
      EXPECT_GT(ts.face_slant(both), 0.1f);
    }
    EXPECT_NE(em, plain);
    EXPECT_NE(both, strong);
  }
}

// A character no document family has comes from a system face chosen per style.
TEST(ItalicFace, SystemFallbackFollowsWeightAndStyle) {
  fonts::test_hooks::reset();
  HbTextSystem ts;
  const std::string armenian = "\u0531";
  struct Case {
    bool bold, italic;
    const char* file;
  };
  const Case cases[] = {{false, false, "DejaVuSans.ttf"},
                        {false, true, "DejaVuSans-Oblique.ttf"},
                        {true, false, "DejaVuSans-Bold.ttf"},
                        {true, true, "DejaVuSans-BoldOblique.ttf"},
                        {false, false, "DejaVuSans.ttf"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bold ? "bold " : "") + (c.italic ? "italic" : ""));
    TextStyle s;
    s.bold = c.bold;
    s.italic = c.italic;
    ShapedLine line = ts.shape_line(armenian, 20, {{armenian.size(), font_for_style(s, FontRole::Document)}});
    ASSERT_EQ(line.glyphs.size(), 1u);
    EXPECT_NE(line.glyphs[0].glyph_id, 0u);
    EXPECT_TRUE(contains(ts.face_file(line.glyphs[0].font_id), c.file)) << ts.face_file(line.glyphs[0].font_id);
  }
}

// Mean x of the dark pixels in rows [y0, y1) and columns [x0, x1).
double ink_x(const QImage& image, int x0, int x1, int y0, int y1) {
  double sum = 0;
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (image.pixelColor(x, y).lightness() < 128) {
        sum += x;
        ++n;
      }
  return n ? sum / n : std::nan("");
}

// Draws "I" at 80 px in the document face on two baselines in one call and measures how
// far the top of each stem sits right of its foot.
TEST(ItalicFace, SlantedFacesPaintLeaningAboutEachBaseline) {
  fonts::test_hooks::reset();
  HbTextSystem ts;
  double upright_foot[2] = {0, 0};
  for (bool italic : {false, true}) {
    SCOPED_TRACE(italic ? "italic" : "upright");
    TextStyle s;
    s.italic = italic;
    ShapedLine line = ts.shape_line("I", 80, {{1, font_for_style(s, FontRole::Document)}});
    ASSERT_EQ(line.glyphs.size(), 1u);
    const FontId face = line.glyphs[0].font_id;
    std::optional<GlyphBox> box = ts.glyph_bounds(face, 80, 'I');
    ASSERT_TRUE(box);
    const float height = std::abs(box->height);  // cap height
    ASSERT_GT(height, 40);

    QImage image(200, 260, QImage::Format_ARGB32);
    image.fill(Qt::white);
    const float baselines[] = {100, 230};
    {
      QPainter painter(&image);
      painter.setPen(Qt::black);
      ts.draw_glyphs(painter, face, 80, {line.glyphs[0].glyph_id, line.glyphs[0].glyph_id},
                     {QPointF(60, baselines[0]), QPointF(60, baselines[1])});
    }
    for (int i = 0; i < 2; ++i) {
      const float base = baselines[i];
      const int b = static_cast<int>(base);
      const int band = static_cast<int>(height / 4);
      const double foot = ink_x(image, 0, 200, b - band, b);
      const double top = ink_x(image, 0, 200, b - static_cast<int>(height), b - static_cast<int>(height) + band);
      ASSERT_FALSE(std::isnan(foot) || std::isnan(top)) << base;
      const double lean = top - foot;
      if (italic) {
        // Centres of bands 3/4 of the cap height apart: 0.2 x that.
        EXPECT_NEAR(lean, 0.2 * height * 0.75, 3.0) << base;
        // The foot band's centre, height / 8 above the baseline, moves by 0.2 x that
        // from where the upright stem stands: the glyph leans about its own baseline.
        EXPECT_NEAR(foot, upright_foot[i] + 0.2 * height / 8, 1.5) << base;
      } else {
        EXPECT_NEAR(lean, 0.0, 1.0) << base;
        upright_foot[i] = foot;
      }
    }
  }
}

// A bold run in a family without a bold face: wider advance, wider ink.
TEST(ItalicFace, BoldWithoutABoldFaceIsEmboldened) {
  fonts::test_hooks::reset();
  HbTextSystem ts;
  const std::string square = "\u25A0";
  float advance[2] = {0, 0};
  int ink[2] = {0, 0};
  for (bool bold : {false, true}) {
    SCOPED_TRACE(bold ? "bold" : "regular");
    TextStyle s;
    s.bold = bold;
    s.family = std::make_shared<const std::string>("Noto Sans Symbols2");
    ShapedLine line = ts.shape_line(square, 48, {{square.size(), font_for_style(s, FontRole::Document)}});
    ASSERT_EQ(line.glyphs.size(), 1u);
    const FontId face = line.glyphs[0].font_id;
    EXPECT_TRUE(contains(ts.face_file(face), "NotoSansSymbols2-Regular")) << ts.face_file(face);
    EXPECT_EQ(ts.face_embolden(face, 48), bold ? 2.0f : 0.0f);
    advance[bold] = line.width;

    QImage image(120, 80, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
      QPainter painter(&image);
      painter.setPen(Qt::black);
      ts.draw_glyphs(painter, face, 48, {line.glyphs[0].glyph_id}, {QPointF(20, 60)});
    }
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, 40).lightness() < 128) ++ink[bold];
  }
  EXPECT_NEAR(advance[1] - advance[0], 2.0f, 0.01f);
  EXPECT_GT(ink[0], 10);
  EXPECT_NEAR(ink[1] - ink[0], 2, 1);
}

}  // namespace
}  // namespace kova::layout
