// The shadow: stops and segments, the bitmap's bounded size, the mask text, the blurs, the tile
// cache's key and the pixels of the shadow alone.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "themes/color.h"
#include "themes/theme.h"
#include "workspace_surface/shadow.h"
#include "workspace_surface/surface.h"

using namespace kova;
using namespace kova::workspace_surface;
using namespace kova::shadow;

namespace {

SurfaceGeometry geometry(float w, float h, std::optional<std::pair<float, float>> gap = std::nullopt, float inset = 30) {
  SurfaceGeometry g;
  g.origin = {20, 40};
  g.size = {w, h};
  g.top_inset = inset;
  if (gap) {
    g.gap_present = true;
    g.gap_x = g.origin.x + gap->first;
    g.gap_width = gap->second;
  }
  return g;
}

// Paints the shadow of `g` through `state` into a scratch image.
void paint(SurfaceState& state, const SurfaceGeometry& g, const Theme& theme = Theme::builtin_default()) {
  QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  PaintContext ctx{p, 1.0, {}, {}};
  build_window_shadow(state, g, theme, ctx);
}

}  // namespace

TEST(ShadowStops, FinishRoundsTheLastStopAndDropsEmptyRuns) {
  struct Case {
    const char* name;
    std::vector<ShadowStop> stops;
    ShadowStop last;
    std::vector<StopSegment> want;
  };
  const Case cases[] = {
      {"rounded up to a half", {{0, 0}}, {15.2f, 15.2f}, {{0, 31, 0, 15.5f}}},
      {"already on a half", {{0, 0}}, {15.5f, 115.5f}, {{0, 31, 0, 115.5f}}},
      {"a compressed stretch",
       {{0, 0}, {46.5f, 46.5f}, {47.5f, 83.5f}},
       {94, 130},
       {{0, 93, 0, 46.5f}, {93, 95, 46.5f, 83.5f}, {95, 188, 83.5f, 130}}},
      {"an empty run is dropped", {{0, 0}, {0.2f, 5}}, {1, 1}, {{0, 2, 4.8f, 1}}},
  };
  for (const auto& c : cases) {
    const auto got = finish_stops(c.stops, c.last);
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].pixel_start, c.want[i].pixel_start) << c.name << " " << i;
      EXPECT_EQ(got[i].pixel_end, c.want[i].pixel_end) << c.name << " " << i;
      EXPECT_FLOAT_EQ(got[i].target_start, c.want[i].target_start) << c.name << " " << i;
      EXPECT_FLOAT_EQ(got[i].target_end, c.want[i].target_end) << c.name << " " << i;
    }
  }
}

TEST(ShadowStops, TheBitmapKeepsShortStretchesAndCollapsesLongOnes) {
  struct Case {
    float width;
    std::optional<std::pair<float, float>> gap;
    float want_width;
    float want_gap_start;
    float want_gap_width;
  };
  const Case cases[] = {
      {20, {}, 20, 0, 0},     {63, {}, 63, 0, 0},       {64, {}, 64, 0, 0},          {65, {}, 64, 0, 0},
      {2560, {}, 64, 0, 0},   {400, {{100, 160}}, 192, 64, 64}, {400, {{30, 40}}, 134, 30, 40},
      {2560, {{0, 160}}, 128, 0, 64}, {400, {{-500, 100}}, 64, 0, 0},
  };
  for (const auto& c : cases) {
    const auto plan = plan_shadow(geometry(c.width, 300, c.gap));
    EXPECT_FLOAT_EQ(plan.width, c.want_width) << c.width;
    EXPECT_EQ(plan.gap, c.gap && c.want_gap_width > 0) << c.width;
    EXPECT_FLOAT_EQ(plan.gap_start, c.want_gap_start) << c.width;
    EXPECT_FLOAT_EQ(plan.gap_width, c.want_gap_width) << c.width;
    // The segments cover the whole target: from the margin outside to the margin outside.
    EXPECT_FLOAT_EQ(plan.columns.front().target_start, 0);
    EXPECT_NEAR(plan.columns.back().target_end, c.width + 30, 0.5f) << c.width;
  }
  // Vertically the tab band stays whole and the rest collapses.
  EXPECT_FLOAT_EQ(plan_shadow(geometry(400, 50)).height, 50);
  EXPECT_FLOAT_EQ(plan_shadow(geometry(400, 300)).height, 94);
  EXPECT_FLOAT_EQ(plan_shadow(geometry(400, 3000)).height, 94);
}

TEST(ShadowMask, TextOfTheCompressedOutline) {
  // Short stretches stay whole: the raised part runs from 46.5 to 64; the rest collapses.
  const auto plan = plan_shadow(geometry(1000, 500, {{46.5f, 17.5f}}));
  const std::string svg = mask_svg(plan, 30);
  EXPECT_NE(svg.find("L46.5 8.75 "), std::string::npos) << svg;
  EXPECT_NE(svg.find(" 64 8.75 L64 22 "), std::string::npos) << svg;
  EXPECT_NE(svg.find("width=\"158\" height=\"124\" viewBox=\"-15 -15 158 124\""), std::string::npos) << svg;
  EXPECT_EQ(svg.find("e+"), std::string::npos);
  EXPECT_EQ(svg.find("e-"), std::string::npos);
  EXPECT_EQ(mask_svg(plan_shadow(geometry(40, 40, std::nullopt, 0)), 0),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"70\" height=\"70\" viewBox=\"-15 -15 70 70\">"
            "<path d=\"M0 40 L0 12 A12 12 0 0 1 12 0 L40 0 L40 40 L0 40 Z\" fill=\"white\"/></svg>");
  auto mask = rasterise_mask(mask_svg(plan_shadow(geometry(40, 40, std::nullopt, 0)), 0));
  ASSERT_TRUE(std::holds_alternative<Mask>(mask));
  const auto& m = std::get<Mask>(mask);
  EXPECT_EQ(m.width, 140);
  EXPECT_EQ(m.height, 140);
  EXPECT_EQ(m.alpha[70 * 140 + 70], 255);  // inside
  EXPECT_EQ(m.alpha[10 * 140 + 10], 0);    // in the margin
  EXPECT_EQ(m.alpha[32 * 140 + 32], 0);    // cut off by the rounded corner
  EXPECT_TRUE(std::holds_alternative<std::string>(rasterise_mask("<svg")));
}

TEST(ShadowBlur, GaussianKeepsTheMassAndSpreadsByItsDeviation) {
  const int n = 31;
  std::vector<uint8_t> image(n * n, 0);
  // A 9 x 9 block keeps the sums well above rounding.
  for (int y = 11; y < 20; ++y)
    for (int x = 11; x < 20; ++x) image[y * n + x] = 255;
  const auto blurred = gaussian_blur(image, n, n, 1.6);
  const double before = std::accumulate(image.begin(), image.end(), 0.0);
  const double after = std::accumulate(blurred.begin(), blurred.end(), 0.0);
  EXPECT_NEAR(after / before, 1.0, 0.01);
  EXPECT_GE(blurred[15 * n + 15], 250);  // 2.8 deviations from every side
  // At the block's edge the value is half; at two deviations outside it is small.
  EXPECT_NEAR(blurred[15 * n + 10] + blurred[15 * n + 11], 255, 6);
  EXPECT_LT(blurred[15 * n + 7], 12);
  for (int x = 0; x < n; ++x) EXPECT_EQ(blurred[15 * n + x], blurred[15 * n + (n - 1 - x)]) << x;
}

TEST(ShadowBlur, ThreeBoxesApproximateTheGaussian) {
  EXPECT_EQ(box_sizes(10), (std::vector<int>{19, 19, 21}));
  EXPECT_EQ(box_sizes(1.6), (std::vector<int>{3, 3, 3}));
  EXPECT_EQ(box_sizes(3), (std::vector<int>{5, 5, 7}));
  const int n = 160;
  std::vector<uint8_t> image(n * n, 0);
  for (int y = 60; y < 100; ++y)
    for (int x = 60; x < 100; ++x) image[y * n + x] = 255;
  const auto box = box_blur3(image, n, n, 10);
  const auto gauss = gaussian_blur(image, n, n, 10);
  int worst = 0;
  for (size_t i = 0; i < box.size(); ++i) worst = std::max(worst, std::abs(int(box[i]) - int(gauss[i])));
  EXPECT_LE(worst, 6);
  const double before = std::accumulate(image.begin(), image.end(), 0.0);
  EXPECT_NEAR(std::accumulate(box.begin(), box.end(), 0.0) / before, 1.0, 0.01);
}

TEST(ShadowTiles, ResizingWithLongStretchesRebuildsNothing) {
  SurfaceState state;
  paint(state, geometry(800, 600, {{200, 160}}));
  ASSERT_EQ(state.shadow_builds, 1u);
  EXPECT_EQ(state.tiles.size(), 7u * 3u);  // three compressed stretches across, one down
  const QRect first_crop = state.tiles.front().crop;
  paint(state, geometry(1200, 900, {{300, 200}}));
  paint(state, geometry(2560, 1440, {{64, 64}}));
  EXPECT_EQ(state.shadow_builds, 1u);
  EXPECT_EQ(state.tiles.front().crop, first_crop);
  // A stretch under 64 px, a move of the raised part or another inset is a new key.
  paint(state, geometry(2560, 1440, {{63, 64}}));
  EXPECT_EQ(state.shadow_builds, 2u);
  paint(state, geometry(2560, 1440, {{63, 64}}, 0));
  EXPECT_EQ(state.shadow_builds, 3u);
}

TEST(ShadowTiles, EveryColourOfAThemeChangeIsANewKey) {
  SurfaceState state;
  const Theme light = Theme::builtin_default(), dark = Theme::builtin_default_variant();
  const auto g = geometry(800, 600, {{200, 160}});
  paint(state, g, light);
  paint(state, g, light);
  EXPECT_EQ(state.shadow_builds, 1u);
  // The frames of a change from light to dark: each shows other shadow colours.
  for (int frame = 1; frame <= 5; ++frame) {
    Theme mid = light;
    mid.shade_faint = color::mix_hsla(light.shade_faint, dark.shade_faint, frame / 5.0f);
    mid.shade_medium = color::mix_hsla(light.shade_medium, dark.shade_medium, frame / 5.0f);
    paint(state, g, mid);
    EXPECT_EQ(state.shadow_builds, 1u + frame);
  }
  // Colours the shadow does not use are not part of its key.
  Theme other = dark;
  other.accent = light.accent;
  paint(state, g, other);
  EXPECT_EQ(state.shadow_builds, 6u);
}

TEST(ShadowTiles, AFailedMaskLeavesNoShadowUntilTheKeyChanges) {
  SurfaceState state;
  state.mask_hook = [](std::string& svg) { svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d="; };
  testing::internal::CaptureStderr();
  paint(state, geometry(800, 600));
  paint(state, geometry(900, 700));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("工作区阴影绘制失败: "), 0u) << err;
  EXPECT_EQ(err.find("工作区阴影绘制失败", 1), std::string::npos) << err;
  EXPECT_TRUE(state.tiles.empty());
  EXPECT_EQ(state.shadow_builds, 1u);
  state.mask_hook = nullptr;
  paint(state, geometry(800, 600, {{100, 100}}));
  EXPECT_EQ(state.shadow_builds, 2u);
  EXPECT_FALSE(state.tiles.empty());
}

TEST(ShadowAlone, AlphaFallsOutwardAndTheSidesMirror) {
  const auto picture = draw_shadow_alone(400, 300, GapSpan{true, 120, 160}, 30, Theme::builtin_default());
  const QImage& img = picture.image;
  ASSERT_EQ(img.size(), QSize(430, 330));
  EXPECT_EQ(picture.bitmap, QSize((192 + 30) * 2, (94 + 30) * 2));
  const int mid = 15 + 150;
  auto alpha = [&](int x, int y) { return qAlpha(img.pixel(x, y)); };
  // Over the 15 px margin the alpha never grows outward, and it starts above nothing.
  EXPECT_GT(alpha(15, mid), 0);
  EXPECT_EQ(alpha(0, mid), 0);
  for (int x = 0; x < 15; ++x) {
    EXPECT_LE(alpha(x, mid), alpha(x + 1, mid)) << x;
    EXPECT_LE(alpha(429 - x, mid), alpha(428 - x, mid)) << x;
    // The margin's tiles end at half pixels (15 + 31.5), which snapping rounds the same way on
    // both sides: the steep pixel beside the edge may differ by one more.
    EXPECT_LE(std::abs(alpha(x, mid) - alpha(429 - x, mid)), x == 14 ? 2 : 1) << x;
  }
  for (int y = 0; y < 15; ++y) EXPECT_LE(alpha(200, 329 - y), alpha(200, 328 - y)) << y;
  // The raised part shows in the tab band; beside it the band is bare.
  const int band = 15 + 10;
  EXPECT_GT(alpha(15 + 200, band), 15);
  EXPECT_EQ(alpha(15 + 60, band - 8), 0);
  EXPECT_LT(alpha(15 + 60, band), alpha(15 + 200, band));
}

// Whether the stretch left of the raised part is kept whole (under 64 px) or compressed, and
// in either palette, the left and right margins mirror within one unit at every height.
TEST(ShadowAlone, TheSidesMirrorWithinOneUnitWhereverTheRaisedPartIs) {
  const struct {
    const char* name;
    std::optional<GapSpan> gap;
    bool dark;
  } cases[] = {{"no raised part", std::nullopt, false},
               {"raised part at 120, compressed on both sides", GapSpan{true, 120, 160}, false},
               {"raised part at 60, kept whole on its left", GapSpan{true, 60, 140}, true},
               {"raised part at 60, light", GapSpan{true, 60, 140}, false},
               {"raised part at 20, narrow", GapSpan{true, 20, 30}, true}};
  for (const auto& c : cases) {
    const auto picture =
        draw_shadow_alone(400, 300, c.gap, 30, c.dark ? Theme::builtin_default_variant() : Theme::builtin_default());
    const QImage& img = picture.image;
    ASSERT_EQ(img.size(), QSize(430, 330)) << c.name;
    for (int y = 15 + 30 + 20; y < 15 + 300; y += 25) {
      for (int x = 0; x <= 15; ++x) {
        const int left = qAlpha(img.pixel(x, y)), right = qAlpha(img.pixel(429 - x, y));
        EXPECT_LE(std::abs(left - right), 1) << c.name << " at (" << x << ", " << y << "): " << left << " and " << right;
      }
    }
  }
}

TEST(ShadowAlone, TheDarkPaletteIsDeeper) {
  const auto light = draw_shadow_alone(400, 300, std::nullopt, 30, Theme::builtin_default());
  const auto dark = draw_shadow_alone(400, 300, std::nullopt, 30, Theme::builtin_default_variant());
  // Inside: colour 1 over colour 2 at full masks: light 0.04 + 0.06 x 0.96, dark 0.16 + 0.22 x 0.84.
  const QRgb l = light.image.pixel(215, 200), d = dark.image.pixel(215, 200);
  EXPECT_NEAR(qAlpha(l), std::lround(0.0976 * 255), 1);
  EXPECT_NEAR(qAlpha(d), std::lround(0.3448 * 255), 1);
  EXPECT_EQ(qRed(d), 0);
  EXPECT_GT(qBlue(l), qRed(l));  // #16202c
}
