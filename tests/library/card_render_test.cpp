// The whole folder and document cards: their derived geometry at rest, hovered and pressed,
// what the preview frame shows, the text cuts, and that the painters draw inside their box.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "components/widgets.h"
#include "library/document_card.h"
#include "library/folder_card.h"
#include "phrase_lines.h"
#include "themes/theme.h"

using namespace kova;

namespace {

constexpr float kWidth = 258;
// The 34 is the 17 px padding on both sides, and the rest keeps the page's 448 : 384 shape. The
// 116 is 17 + 40 + 12 above the preview and 12 + 18 + 17 below it. At 258: 224 x 384 / 448 = 192,
// plus 116 gives 308. The float width keeps the division from truncating.
float card_h(float w) { return (w - 34) * 384 / 448 + 116; }

// Each call builds a separate image with the same pixels, so two results look alike but are
// different objects. The solid red lets count_color find the preview in a painted card.
std::shared_ptr<const QImage> page_image() {
  QImage image(448, 384, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(200, 30, 30));
  return std::make_shared<const QImage>(image);
}

int count_color(const QImage& image, QColor c, int tolerance = 12) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor p = image.pixelColor(x, y);
      // All three channels must be near at once. The bound is strict, so the default 12 accepts
      // differences up to 11.
      n += std::abs(p.red() - c.red()) < tolerance && std::abs(p.green() - c.green()) < tolerance &&
           std::abs(p.blue() - c.blue()) < tolerance;
    }
  return n;
}

}  // namespace

// ---- document card ----

TEST(DocumentCard, HeightOfA258PxCardIs308) { EXPECT_FLOAT_EQ(card_h(kWidth), 308); }

// Emphasis and hover are independent inputs: the first moves the body, the second the footer.
TEST(DocumentCard, EmphasisLiftsTheBodyAndHoverRaisesTheFooter) {
  const Theme t = Theme::builtin(false);
  document_card::DocumentCardModel m;
  struct Case {
    float emphasis, hover;
    bool reduce;
    double body_top, footer_shift, footer_opacity;
  };
  // Without reduced motion the body's top is 3 x (1 - emphasis) and the footer's shift 3 x (1 -
  // hover), so 0.5 gives 1.5 for both. With it the body stays at 3 and the shift at 0 whatever the
  // inputs.
  const Case cases[] = {
      {0, 0, false, 3, 3, 0},
      {1, 1, false, 0, 0, 1},
      {0.5f, 0.5f, false, 1.5, 1.5, 0.5},
      {1, 0.25f, true, 3, 0, 0.25},  // reduced: no lift, no shift; opacity still follows
      {0, 0, true, 3, 0, 0},
  };
  for (const Case& c : cases) {
    const auto l = document_card::look(m, kWidth, card_h(kWidth), c.emphasis, c.hover, c.reduce, t);
    EXPECT_NEAR(l.body.top(), c.body_top, 1e-5) << c.emphasis << " " << c.reduce;
    // The footer's slot: 17 + 40 + 12 + Q + 12 below the body's top.
    const double slot = l.body.top() + 17 + 40 + 12 + (kWidth - 34) * 384 / 448 + 12;
    // The slot is measured from the body's own top, so the lift does not count as footer shift. At
    // rest the body is at 3, the slot at 3 + 273 = 276 and the footer at 279.
    EXPECT_NEAR(l.footer.top() - slot, c.footer_shift, 1e-4) << c.emphasis << " " << c.reduce;
    EXPECT_NEAR(l.footer_opacity, c.footer_opacity, 1e-6);
    // The lift moves the body without stretching it.
    EXPECT_EQ(l.body.height(), card_h(kWidth));
    // The footer ends where the padding begins.
    if (c.footer_shift == 0) EXPECT_NEAR(l.footer.bottom(), l.body.bottom() - 17, 1e-3);
  }
}

TEST(DocumentCard, ShadowsFollowEmphasisEvenWithReducedMotionAndCapAtOne) {
  Theme t = Theme::builtin(false);
  document_card::DocumentCardModel m;
  const auto rest = document_card::look(m, kWidth, card_h(kWidth), 0, 0, false, t);
  // Full emphasis is taken with reduced motion on purpose: the body would stay put, yet the
  // shadows must still grow.
  const auto full = document_card::look(m, kWidth, card_h(kWidth), 1, 0, true, t);
  EXPECT_NEAR(rest.near.color.a, 0.04, 0.003);
  EXPECT_NEAR(rest.far.color.a, 0.06, 0.003);
  // 0.04 x 1.75 = 0.07.
  EXPECT_NEAR(full.near.color.a, 0.04 * 1.75, 0.005);
  EXPECT_EQ(rest.near.y, 1);
  EXPECT_EQ(rest.near.blur, 2);
  EXPECT_EQ(full.near.y, 3);
  EXPECT_EQ(full.near.blur, 7);
  EXPECT_EQ(full.far.y, 9);
  EXPECT_EQ(full.far.blur, 19);
  // An alpha that would pass 1 is drawn at 1.
  EXPECT_FLOAT_EQ(document_card::scaled_alpha(color::Hsla{0, 0, 0, 0.7f}, 1.75f).a, 1.0f);
  // 0.7 x 1.75 would be 1.225 and hits the cap above. 0.2 x 1.5 stays below it, which shows that
  // the factor is applied unchanged there.
  EXPECT_FLOAT_EQ(document_card::scaled_alpha(color::Hsla{0, 0, 0, 0.2f}, 1.5f).a, 0.3f);
  // Dark shadows are black at 16 % and 22 %.
  const Theme dark = Theme::builtin(true);
  EXPECT_NEAR(document_card::near_shadow(dark).a, 0.16, 0.003);
  EXPECT_NEAR(document_card::far_shadow(dark).a, 0.22, 0.003);
  // Zero lightness is black whatever the hue and saturation.
  EXPECT_EQ(document_card::near_shadow(dark).l, 0);
}

TEST(DocumentCard, PreviewFrameShowsImageFadeErrorOrPlaceholder) {
  const Theme t = Theme::builtin(false);
  using document_card::PreviewContent;
  struct Case {
    bool image;
    bool error;
    float fade;
    PreviewContent content;
    float image_opacity, placeholder_opacity;
  };
  // The two opacities add up to 1 while an image fades in, as with 0.25 and 0.75. From a fade of 1
  // on the content is a plain image, and 1.5 is capped. Without an image the fade has no effect:
  // an error hides both layers, and the placeholder is fully opaque.
  const Case cases[] = {
      {true, false, 0.25f, PreviewContent::FadingImage, 0.25f, 0.75f},
      {true, false, 1.0f, PreviewContent::Image, 1, 0},
      {true, false, 1.5f, PreviewContent::Image, 1, 0},
      {true, true, 1.0f, PreviewContent::Image, 1, 0},  // the image wins over the error
      {false, true, 0.3f, PreviewContent::Error, 0, 0},
      {false, false, 1.0f, PreviewContent::Placeholder, 0, 1},
  };
  for (const Case& c : cases) {
    document_card::DocumentCardModel m;
    if (c.image) m.preview_image = page_image();
    if (c.error) m.preview_error = "cannot read";
    m.preview_fade = c.fade;
    const auto l = document_card::look(m, kWidth, card_h(kWidth), 0, 0, false, t);
    EXPECT_EQ(l.content, c.content);
    EXPECT_FLOAT_EQ(l.image_opacity, c.image_opacity);
    EXPECT_FLOAT_EQ(l.placeholder_opacity, c.placeholder_opacity);
    // The frame is 224 x 192 in every case, so the layout does not jump when an image arrives or
    // fails.
    EXPECT_NEAR(l.preview.width(), kWidth - 34, 1e-6);
    EXPECT_NEAR(l.preview.height(), (kWidth - 34) * 384.0 / 448, 1e-4);
  }
}

TEST(DocumentCard, StarOnlyWhenAskedAndAtTheTitleCorner) {
  const Theme t = Theme::builtin(false);
  document_card::DocumentCardModel m;
  // A default model asks for no star, and look() then returns an empty optional.
  EXPECT_FALSE(document_card::look(m, kWidth, card_h(kWidth), 0, 0, false, t).star);
  m.show_star = true;
  const auto l = document_card::look(m, kWidth, card_h(kWidth), 1, 0, false, t);
  // Must stop the test here, because the lines below dereference the optional.
  ASSERT_TRUE(l.star);
  EXPECT_EQ(l.star->size(), QSizeF(28, 28));
  // The box reaches 4 px above the title and 5.5 px past its right edge. Both are measured from
  // the title's own box, so they hold for any emphasis.
  EXPECT_NEAR(l.star->top(), l.title.top() - 4, 1e-6);
  EXPECT_NEAR(l.star->right(), l.title.right() + 5.5, 1e-6);
}

TEST(DocumentCard, TitlesCutAfterTwoLinesAndErrorsAfterThree) {
  const QFont font = components::ui_font(14, 700);
  // 400 characters, far more than three lines of 190 px can hold, so the line limit decides where
  // the text ends.
  const QString long_text = QString("word ").repeated(80);
  const QStringList two = document_card::clamp_lines(long_text, font, 190, 2);
  ASSERT_EQ(two.size(), 2);
  // The ellipsis sits on the last allowed line and adds no line of its own.
  EXPECT_TRUE(two[1].endsWith(QChar(0x2026)));
  EXPECT_EQ(document_card::clamp_lines(long_text, font, 190, 3).size(), 3);
  const QStringList short_title = document_card::clamp_lines("Notes", font, 190, 2);
  ASSERT_EQ(short_title.size(), 1);
  EXPECT_EQ(short_title[0], "Notes");
  // Empty text gives no lines at all, not one empty line.
  EXPECT_TRUE(document_card::clamp_lines("", font, 190, 2).isEmpty());
  // A word longer than the line breaks anywhere rather than spilling.
  const QStringList spill = document_card::clamp_lines(QString(300, 'x'), font, 100, 2);
  ASSERT_EQ(spill.size(), 2);
  // One pixel of slack is left for rounding in the text measurement.
  EXPECT_LE(QFontMetricsF(font).horizontalAdvance(spill[0]), 101);
}

// A Chinese or Japanese title breaks between phrases at every width that holds its widest
// phrase, and its lines put together are the title itself.
TEST(DocumentCard, TitlesBreakBetweenPhrases) {
  const QFont font = components::ui_font(14, 700);
  const QFontMetricsF metrics(font);
  const char* const titles[] = {
      "「保存」と競合しています。別の組み合わせを選んでください。",
      "首頁記錄檔已損毀，已保留為新的記錄。",
  };
  for (const char* t : titles) {
    const QString title = QString::fromUtf8(t);
    const std::vector<bool> inside = test::gaps_inside_phrases(title);
    // The title must hold at least one gap where a break is forbidden. Otherwise the checks below
    // would pass without testing anything.
    ASSERT_TRUE(std::find(inside.begin(), inside.end(), true) != inside.end()) << t;
    // The widest run no line may break.
    double widest = 0;
    qsizetype from = 0;
    for (qsizetype i = 1; i <= title.size(); ++i) {
      // A true entry means that the gap before character i lies inside a phrase, so the run goes
      // on. The end of the title closes the last run without looking up a gap.
      if (i < title.size() && inside[static_cast<std::size_t>(i)]) continue;
      widest = std::max(widest, metrics.horizontalAdvance(title.mid(from, i - from)));
      from = i;
    }
    // Starts just above the widest phrase, where a break between phrases can always be found, and
    // goes on to about the width of the whole title. The steps of 3 px move the break points
    // through the text.
    for (double width = std::ceil(widest) + 1; width <= metrics.horizontalAdvance(title) + 2; width += 3) {
      const QStringList lines = document_card::clamp_lines(title, font, width, 20);
      // Catches dropped or doubled characters as well as an ellipsis. The limit of 20 lines is
      // generous so that nothing should be cut.
      EXPECT_EQ(lines.join(QString()), title) << t << " width " << width;
      qsizetype at = 0;
      for (const QString& line : lines) {
        // The offset is where this line starts in the title. It adds up correctly only because the
        // lines join to the title without gaps.
        EXPECT_FALSE(inside[static_cast<std::size_t>(at)]) << t << " width " << width << " line at " << at;
        // Keeps the offset from running past the title if the lines hold more characters than it
        // does.
        at = std::min(title.size(), at + line.size());
      }
    }
  }
}

TEST(DocumentCard, PaintsTheImageAndTheStarInsideItsWrapper) {
  const Theme t = Theme::builtin(false);
  document_card::DocumentCardModel m;
  m.label = "Plan";
  m.preview_image = page_image();
  m.show_star = true;
  m.is_favorite = true;
  // A margin of 20 px on each side, plus 3 rows for the distance the body can drop.
  QImage image(static_cast<int>(kWidth) + 40, static_cast<int>(card_h(kWidth)) + 43, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    // The block ends the painter before the pixels are read.
    QPainter p(&image);
    document_card::render(p, QPointF(20, 20), m, kWidth, card_h(kWidth), 1, 1, false, t);
  }
  // The page fills P x Q = 224 x 192.
  EXPECT_GT(count_color(image, QColor(200, 30, 30)), 224 * 190);
  // Without the image the red is gone.
  m.preview_image.reset();
  // Without a fresh fill the red of the first painting could remain and spoil the zero count.
  image.fill(Qt::white);
  {
    QPainter p(&image);
    document_card::render(p, QPointF(20, 20), m, kWidth, card_h(kWidth), 1, 1, false, t);
  }
  EXPECT_EQ(count_color(image, QColor(200, 30, 30)), 0);
  // The wider tolerance lets in softened edge pixels of the star, and 20 pixels are enough to
  // prove that it was drawn.
  EXPECT_GT(count_color(image, color::to_qcolor(t.accent), 30), 20);  // the filled star
}

// ---- folder card ----

TEST(FolderCard, RestHoverAndPressDerivedValues) {
  const Theme t = Theme::builtin(false);
  folder_card::FolderCardInfo info{"Projects", "Items: 3", "Plan", "", std::nullopt, nullptr, 3};
  const float h = card_h(kWidth);
  // The folder is laid out on a 240 x 268 grid and stretched to the card. Here sx is 1.075 and sy
  // about 1.149, so the axes scale differently and a mix-up shows.
  const float sx = kWidth / 240, sy = h / 268;
  struct Case {
    folder_card::FolderCardMotion motion;
    float offset, strength, flap_top;
  };
  // The values fit offset = sy x (4 x press - 3 x hover) and strength = hover - 0.7 x press, not
  // below 0. The flap's top is 188 plus 3 x the third motion value plus 2 x press, times sy.
  // Traced for hover 1 and press 0.5: the offset is -1 x sy, the strength 0.65 and the flap at 189
  // x sy. Hover 0.7 with press 1.2 would give a strength of -0.14, so it is 0.
  const Case cases[] = {
      {{}, 0, 0, 188 * sy},
      {{1, {}, 0, 0}, -3 * sy, 1, 188 * sy},
      {{0, {}, 1, 0}, 0, 0, 191 * sy},
      {{0.7f, {}, 0, 1.2f}, sy * (4 * 1.2f - 2.1f), 0, sy * (188 + 2.4f)},  // press beyond hover / 0.7
      {{1, {}, 0, 0.5f}, sy * (2 - 3), 0.65f, sy * 189},
  };
  for (const Case& c : cases) {
    const auto l = folder_card::look(info, kWidth, h, c.motion, t);
    EXPECT_NEAR(l.offset, c.offset, 1e-4);
    EXPECT_NEAR(l.strength, c.strength, 1e-5);
    EXPECT_NEAR(l.flap_top, c.flap_top, 1e-3);
    // The smaller scale is used on both axes, so the shoulder keeps its shape: 6 x 1.075 = 6.45.
    EXPECT_NEAR(l.shoulder, 6 * std::min(sx, sy), 1e-5);
    EXPECT_NEAR(l.flap.top_y, c.flap_top, 1e-3);
    // Flap, back and front sheet all take the same offset, so the card moves as one piece.
    EXPECT_NEAR(l.flap.offset_y, c.offset, 1e-4);
    EXPECT_NEAR(l.back.body_top, c.offset, 1e-4);
    // The label moves with the flap: its bottom is 20 x sy above the card's, plus the offset.
    EXPECT_NEAR(l.count_row.bottom(), h - 20 * sy + c.offset, 1e-3);
    // Stops the test before sheets[0] is read from a list that may be too short.
    ASSERT_EQ(l.back.sheets.size(), 3u);
    EXPECT_NEAR(l.back.sheets[0].y, 48 * sy + c.offset, 1e-3);
  }
  // Back shadows: strength 1 multiplies the near alpha by 2.35, the far one by 2.4.
  const auto hovered = folder_card::look(info, kWidth, h, {1, {}, 0, 0}, t);
  // Full hover without press gives strength 1, where the factors apply in full. The base colours
  // are the document card's shadows, so a change there moves both cards.
  EXPECT_NEAR(hovered.back.back_shadow_near.a, document_card::near_shadow(t).a * 2.35f, 1e-4);
  EXPECT_NEAR(hovered.back.back_shadow_far.a, document_card::far_shadow(t).a * 2.4f, 1e-4);
  EXPECT_FLOAT_EQ(hovered.back.lift, 1);
}

TEST(FolderCard, SheetTableAndCounts) {
  const float sx = 1.1f, sy = 1.2f;
  const auto rest = folder_card::paper_rects({0, 0, 0}, 3, sx, sy, 0);
  ASSERT_EQ(rest.size(), 3u);
  // The columns are x, y, width, height and tilt in degrees, front sheet first. x and width scale
  // with sx, y and height with sy, and the tilt does not scale. The y column falls from 48 to 16,
  // so the sheets behind stick out above the front one.
  const float table[3][5] = {{16, 48, 208, 200, 0}, {21, 32, 200, 216, 1.1f}, {27, 16, 194, 232, 2.2f}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(rest[i].x, table[i][0] * sx, 1e-4);
    EXPECT_NEAR(rest[i].y, table[i][1] * sy, 1e-4);
    EXPECT_NEAR(rest[i].width, table[i][2] * sx, 1e-4);
    EXPECT_NEAR(rest[i].height, table[i][3] * sy, 1e-4);
    EXPECT_NEAR(rest[i].angle, table[i][4] * M_PI / 180, 1e-6);
  }
  // Unit scales and an offset of 5 leave plain numbers: the front sheet rises 18, from 48 to 30,
  // and then moves down by 5 to 35. The second slides from 21 to 27 and tilts from 1.1 to 2.8
  // degrees. The third slides from 27 to 37 and rises 12.
  const auto lifted = folder_card::paper_rects({1, 1, 1}, 3, 1, 1, 5);
  EXPECT_NEAR(lifted[0].y, 48 - 18 + 5, 1e-4);
  EXPECT_NEAR(lifted[0].angle, 0, 1e-7);  // the front sheet never tilts
  EXPECT_NEAR(lifted[1].x, 27, 1e-4);
  EXPECT_NEAR(lifted[1].angle, 2.8 * M_PI / 180, 1e-6);
  EXPECT_NEAR(lifted[2].x, 37, 1e-4);
  EXPECT_NEAR(lifted[2].y, 16 - 12 + 5, 1e-4);
  // One sheet for each document up to three, so 12 documents still show 3.
  const std::pair<uint64_t, size_t> counts[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {12, 3}};
  const Theme t = Theme::builtin(false);
  for (auto [documents, sheets] : counts) {
    EXPECT_EQ(folder_card::paper_rects({}, documents, 1, 1, 0).size(), sheets);
    folder_card::FolderCardInfo info;
    info.document_count = documents;
    const auto l = folder_card::look(info, kWidth, card_h(kWidth), {}, t);
    // With no documents there is no sheet to carry a preview, and the optional stays empty.
    EXPECT_EQ(l.front_sheet.has_value(), documents > 0);
  }
}

TEST(FolderCard, NameHashIsFnv1aAndFixesThePattern) {
  EXPECT_EQ(folder_card::name_hash(""), 0xcbf29ce484222325ull);
  // FNV-1a mixes each byte in before it multiplies. Swapping the two steps gives the older FNV-1
  // and a different value here, and it would redraw the pattern of existing folder names.
  EXPECT_EQ(folder_card::name_hash("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(folder_card::name_hash("foobar"), 0x85944171f73967e8ull);
  const Theme t = Theme::builtin(false);
  folder_card::FolderCardInfo info;
  info.name = "Notes";
  info.document_count = 3;
  const auto a = folder_card::look(info, kWidth, card_h(kWidth), {}, t);
  const auto b = folder_card::look(info, kWidth, card_h(kWidth), {}, t);
  EXPECT_EQ(a.back.seed, b.back.seed);
  // The line ends come from the sheet, its index and the seed. Two separate look() calls must
  // therefore lead to the same mock text, or the lines would flicker between repaints.
  const auto lines_a = folder_card::mock_text(a.back.sheets[1], 1, a.back.seed, {}, a.back.title_line, a.back.text_line);
  const auto lines_b = folder_card::mock_text(b.back.sheets[1], 1, b.back.seed, {}, b.back.title_line, b.back.text_line);
  ASSERT_EQ(lines_a.size(), lines_b.size());
  for (size_t i = 0; i < lines_a.size(); ++i) EXPECT_EQ(lines_a[i].to, lines_b[i].to);
  info.name = "Other";
  // Only the name has changed, so the seed must depend on it.
  EXPECT_NE(folder_card::look(info, kWidth, card_h(kWidth), {}, t).back.seed, a.back.seed);
}

TEST(FolderCard, LightAndDarkPairs) {
  const auto light = folder_card::folder_colors(false);
  const auto dark = folder_card::folder_colors(true);
  // The comparison is exact, so the card's colours must equal what hsla_from_hex yields to the
  // last bit.
  EXPECT_EQ(light.back, color::hsla_from_hex(0xF5F6F8));
  EXPECT_EQ(dark.back, color::hsla_from_hex(0x25292E));
  EXPECT_EQ(light.name, color::hsla_from_hex(0x2A2D31));
  EXPECT_EQ(dark.first_line, color::hsla_from_hex(0xADB2BA));
  folder_card::FolderCardInfo info;
  info.document_count = 1;
  EXPECT_FLOAT_EQ(folder_card::look(info, kWidth, card_h(kWidth), {}, Theme::builtin(false)).back.sheet_shadow.color.a, 0.10f);
  EXPECT_FLOAT_EQ(folder_card::look(info, kWidth, card_h(kWidth), {}, Theme::builtin(true)).back.sheet_shadow.color.a, 0.22f);
}

TEST(FolderCard, StarSitsAtTheEndOfTheNameRowAndTheCardPaintsInside) {
  const Theme t = Theme::builtin(false);
  // 200 wide letters overflow the name row, so the star has to follow the row's box and not the
  // length of the text.
  folder_card::FolderCardInfo info{std::string(200, 'N'), "Items: 12", "Plan", "", std::nullopt, page_image(), 2};
  const float h = card_h(kWidth);
  QImage image(static_cast<int>(kWidth) + 40, static_cast<int>(h) + 40, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  // Declared outside the block because the painter must be finished before the image is read.
  QRectF star_box;
  {
    QPainter p(&image);
    // The folder card leaves painting the star to the caller. render() passes the box to this
    // callback and also returns it, both in the painter's coordinates with the origin included.
    star_box = folder_card::render(p, QPointF(20, 20), info, kWidth, h, {}, [&](QPainter& q, const QRectF& box) {
      q.fillRect(box, QColor(0, 0, 255));
    }, t);
  }
  const auto l = folder_card::look(info, kWidth, h, {}, t);
  // Taking off the origin of 20 brings the box back to look()'s card coordinates. The distances
  // are the same as for the document card's star.
  EXPECT_NEAR(star_box.right() - 20, l.name_row.right() + 5.5, 1e-6);
  EXPECT_NEAR(star_box.top() - 20, l.name_row.top() - 4, 1e-6);
  // Exactly 784 pixels: nothing may cover or clip the box, and nothing else on the card may be
  // this blue.
  EXPECT_EQ(count_color(image, QColor(0, 0, 255)), 28 * 28);
  // The preview image shows on the front sheet, above the flap only.
  EXPECT_GT(count_color(image, QColor(200, 30, 30)), 2000);
  // Nothing outside the card but shadow: the corners of the margin stay white.
  EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(image.width() - 1, 0), QColor(Qt::white));
}

TEST(FolderCard, ACardAtRestDrawnFromItsImageMatchesTheLivePaintingOfWhatItShows) {
  // Neighbouring cases differ in one thing the card shows, so a finished image kept for the
  // wrong card would not match the live painting of the next one.
  const auto image = page_image();
  // The same red as the first image but a separate object.
  const auto other_image = page_image();
  struct Case {
    const char* what;
    folder_card::FolderCardInfo info;
    folder_card::FolderCardMotion motion;
    bool dark;
    QPointF origin;
  };
  const folder_card::FolderCardInfo base{"Projects", "Items: 12", "Plan", "", std::nullopt, image, 3};
  // Changes a copy, so base stays as it is and each case differs from it only in what it names.
  auto with = [&](auto change) {
    folder_card::FolderCardInfo i = base;
    change(i);
    return i;
  };
  // End positions where every spring has settled. Hovered and pressed differ only in the last
  // value, the press.
  const folder_card::FolderCardMotion rest{}, hovered{1, {1, 1, 1}, 1, 0}, pressed{1, {1, 1, 1}, 1, 1};
  // The order matters, since each card follows one that looks almost the same. The last case puts
  // the card at a fraction of a pixel, where an image kept for whole positions would come out
  // shifted or blurred.
  const Case cases[] = {
      {"rest", base, rest, false, {20, 20}},
      {"name", with([](auto& i) { i.name = "Archive"; }), rest, false, {20, 20}},
      {"items", with([](auto& i) { i.item_text = "Items: 3"; }), rest, false, {20, 20}},
      {"title", with([](auto& i) { i.preview_title = "Budget"; }), rest, false, {20, 20}},
      {"count", with([](auto& i) { i.document_count = 1; }), rest, false, {20, 20}},
      {"no documents", with([](auto& i) { i.document_count = 0; }), rest, false, {20, 20}},
      {"another image", with([&](auto& i) { i.preview_image = other_image; }), rest, false, {20, 20}},
      {"error", with([](auto& i) { i.preview_image = nullptr, i.preview_error = "Unreadable"; }), rest, false, {20, 20}},
      {"dark", base, rest, true, {20, 20}},
      {"hovered", base, hovered, false, {20, 20}},
      {"pressed", base, pressed, false, {20, 20}},
      {"half pixel", base, rest, false, {20.5, 20.25}},
  };
  const float h = card_h(kWidth);
  // Takes the motion apart from the case, so the same card can be painted both settled and just
  // off rest. The empty callback leaves the star out.
  auto paint = [&](const Case& c, const folder_card::FolderCardMotion& motion) {
    QImage out(static_cast<int>(kWidth) + 80, static_cast<int>(h) + 80, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::white);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    folder_card::render(p, c.origin, c.info, kWidth, h, motion, {}, Theme::builtin(c.dark));
    return out;
  };
  // Gives the worst single channel difference, so one wrong pixel is enough to fail where a count
  // might hide it.
  auto largest_difference = [](const QImage& a, const QImage& b) {
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) {
        const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
        most = std::max({most, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                         std::abs(p.blue() - q.blue())});
      }
    return most;
  };
  for (const Case& c : cases) {
    // A hair off rest keeps the springs in flight: the card is painted live.
    folder_card::FolderCardMotion live = c.motion;
    // Moves inwards from either end, so hover stays between 0 and 1. Floats just below 1 are about
    // 6e-8 apart, so 1 - 1e-7 is still a different number, while a step under 3e-8 would round
    // back to 1. The change is far too small to see.
    live.hover = c.motion.hover == 0 ? 1e-7f : 1 - 1e-7f;
    const QImage want = paint(c, live);
    // Painted twice with equal inputs: the first painting may have to build the image, and the
    // second can reuse it.
    const QImage first = paint(c, c.motion);
    const QImage again = paint(c, c.motion);
    // Three levels in a channel allow for rounding when a finished image is blended onto the page.
    EXPECT_LE(largest_difference(first, want), 3) << c.what;
    // No tolerance here: building the image and reusing it must give the same pixels.
    EXPECT_EQ(again, first) << c.what;
  }
}
