// Image bytes to a preview bitmap under fixed budgets, the path chosen by content alone.
//
//   auto r = images::decode_image(bytes);
//   if (auto* d = std::get_if<images::DecodedImage>(&r)) show(d->image, d->width, d->height);
//   else show_text(images::image_load_error_text(std::get<ImageLoadError>(r)));
//
// GIF, SVG (text starting with "<" after byte-order marks and blank space) and every other
// raster format, recognised by its signature; no file name is consulted. Previews are at most
// 2400 pixels on the longer side and 4,194,304 pixels, straight-alpha QImage::Format_ARGB32
// (BGRA in memory). Thread-safe; runs on the load job's background thread.
#pragma once

#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kova {

// Refused: the address is on this machine or a local network, which no picture may reach.
enum class ImageLoadError : uint8_t { Budget = 0, Unreadable = 1, Unsupported = 2, Refused = 3 };

namespace images {

namespace gif {
struct GifAnimation;
struct GifAnimationDeleter {
  void operator()(GifAnimation* a) const;
};
}  // namespace gif

// The application catalogue key of the failure: "image.decodeOverBudget", "image.unreadable",
// "image.unsupported".
std::string_view image_load_error_key(ImageLoadError kind);
// Its Chinese text, as the image import passes it on.
std::string_view image_load_error_text(ImageLoadError kind);
// "Budget", "Unreadable", "Unsupported".
std::string_view image_load_error_name(ImageLoadError kind);

struct DecodedImage {
  QImage image;          // the preview, Format_ARGB32
  uint32_t width = 0;    // intrinsic size: source pixels; an SVG's size rounded up
  uint32_t height = 0;
  uint64_t bytes = 0;    // 4 × preview width × preview height
  std::optional<ImageLoadError> notice;  // Budget: a GIF shown still because animating cost too much
  uint32_t delay_ms = 0;  // an animated GIF's first frame keeps its delay; 0 for every still
  // Present only for a GIF that animates: the state later frames are decoded from.
  std::unique_ptr<gif::GifAnimation, gif::GifAnimationDeleter> animation;
};

using DecodeResult = std::variant<DecodedImage, ImageLoadError>;

// Budgets, one table read by the code and the tests.
struct DecodeLimits {
  static constexpr int64_t kMaxSide = 32768;
  static constexpr int64_t kDecoderMemory = 67'108'864;
  static constexpr int64_t kMaxPixels = 16'777'216;
  static constexpr int64_t kMaxOutputBytes = 67'108'864;
  static constexpr int64_t kPreviewSide = 2400;
  static constexpr int64_t kPreviewPixels = 4'194'304;
  static constexpr int64_t kSvgInputBytes = 2'097'152;
  static constexpr double kSvgMaxScale = 2.0;
  static constexpr int64_t kGifAnimationEstimate = 33'554'432;
  static constexpr int64_t kGifAnimatedMemory = 16'777'216;
  static constexpr int64_t kGifStillMemory = 50'000'000;
};

// The preview scale of a w × h source, never above max_scale.
double preview_scale(double w, double h, double max_scale);

DecodeResult decode_image(const QByteArray& bytes);

// The raster path alone: the signature table picks the codec.
DecodeResult decode_raster(const QByteArray& bytes);

// The codec name for QImageReader that the signature gives, or nothing.
std::optional<QByteArray> raster_format_from_signature(const QByteArray& bytes);

// The SVG path: refused when it references anything outside itself (images, DTDs, entities,
// XInclude, non-local href or url(...), CSS @import), over 2 MiB, or over the size budget.
DecodeResult rasterize_svg(const QByteArray& bytes);

// Nothing when the SVG passes the same checks rasterize_svg makes before drawing, else the
// text of the failure kind. For the exports and the image import.
std::optional<std::string> check_svg(const QByteArray& bytes);

}  // namespace images
}  // namespace kova
