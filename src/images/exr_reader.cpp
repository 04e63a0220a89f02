// EXR images: the header read here, the pixels decoded by the module (exr/exr_module.h).
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "images/exr/exr_module.h"
#include "images/image_decode.h"
#include "images/simple_readers.h"
#include "platform/lazy_library.h"

namespace kova::images {

namespace {

// The size of the library's RGBA pixel: four halves.
constexpr int64_t kExrRgbaBytes = 8;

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
      h.bytes_per_pixel = kExrRgbaBytes;
      return h;
    }
    at += static_cast<size_t>(size);
  }
  return std::nullopt;
}

QImage decode_exr(const QByteArray& bytes, const SimpleHeader& h) {
  static ExrDecode* const decode =
      platform::lazy_function<ExrDecode*>(platform::module_path(kExrModule).c_str(), kExrDecodeSymbol);
  if (h.width > DecodeLimits::kMaxSide || h.height > DecodeLimits::kMaxSide) return {};
  QImage image(static_cast<int>(h.width), static_cast<int>(h.height), QImage::Format_ARGB32);
  if (image.isNull()) return {};
  auto row = [](void* context, int32_t y, const float* rgba) {
    auto* image = static_cast<QImage*>(context);
    auto* line = reinterpret_cast<QRgb*>(image->scanLine(y));
    for (int x = 0; x < image->width(); ++x, rgba += 4) {
      // EXR colour is premultiplied by its alpha.
      const float a = std::clamp(rgba[3], 0.0f, 1.0f);
      const float k = a > 0.0f ? 1.0f / a : 0.0f;
      line[x] = qRgba(unit_byte(rgba[0] * k), unit_byte(rgba[1] * k), unit_byte(rgba[2] * k),
                      static_cast<int>(std::lround(a * 255.0f)));
    }
  };
  if (!decode(bytes.constData(), static_cast<uint64_t>(bytes.size()), static_cast<int32_t>(DecodeLimits::kMaxSide),
              h.width, h.height, row, &image))
    return {};
  return image;
}

}  // namespace kova::images
