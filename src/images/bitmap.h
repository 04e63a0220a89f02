// A decoded picture as the painters share it: one BGRA frame, a process-wide id (the id a
// window's texture cache would free it by) and the frame's delay.
//
//   images::SharedBitmap b = images::make_bitmap(decoded.image, decoded.delay_ms);
//   painter.drawImage(rect, b->image);
#pragma once

#include <QImage>

#include <atomic>
#include <cstdint>
#include <memory>

namespace kova::images {

struct Bitmap {
  QImage image;           // straight-alpha ARGB32
  uint64_t id = 0;        // unique for the process
  uint32_t delay_ms = 0;  // the frame's delay ratio, numerator over 1; 0 for a still
};

using SharedBitmap = std::shared_ptr<const Bitmap>;

inline uint64_t next_bitmap_id() {
  static std::atomic<uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

inline SharedBitmap make_bitmap(QImage image, uint32_t delay_ms) {
  return std::make_shared<const Bitmap>(Bitmap{std::move(image), next_bitmap_id(), delay_ms});
}

}  // namespace kova::images
