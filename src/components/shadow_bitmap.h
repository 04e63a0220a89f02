// The window shadow's two masks composited into one RGBA bitmap: layer 2 seen under layer 1.
//
//   auto rgba = shadow::shadow_bitmap(w, h, mask1, QColor(0, 0, 0), 0.3, mask2, QColor(0, 0, 0), 0.1);
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <QColor>

namespace kova::shadow {

// Bytes (red, green, blue, alpha) per pixel, rows top to bottom; both masks hold one byte per
// output pixel in the same order (a smaller mask is a programming error).
std::vector<uint8_t> shadow_bitmap(int width, int height, std::span<const uint8_t> mask1, const QColor& colour1,
                                   double opacity1, std::span<const uint8_t> mask2, const QColor& colour2,
                                   double opacity2);

}  // namespace kova::shadow
