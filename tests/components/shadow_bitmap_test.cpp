/*
 * Checks the blending of two coverage masks, each with a colour and an opacity, into one RGBA
 * buffer of premultiplied bytes, with layer 1 on top.
 */
#include "components/shadow_bitmap.h"

#include <gtest/gtest.h>

#include <vector>

namespace kova::shadow {
namespace {

TEST(ShadowBitmap, LayerTwoShowsUnderLayerOne) {
  struct Case {
    uint8_t m1, m2;
    double o1, o2;
    std::vector<uint8_t> rgba;
  } cases[] = {
      {255, 255, 1.0, 1.0, {200, 100, 50, 255}},  // an opaque layer 1 hides layer 2
      {255, 0, 1.0, 1.0, {200, 100, 50, 255}},
      {0, 0, 1.0, 1.0, {0, 0, 0, 0}},
      {0, 255, 1.0, 0.5, {0, 0, 128, 128}},       // layer 2 alone at half strength
      {128, 255, 0.5, 1.0, {50, 25, 204, 255}},   // a1 = 0.251, t = 0.749
  };
  const QColor c1(200, 100, 50), c2(0, 0, 255);
  // In the last case blue is 50 * 0.251 + 255 * 0.749 = 203.5, stored as 204.
  for (const auto& c : cases) {
    const std::vector<uint8_t> m1{c.m1}, m2{c.m2};
    EXPECT_EQ(shadow_bitmap(1, 1, m1, c1, c.o1, m2, c2, c.o2), c.rgba) << int(c.m1) << " " << int(c.m2);
  }
}

TEST(ShadowBitmap, PixelsInRowOrder) {
  const std::vector<uint8_t> m1{0, 255, 0, 0, 0, 0}, m2(6, 0);
  const auto out = shadow_bitmap(3, 2, m1, QColor(10, 20, 30), 1.0, m2, QColor(0, 0, 0), 1.0);
  ASSERT_EQ(out.size(), 24u);
  // Bytes 4 to 7 are the second pixel of the first row, the only one covered.
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 4, out.begin() + 8), (std::vector<uint8_t>{10, 20, 30, 255}));
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(out[23], 0);
}

}  // namespace
}  // namespace kova::shadow
