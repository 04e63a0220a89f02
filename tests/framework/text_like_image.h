// A background to paint cached layers over: rows of glyph-like blobs over a page colour, and a
// band of plain noise, so a blend that rounds differently anywhere shows.
#pragma once

#include <QColor>
#include <QImage>
#include <QSize>

#include <cstdint>

namespace kova::framework::testing {

inline QImage text_like(QSize pixels, QImage::Format format, bool dark, uint32_t seed) {
  QImage image(pixels, format);
  image.fill(dark ? QColor(30, 31, 36) : QColor(250, 250, 248));
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int y = 0; y < pixels.height(); ++y)
    for (int x = 0; x < pixels.width(); ++x) {
      const uint32_t r = next();
      const bool ink = (y % 17) > 4 && (y % 17) < 14 && (r >> 29) < 3;
      if (y > pixels.height() * 3 / 4) image.setPixel(x, y, 0xff000000u | (r >> 8));
      else if (ink) image.setPixel(x, y, dark ? qRgb(200 + (r >> 28), 200, 210) : qRgb(r >> 28, 20, 40 + (r >> 27)));
    }
  return image;
}

}  // namespace kova::framework::testing
