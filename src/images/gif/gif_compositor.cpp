/*
 * Builds the full GIF screen from partial frames on one RGBA canvas that starts out transparent.
 * Each draw first applies the disposal left by the frame before it, then paints its own pixels and
 * records its own disposal for the next call. Between draws the canvas therefore shows the
 * finished frame and can be copied.
 */
#include "images/gif/gif_compositor.h"

#include <algorithm>
#include <cstring>

namespace kova::images::gif {

GifCompositor::GifCompositor(int width, int height)
    : width_(width), height_(height), canvas_(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0) {}

// Frames may reach past the screen. On a width of 100, left 90 and width 20 give columns 90 to
// 100, the end excluded. The sum is 64-bit so that it cannot overflow.
GifCompositor::Rect GifCompositor::clip(const GifFrame& f) const {
  Rect r;
  r.x0 = std::clamp(f.left, 0, width_);
  r.y0 = std::clamp(f.top, 0, height_);
  r.x1 = static_cast<int>(std::clamp<int64_t>(int64_t{f.left} + f.width, 0, width_));
  r.y1 = static_cast<int>(std::clamp<int64_t>(int64_t{f.top} + f.height, 0, height_));
  return r;
}

// 2 clears the frame's area to transparent, 3 puts back the pixels saved before it was drawn, and
// other values leave the canvas alone.
void GifCompositor::dispose() {
  const Rect& r = pending_rect_;
  const size_t row_bytes = static_cast<size_t>(r.x1 - r.x0) * 4;
  if (pending_disposal_ == 2) {
    for (int y = r.y0; y < r.y1; ++y)
      std::memset(&canvas_[(static_cast<size_t>(y) * width_ + r.x0) * 4], 0, row_bytes);
  } else if (pending_disposal_ == 3 && !saved_.empty()) {
    for (int y = r.y0; y < r.y1; ++y)
      std::memcpy(&canvas_[(static_cast<size_t>(y) * width_ + r.x0) * 4], &saved_[(y - r.y0) * row_bytes], row_bytes);
  }
  pending_disposal_ = 0;
  saved_.clear();
}

bool GifCompositor::draw(const GifFrame& f) {
  // Comes before dispose, so a refused frame leaves the canvas and the pending disposal untouched.
  if (f.width <= 0 || f.height <= 0 || f.indices.size() != static_cast<size_t>(f.width) * f.height) return false;
  dispose();
  const Rect r = clip(f);
  const size_t row_bytes = static_cast<size_t>(std::max(r.x1 - r.x0, 0)) * 4;
  // Saved after the earlier disposal and before drawing, as this is the state to return to. Rows
  // are packed to the clipped width.
  if (f.disposal == 3 && row_bytes > 0) {
    saved_.resize(row_bytes * static_cast<size_t>(r.y1 - r.y0));
    for (int y = r.y0; y < r.y1; ++y)
      std::memcpy(&saved_[(y - r.y0) * row_bytes], &canvas_[(static_cast<size_t>(y) * width_ + r.x0) * 4], row_bytes);
  }
  for (int y = r.y0; y < r.y1; ++y) {
    // Steps over the clipped part of the frame: with left at -5, column 0 of the canvas takes
    // column 5 of the frame.
    const uint8_t* src = &f.indices[static_cast<size_t>(y - f.top) * f.width + static_cast<size_t>(r.x0 - f.left)];
    uint8_t* dst = &canvas_[(static_cast<size_t>(y) * width_ + r.x0) * 4];
    for (int x = r.x0; x < r.x1; ++x, ++src, dst += 4) {
      const int i = *src;
      // Transparent pixels, and indices past the colour table, leave the canvas as it is.
      if (i == f.transparent || i >= f.palette_size) continue;
      const uint32_t c = f.palette[static_cast<size_t>(i)];
      dst[0] = static_cast<uint8_t>(c >> 16);
      dst[1] = static_cast<uint8_t>(c >> 8);
      dst[2] = static_cast<uint8_t>(c);
      dst[3] = 255;
    }
  }
  pending_disposal_ = f.disposal;
  pending_rect_ = r;
  return true;
}

}  // namespace kova::images::gif
