/*
 * Blends two coverage masks, each with its own colour and opacity, into one bitmap in a single
 * pass over the pixels. The colour bytes come out already multiplied by alpha. A zero or negative
 * size gives an empty result.
 */
#include "components/shadow_bitmap.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace kova::shadow {

std::vector<uint8_t> shadow_bitmap(int width, int height, std::span<const uint8_t> mask1, const QColor& colour1,
                                   double opacity1, std::span<const uint8_t> mask2, const QColor& colour2,
                                   double opacity2) {
  const size_t n = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
  assert(mask1.size() >= n && mask2.size() >= n);
  std::vector<uint8_t> out(n * 4);
  const double r1 = colour1.redF(), g1 = colour1.greenF(), b1 = colour1.blueF();
  const double r2 = colour2.redF(), g2 = colour2.greenF(), b2 = colour2.blueF();
  auto byte = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v * 255.0), 0L, 255L)); };
  for (size_t i = 0; i < n; ++i) {
    const double a1 = opacity1 * mask1[i] / 255.0, a2 = opacity2 * mask2[i] / 255.0;
    // Layer 2 shows just where layer 1 lets it through: with full masks and opacities 0.3 and 0.1,
    // t is 0.07 and alpha 0.37, stored as 94.
    const double t = a2 * (1.0 - a1);
    out[i * 4] = byte(r1 * a1 + r2 * t);
    out[i * 4 + 1] = byte(g1 * a1 + g2 * t);
    out[i * 4 + 2] = byte(b1 * a1 + b2 * t);
    out[i * 4 + 3] = byte(a1 + t);
  }
  return out;
}

}  // namespace kova::shadow
