// The module behind exr_module.h: OpenEXR's RGBA interface over the bytes in memory.
#include "images/exr/exr_module.h"

#include <OpenEXR/ImfArray.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfRgbaFile.h>

#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

// Reads straight from the caller's bytes without a copy, so they must outlive the stream.
class MemoryStream : public Imf::IStream {
 public:
  MemoryStream(const char* bytes, uint64_t size) : Imf::IStream("memory"), bytes_(bytes), size_(size) {}
  bool read(char c[], int n) override {
    // Testing `pos_ > size_` first keeps the subtraction from wrapping after a seek past the end.
    // With 100 bytes and position 90, reading 10 succeeds and returns false; reading 11 throws.
    if (n < 0 || pos_ > size_ || static_cast<uint64_t>(n) > size_ - pos_) throw std::runtime_error("short read");
    std::memcpy(c, bytes_ + pos_, static_cast<size_t>(n));
    pos_ += static_cast<uint64_t>(n);
    return pos_ < size_;
  }
  uint64_t tellg() override { return pos_; }
  void seekg(uint64_t pos) override { pos_ = pos; }

 private:
  const char* bytes_;
  uint64_t size_;
  uint64_t pos_ = 0;
};

// The limits are static settings of the library, so the first call's `max_side` holds for the
// whole process.
void install_limits(int max_side) {
  static std::once_flag once;
  // The header check refuses larger images before any buffer is sized from them.
  std::call_once(once, [max_side] {
    Imf::Header::setMaxImageSize(max_side, max_side);
    Imf::Header::setMaxTileSize(max_side, max_side);
  });
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int kova_exr_decode(const char* bytes, uint64_t size,
                                                                     int32_t max_side, int64_t width,
                                                                     int64_t height, kova::images::ExrRow row,
                                                                     void* context) {
  static_assert(std::is_same_v<decltype(&kova_exr_decode), kova::images::ExrDecode*>);
  install_limits(max_side);
  // No exception leaves the module: the program sees damaged data as 0.
  try {
    // Declared before `file`, which reads through it and is destroyed first.
    MemoryStream stream(bytes, size);
    Imf::RgbaInputFile file(stream, 1);
    const Imath::Box2i window = file.dataWindow();
    // Window bounds are inclusive: -5 to 4 is 10 pixels. The 64-bit sums cannot overflow, and a
    // match is required before anything is narrowed or allocated.
    if (int64_t{window.max.x} - window.min.x + 1 != width || int64_t{window.max.y} - window.min.y + 1 != height)
      return 0;
    const int w = static_cast<int>(width);
    const int rows = static_cast<int>(height);
    Imf::Array2D<Imf::Rgba> pixels(rows, w);
    // The library addresses pixels by their data window coordinates, so the base is moved back
    // until the window's corner falls on pixels[0][0]. With a corner of (2, 3) and a width of 10
    // that is 32 pixels.
    file.setFrameBuffer(&pixels[0][0] - window.min.x - static_cast<ptrdiff_t>(window.min.y) * w, 1,
                        static_cast<size_t>(w));
    // All pixels are read before the first row is handed out, so damaged data that throws here
    // delivers no rows.
    file.readPixels(window.min.y, window.max.y);
    // One buffer serves all rows, so the callback has to use or copy a row before it returns.
    std::vector<float> line(static_cast<size_t>(w) * 4);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < w; ++x) {
        const Imf::Rgba& p = pixels[y][x];
        float* out = &line[static_cast<size_t>(x) * 4];
        out[0] = p.r;
        out[1] = p.g;
        out[2] = p.b;
        out[3] = p.a;
      }
      row(context, y, line.data());
    }
    return 1;
  } catch (const std::exception&) {
    return 0;
  }
}
