/*
 * Checks the conversions between packed hex colours and HSLA, the blending of two colours and the
 * easing curve. Most colour checks go from hex to HSLA and back to packed bytes, so an error in
 * either direction shows as a changed byte. Components are fractions from 0 to 1, hue included.
 */
#include <gtest/gtest.h>

#include "themes/color.h"

namespace kova {
namespace {

using color::Hsla;

TEST(Color, RgbToHslaTable) {
  struct Case {
    uint32_t rgb;
    float h, s, l;
  };
  // Hue is a fraction of a full turn: blue is 240/360 = 2/3 and yellow 60/360 = 1/6. Greys have no
  // hue, and 0 is expected for them.
  const Case cases[] = {
      {0xFFFFFF, 0, 0, 1},         {0x000000, 0, 0, 0},       {0xFF0000, 0, 1, 0.5f},
      {0x0000FF, 2.0f / 3, 1, 0.5f}, {0x808080, 0, 0, 128.0f / 255}, {0xFFFF00, 1.0f / 6, 1, 0.5f},
  };
  for (const auto& c : cases) {
    Hsla h = color::hsla_from_hex(c.rgb);
    EXPECT_NEAR(h.h, c.h, 1e-6) << std::hex << c.rgb;
    EXPECT_NEAR(h.s, c.s, 1e-6) << std::hex << c.rgb;
    EXPECT_NEAR(h.l, c.l, 1e-6) << std::hex << c.rgb;
    EXPECT_EQ(h.a, 1.0f);
    EXPECT_EQ(color::pack_rgb24(h), c.rgb) << std::hex << c.rgb;
  }
}

TEST(Color, PackingRoundsHalvesUpAndDropsAlpha) {
  EXPECT_EQ(color::pack_rgb24(Hsla{0, 0, 0.5f, 1}), 0x808080u);  // 127.5 -> 128
  EXPECT_EQ(color::pack_rgb24(Hsla{0, 1, 0.5f, 0}), 0xFF0000u);  // alpha 0 keeps the channels
  // Hue 1 converts like hue 0.
  EXPECT_EQ(color::pack_rgb24(Hsla{1, 1, 0.5f, 1}), color::pack_rgb24(Hsla{0, 1, 0.5f, 1}));
  // The eight-digit form keeps alpha in the lowest byte, here 0x2e, and both functions must agree
  // on that order.
  EXPECT_EQ(color::pack_rgba32(color::hsla_from_hex8(0x2f7d6f2e)), 0x2f7d6f2eu);
}

TEST(Color, EveryByteSurvivesTheRoundTrip) {
  for (uint32_t v = 0; v < 256; ++v) {
    // Each channel takes all 256 values: red rises, green falls, and blue steps by 7, which shares
    // no factor with 256. For v = 1 the colour is 0x01FE07.
    const uint32_t rgb = v << 16 | (255 - v) << 8 | (v * 7 % 256);
    EXPECT_EQ(color::pack_rgb24(color::hsla_from_hex(rgb)), rgb) << std::hex << rgb;
  }
}

TEST(Color, MixIsPremultipliedAndTransparentStaysTransparent) {
  const Hsla red = color::hsla_from_hex(0xFF0000);
  const Hsla clear_blue = color::with_alpha(color::hsla_from_hex(0x0000FF), 0);
  // Toward a transparent colour only the alpha moves.
  Hsla half = color::mix_hsla(red, clear_blue, 0.5f);
  EXPECT_EQ(color::pack_rgb24(half), 0xFF0000u);
  // Alpha goes from 1 to 0, so halfway is 0.5. Blue is weighted by its alpha of 0 and adds nothing
  // to the red.
  EXPECT_FLOAT_EQ(half.a, 0.5f);
  // When both alphas are 0 there is no colour to recover from the premultiplied sum, so the result
  // is the default value with hue and saturation cleared.
  EXPECT_EQ(color::mix_hsla(Hsla{0.3f, 1, 0.5f, 0}, Hsla{0.6f, 1, 0.5f, 0}, 0.4f), Hsla{});
  // A factor below 0 is treated as 0.
  EXPECT_EQ(color::mix_hsla(red, clear_blue, -1), red);
}

TEST(Color, EaseCurve) {
  EXPECT_EQ(color::solve_easing_curve(0), 0);
  EXPECT_EQ(color::solve_easing_curve(1), 1);
  EXPECT_EQ(color::solve_easing_curve(2), 1);
  EXPECT_NEAR(color::solve_easing_curve(0.5f), 0.802f, 0.002f);
  float last = 0;
  for (int i = 1; i < 100; ++i) {
    float y = color::solve_easing_curve(i / 100.0f);
    // Equal neighbours are allowed, since the curve may flatten in float precision, but it must
    // never step back.
    EXPECT_GE(y, last);
    last = y;
  }
}

}  // namespace
}  // namespace kova
