// OpenEXR through the library's RGBA interface, over the bytes in memory.
#include <OpenEXR/ImfArray.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfRgbaFile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>

#include "images/image_decode.h"
#include "images/simple_readers.h"

namespace kova::images {

namespace {

class MemoryStream : public Imf::IStream {
 public:
  explicit MemoryStream(const QByteArray& bytes) : Imf::IStream("memory"), bytes_(bytes) {}
  bool read(char c[], int n) override {
    const uint64_t size = static_cast<uint64_t>(bytes_.size());
    if (n < 0 || pos_ > size || static_cast<uint64_t>(n) > size - pos_) throw std::runtime_error("short read");
    std::memcpy(c, bytes_.constData() + pos_, static_cast<size_t>(n));
    pos_ += static_cast<uint64_t>(n);
    return pos_ < size;
  }
  uint64_t tellg() override { return pos_; }
  void seekg(uint64_t pos) override { pos_ = pos; }

 private:
  const QByteArray& bytes_;
  uint64_t pos_ = 0;
};

void install_limits() {
  static std::once_flag once;
  // The header check refuses larger images before any buffer is sized from them.
  std::call_once(once, [] {
    Imf::Header::setMaxImageSize(static_cast<int>(DecodeLimits::kMaxSide), static_cast<int>(DecodeLimits::kMaxSide));
    Imf::Header::setMaxTileSize(static_cast<int>(DecodeLimits::kMaxSide), static_cast<int>(DecodeLimits::kMaxSide));
  });
}

}  // namespace

// The data window from the first header's attribute list (name, type, size, value; an empty
// name ends it), read without the library so that a size past its limits is a budget matter.
std::optional<SimpleHeader> read_exr_header(const QByteArray& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  const size_t n = static_cast<size_t>(bytes.size());
  auto i32 = [&](size_t at) {
    return static_cast<int32_t>(uint32_t{p[at]} | (uint32_t{p[at + 1]} << 8) | (uint32_t{p[at + 2]} << 16) |
                                (uint32_t{p[at + 3]} << 24));
  };
  size_t at = 8;  // magic and version
  auto text = [&]() -> std::optional<std::string_view> {
    const size_t start = at;
    while (at < n && p[at] != 0) ++at;
    if (at >= n) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(p + start), at++ - start);
  };
  while (at < n) {
    auto name = text();
    if (!name) return std::nullopt;
    if (name->empty()) break;
    auto type = text();
    if (!type || at + 4 > n) return std::nullopt;
    const int32_t size = i32(at);
    at += 4;
    if (size < 0 || static_cast<size_t>(size) > n - at) return std::nullopt;
    if (*name == "dataWindow" && *type == "box2i" && size == 16) {
      SimpleHeader h;
      h.width = int64_t{i32(at + 8)} - i32(at) + 1;
      h.height = int64_t{i32(at + 12)} - i32(at + 4) + 1;
      if (h.width < 0 || h.height < 0) return std::nullopt;
      h.bytes_per_pixel = static_cast<int64_t>(sizeof(Imf::Rgba));
      return h;
    }
    at += static_cast<size_t>(size);
  }
  return std::nullopt;
}

QImage decode_exr(const QByteArray& bytes, const SimpleHeader& h) {
  install_limits();
  try {
    MemoryStream stream(bytes);
    Imf::RgbaInputFile file(stream, 1);
    const Imath::Box2i window = file.dataWindow();
    if (int64_t{window.max.x} - window.min.x + 1 != h.width || int64_t{window.max.y} - window.min.y + 1 != h.height)
      return {};
    const int w = static_cast<int>(h.width);
    const int rows = static_cast<int>(h.height);
    Imf::Array2D<Imf::Rgba> pixels(rows, w);
    file.setFrameBuffer(&pixels[0][0] - window.min.x - static_cast<ptrdiff_t>(window.min.y) * w, 1, static_cast<size_t>(w));
    file.readPixels(window.min.y, window.max.y);
    QImage image(w, rows, QImage::Format_ARGB32);
    if (image.isNull()) return {};
    for (int y = 0; y < rows; ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < w; ++x) {
        const Imf::Rgba& p = pixels[y][x];
        // EXR colour is premultiplied by its alpha.
        const float a = std::clamp(static_cast<float>(p.a), 0.0f, 1.0f);
        const float k = a > 0.0f ? 1.0f / a : 0.0f;
        line[x] = qRgba(unit_byte(p.r * k), unit_byte(p.g * k), unit_byte(p.b * k),
                        static_cast<int>(std::lround(a * 255.0f)));
      }
    }
    return image;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace kova::images
