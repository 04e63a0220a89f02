// The folder card's painted folder (rounded paths, shadows by lift, sheet mixes, mock text,
// the front panel) and the document card's placeholder bars.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>

#include "framework/app.h"
#include "library/document_card.h"
#include "library/folder_card.h"
#include "themes/theme.h"

using namespace kova;
using namespace kova::folder_card;

namespace {

// Checks the cards' geometry mostly as data, without rendering. Paths are flattened into lists of
// points, and the folder's artwork is planned as a sequence of shadow, fill and stroke steps that
// the tests filter by variant type. One shared sample card feeds the plan tests and the single
// test that paints, so a changed number in it moves expectations in several places. Step order
// matters as much as content, because later steps cover earlier ones.
struct Element {
  QPainterPath::ElementType type;
  QPointF at;
};
// Qt stores one cubic as three elements: the CurveToElement with the first control point, then two
// data elements for the second control point and the end. Indices into the result must count all
// three.
std::vector<Element> elements(const QPainterPath& path) {
  std::vector<Element> out;
  for (int i = 0; i < path.elementCount(); ++i) {
    const auto e = path.elementAt(i);
    out.push_back({e.type, QPointF(e.x, e.y)});
  }
  return out;
}
// Counts a curve once, since its two trailing data elements have a type of their own. The
// comparison adds 0 or 1 per element.
int count(const QPainterPath& path, QPainterPath::ElementType type) {
  int n = 0;
  for (const auto& e : elements(path)) n += e.type == type;
  return n;
}
void expect_near(QPointF a, QPointF b, const char* what) {
  EXPECT_NEAR(a.x(), b.x(), 1e-9) << what;
  EXPECT_NEAR(a.y(), b.y(), 1e-9) << what;
}

TEST(RoundedRectPath, StartsOnTheTopEdgeAndRunsClockwise) {
  const QPainterPath path = rotated_rounded_rect_path(QRectF(0, 0, 100, 50), 0, 10, 0, 0);
  const auto e = elements(path);
  ASSERT_GE(e.size(), 2u);
  EXPECT_EQ(e[0].type, QPainterPath::MoveToElement);
  expect_near(e[0].at, {10, 0}, "start");
  EXPECT_EQ(e[1].type, QPainterPath::LineToElement);
  expect_near(e[1].at, {90, 0}, "first line");
  // The first corner: a quadratic curve (a cubic in Qt) ending at (100, 10).
  ASSERT_EQ(e[2].type, QPainterPath::CurveToElement);
  // The curve starts at index 2, so 3 is its second control point and 4 the point where it ends.
  expect_near(e[4].at, {100, 10}, "first corner");
  // One line per side and one curve per corner. The last corner has to end back at the start, or
  // closing the outline would take a fifth line.
  EXPECT_EQ(count(path, QPainterPath::LineToElement), 4);
  EXPECT_EQ(count(path, QPainterPath::CurveToElement), 4);
  EXPECT_EQ(path.boundingRect(), QRectF(0, 0, 100, 50));
  // Clockwise on screen (y down): the signed area is positive.
  const QPolygonF poly = path.toFillPolygon();
  double area = 0;
  // The shoelace sum gives twice the area, which is enough because just the sign is tested. The
  // modulo pairs the last point with the first to close the polygon.
  for (int i = 0; i < poly.size(); ++i) {
    const QPointF a = poly[i], b = poly[(i + 1) % poly.size()];
    area += a.x() * b.y() - b.x() * a.y();
  }
  EXPECT_GT(area, 0);
}

TEST(RoundedRectPath, ZeroRadiusGivesFourLinesAndRotationTurnsAboutTheCentre) {
  const QPainterPath square = rotated_rounded_rect_path(QRectF(0, 0, 100, 50), 0, 0, 0, 0);
  EXPECT_EQ(count(square, QPainterPath::LineToElement), 4);
  EXPECT_EQ(count(square, QPainterPath::CurveToElement), 0);

  // A quarter turn of 100 x 50 about (50, 25), moved by (5, 7): the start (-50, -25) lands
  // at (50 + 25, 25 - 50) + (5, 7).
  const QPainterPath turned = rotated_rounded_rect_path(QRectF(0, 0, 100, 50), M_PI / 2, 0, 5, 7);
  expect_near(elements(turned)[0].at, {80, -18}, "turned start");
  const QRectF box = turned.boundingRect();
  // A quarter turn swaps the sides to 50 x 100. The centre is the pivot, so it moves by the offset
  // alone: (50, 25) + (5, 7) = (55, 32).
  EXPECT_NEAR(box.width(), 50, 1e-9);
  EXPECT_NEAR(box.height(), 100, 1e-9);
  EXPECT_NEAR(box.center().x(), 55, 1e-9);
  EXPECT_NEAR(box.center().y(), 32, 1e-9);

  // The radius is not clamped: a radius beyond half the height still draws every corner.
  EXPECT_EQ(count(rotated_rounded_rect_path(QRectF(0, 0, 40, 20), 0, 30, 0, 0), QPainterPath::CurveToElement), 4);
}

// The numbers are chosen to stay easy to trace: the body covers y 40 to 190 before any offset, and
// its outline clip ends at 40 + 60 = 100. Lift and sheet count are the two things callers vary.
FolderArtwork sample(float lift, std::size_t sheets = 3) {
  FolderArtwork art;
  art.body_fill = color::hsla_from_hex(0x3a6ea5);
  art.sheet_fill = color::hsla_from_hex(0xffffff);
  art.back_shadow_near = color::hsla_from_hex8(0x0000001a);
  art.back_shadow_far = color::hsla_from_hex8(0x00000026);
  art.body_stroke = color::hsla_from_hex(0x2a5e95);
  art.sheet_stroke = color::hsla_from_hex(0xdddddd);
  art.title_line = color::hsla_from_hex(0x444444);
  art.text_line = color::hsla_from_hex(0x999999);
  art.seed = 0x9e3779b97f4a7c15ull;
  art.body_top = 40;
  art.body_width = 200;
  art.body_height = 150;
  art.stroke_clip_height = 60;
  art.lift = lift;
  // Each sheet behind the first sits 10 further right and 4 higher, and the tilt alternates: 0,
  // -0.03, then 0.06 radians.
  for (std::size_t i = 0; i < sheets; ++i)
    art.sheets.push_back({20.0f + 10 * i, 20.0f - 4 * i, 150, 120, 0.03f * (i % 2 ? -1.0f : 1.0f) * i});
  return art;
}

std::vector<ShadowStep> shadows(const std::vector<ArtworkStep>& steps) {
  std::vector<ShadowStep> out;
  for (const auto& s : steps)
    if (auto* sh = std::get_if<ShadowStep>(&s)) out.push_back(*sh);
  return out;
}

TEST(FolderArtwork, LiftDeepensTheBodyShadows) {
  struct Case {
    float lift;
    float near_y, near_blur, far_y, far_blur;
  };
  // Each value grows linearly with the lift. The far blur runs from 6 to 23, so a lift of 0.5
  // gives 6 + 0.5 * 17 = 14.5.
  for (const Case& c : {Case{0, 1, 2, 2, 6}, Case{1, 3, 7, 11, 23}, Case{0.5f, 2, 4.5f, 6.5f, 14.5f}}) {
    // With no sheets the plan holds just the body's two shadows, near before far. The origin (4,
    // 6) moves the body top from 40 to 46.
    const auto s = shadows(plan_artwork(sample(c.lift, 0), {4, 6}));
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].rect, QRectF(4, 46, 200, 150));
    EXPECT_DOUBLE_EQ(s[0].radius, 15);
    EXPECT_EQ(s[0].shadow.x, 0);
    EXPECT_FLOAT_EQ(s[0].shadow.y, c.near_y) << c.lift;
    EXPECT_FLOAT_EQ(s[0].shadow.blur, c.near_blur) << c.lift;
    EXPECT_FLOAT_EQ(s[1].shadow.y, c.far_y) << c.lift;
    EXPECT_FLOAT_EQ(s[1].shadow.blur, c.far_blur) << c.lift;
    EXPECT_EQ(s[0].shadow.spread, 0);
  }
}

TEST(FolderArtwork, BackSheetsComeFirstWithTheirMixAndTheOutlineStopsAtItsClip) {
  const FolderArtwork art = sample(0);
  const auto steps = plan_artwork(art, {0, 0});
  EXPECT_FLOAT_EQ(sheet_mix(0), 0.0f);
  EXPECT_FLOAT_EQ(sheet_mix(1), 0.12f);
  EXPECT_FLOAT_EQ(sheet_mix(2), 0.28f);
  std::vector<color::Hsla> fills;
  std::vector<QRectF> sheet_shadows;
  for (const auto& s : steps) {
    if (auto* f = std::get_if<FillStep>(&s)) fills.push_back(f->color);
    // The radius tells the shadows apart: sheets use 10, the body 15.
    if (auto* sh = std::get_if<ShadowStep>(&s); sh && sh->radius == 10) sheet_shadows.push_back(sh->rect);
  }
  ASSERT_EQ(fills.size(), 4u);  // body, then sheets 2, 1, 0
  EXPECT_EQ(fills[0], art.body_fill);
  EXPECT_EQ(fills[1], color::mix_hsla(art.sheet_fill, art.body_fill, 0.28f));
  // The mix shares belong to the sheet's index, not to its place in the painting order, so the
  // middle fill takes sheet_mix(1).
  EXPECT_EQ(fills[2], color::mix_hsla(art.sheet_fill, art.body_fill, 0.12f));
  EXPECT_EQ(fills[3], art.sheet_fill);
  ASSERT_EQ(sheet_shadows.size(), 3u);
  EXPECT_EQ(sheet_shadows[0], QRectF(40, 12, 150, 120));  // sheet 2, unrotated
  // The outline is looked up by position, so a step added before it shifts this index. A step of
  // another type yields null, which the assertion stops before the dereference.
  const auto* outline = std::get_if<StrokeStep>(&steps[3]);
  ASSERT_TRUE(outline);
  EXPECT_DOUBLE_EQ(outline->width, 0.8);
  // The clip leaves one pixel around the body at the left, top and right, but ends exactly at 40 +
  // 60 = 100 below.
  EXPECT_EQ(*outline->clip, QRectF(QPointF(-1, 39), QPointF(201, 100)));

  // A fourth sheet is not drawn.
  FolderArtwork four = sample(0, 4);
  // The expected four are the body and three sheets; drawing the extra sheet would give five.
  int fills4 = 0;
  for (const auto& s : plan_artwork(four, {0, 0})) fills4 += std::holds_alternative<FillStep>(s);
  EXPECT_EQ(fills4, 4);
}

TEST(FolderArtwork, MockTextFollowsTheSeedAndSkipsTheFrontAndShortSheets) {
  const Hsla title = color::hsla_from_hex(0x111111), text = color::hsla_from_hex(0x777777);
  const FolderSheet sheet{10, 10, 150, 120, 0};
  const auto a = mock_text(sheet, 1, 42, {0, 0}, title, text);
  const auto b = mock_text(sheet, 1, 42, {0, 0}, title, text);
  ASSERT_FALSE(a.empty());
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].to, b[i].to);
  // Lines at 16, 30, 38.5, ... while below height - 14 = 106: 16, 30, then 8 more.
  ASSERT_EQ(a.size(), 10u);
  // Line offsets count from the sheet's top at 10, so 16 becomes 26. The left end is inset by 12,
  // hence x = 22 further down.
  EXPECT_DOUBLE_EQ(a[0].from.y(), 26);
  EXPECT_DOUBLE_EQ(a[1].from.y(), 40);
  EXPECT_DOUBLE_EQ(a[2].from.y(), 48.5);
  EXPECT_DOUBLE_EQ(a[0].width, 4);
  EXPECT_EQ(a[0].color, title);
  EXPECT_DOUBLE_EQ(a[1].width, 3);
  EXPECT_EQ(a[1].color, text);
  EXPECT_DOUBLE_EQ(a[0].from.x(), 22);

  // The first line's length from the state i + seed + 1 advanced once.
  uint64_t state = 1 + 42 + 1;
  // One xorshift round, repeated here so that a change of generator or shifts shows up. The start
  // 44 leaves a remainder of 484, so f = 0.42 + 0.3 * 0.484 = 0.5652.
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  const double f = 0.42 + 0.3 * static_cast<double>(state % 1000) / 1000.0;
  // The usable width is 150 less an inset of 12 on both sides, 126, so this line ends near 93.2.
  EXPECT_NEAR(a[0].to.x(), 22 + f * 126, 1e-9);

  // Another seed or another sheet index writes other text.
  EXPECT_NE(mock_text(sheet, 1, 43, {0, 0}, title, text)[0].to, a[0].to);
  EXPECT_NE(mock_text(sheet, 2, 42, {0, 0}, title, text)[0].to, a[0].to);
  // The state wraps around instead of overflowing.
  EXPECT_FALSE(mock_text(sheet, 2, ~0ull, {0, 0}, title, text).empty());

  EXPECT_TRUE(mock_text(sheet, 0, 42, {0, 0}, title, text).empty());
  // A height of 30 puts the limit at 30 - 14 = 16, and a line at 16 is not below it. Half a pixel
  // more lets exactly one line in.
  EXPECT_TRUE(mock_text({0, 0, 150, 30, 0}, 1, 42, {0, 0}, title, text).empty());
  EXPECT_EQ(mock_text({0, 0, 150, 30.5f, 0}, 1, 42, {0, 0}, title, text).size(), 1u);

  // Rotated lines turn about the sheet's centre.
  const auto turned = mock_text({0, 0, 100, 100, static_cast<float>(M_PI)}, 1, 42, {0, 0}, title, text);
  // Unturned, the line starts at (12, 16); half a turn about (50, 50) takes it to (88, 84).
  EXPECT_NEAR(turned[0].from.x(), 88, 1e-4);  // the angle is a float
  EXPECT_NEAR(turned[0].from.y(), 84, 1e-4);
}

TEST(FolderFront, PathFollowsTheShoulderAndTheRoundedBottom) {
  FolderFront f;
  f.scale_x = 1;
  // The NaN stands in for a missing vertical scale. It must not spread into the points, and the
  // radius check at the end expects the full 15 for it.
  f.scale_y = std::nanf("");
  f.offset_y = 10;
  f.shoulder_y = 40;
  f.shoulder_run = 20;
  f.top_y = 30;
  f.width = 200;
  f.bottom_y = 150;
  const QPainterPath path = front_path(f, {5, 0});
  const auto e = elements(path);
  expect_near(e[0].at, {5, 50}, "start at the left shoulder");
  // The vertical offset is added to each height: the top is 10 + 30 = 40 and the bottom 10 + 150 =
  // 160, so the box is 120 high.
  EXPECT_EQ(path.boundingRect(), QRectF(5, 40, 200, 120));
  EXPECT_EQ(count(path, QPainterPath::CurveToElement), 4);
  EXPECT_DOUBLE_EQ(body_radius(1, std::nanf("")), 15);
  EXPECT_DOUBLE_EQ(body_radius(2, 0.5f), 7.5);
}

TEST(FolderArtwork, PaintsInsideItsCanvas) {
  QImage image(260, 260, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter p(&image);
  const FolderArtwork art = sample(1);
  paint_artwork(p, art, QRectF(20, 20, 240, 240));
  FolderFront front;
  front.fill = color::hsla_from_hex(0x4a7eb5);
  front.offset_y = 110;
  front.shoulder_y = 20;
  front.shoulder_run = 20;
  front.width = 200;
  front.bottom_y = 100;
  paint_front(p, front, QRectF(20, 20, 240, 240));
  p.end();
  // The front panel covers the lower body; the front sheet covers the body above it, and the
  // body shows beside the sheets.
  EXPECT_EQ(image.pixelColor(120, 200).rgb(), color::to_qcolor(front.fill).rgb());
  // The canvas is white like the sheet, but the body lies under this point, so white here can come
  // only from the sheet painted over it.
  EXPECT_EQ(image.pixelColor(120, 100).rgb(), color::to_qcolor(art.sheet_fill).rgb());
  EXPECT_EQ(image.pixelColor(28, 100).rgb(), color::to_qcolor(art.body_fill).rgb());
}

TEST(DocumentCardPlaceholder, FiveBarsAtTheirSharesTenPixelsApart) {
  const auto bars = document_card::placeholder_bars(200);
  // The shares are 0.92, 1, 0.76, 0.88 and 0.62 of the given width. Tops advance by 15, the bar's
  // 5 plus the gap.
  const double widths[] = {184, 200, 152, 176, 124};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_NEAR(bars[i].width(), widths[i], 1e-9) << i;
    EXPECT_DOUBLE_EQ(bars[i].height(), 5);
    EXPECT_DOUBLE_EQ(bars[i].top(), i * 15.0);
  }
  const Theme t = Theme::builtin_default();
  EXPECT_EQ(document_card::placeholder_color(t), color::mix_hsla(t.surface, t.border, 0.45f));
}

}  // namespace
