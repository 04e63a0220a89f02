// Preview sizing and the final conversion every decoding path shares.
#pragma once

#include <QImage>
#include <cstdint>

namespace kova::images {

struct PreviewSize {
  int64_t w;
  int64_t h;
};

// The preview of a w × h source: scaled down by preview_scale(w, h, 1), each side at least 1.
PreviewSize preview_size(int64_t w, int64_t h);

// Resized to the target with a bilinear filter when it differs, as straight-alpha ARGB32.
QImage to_preview(QImage image, PreviewSize target);

}  // namespace kova::images
