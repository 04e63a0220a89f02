/*
 * Turns image bytes into a bounded 32-bit preview, choosing the decoder from the leading bytes.
 * decode_image tries GIF, then text that could be SVG, then the signature table. The raster
 * decoders here read the dimensions first and pass them through check_size before any pixels are
 * decoded. The result is then shrunk to what preview_size allows and converted by to_preview,
 * while the source dimensions are kept beside it. The error tables at the top map failure kinds to
 * names and catalogue keys.
 */
#include "images/image_decode.h"

#include "i18n/interface_texts.h"
#include "images/gif/gif_animation.h"
#include "images/preview.h"
#include "images/simple_readers.h"
#include "images/svg_lead.h"

#include <QBuffer>
#include <QImageReader>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace kova::images {

// Byte-order marks go first, however many there are, then blank space; a mark after the blanks
// stays. The explicit zero test is needed because strchr also finds the terminating NUL of its
// list, so a zero byte would count as blank.
QByteArray strip_svg_lead(const QByteArray& bytes) {
  qsizetype i = 0;
  while (bytes.mid(i, 3) == "\xEF\xBB\xBF") i += 3;
  while (i < bytes.size() && std::strchr(" \t\n\r\f\v", bytes[i]) != nullptr && bytes[i] != 0) ++i;
  return bytes.mid(i);
}

namespace {

struct KindRow {
  ImageLoadError kind;
  std::string_view name;
  std::string_view key;  // its application catalogue key
};
constexpr KindRow kKinds[] = {
    {ImageLoadError::Budget, "Budget", "image.decodeOverBudget"},
    {ImageLoadError::Unreadable, "Unreadable", "image.unreadable"},
    {ImageLoadError::Unsupported, "Unsupported", "image.unsupported"},
    {ImageLoadError::Refused, "Refused", "image.addressRefused"},
};

// Formats are recognised only by these signatures: Qt's own guessing lets handlers without a
// signature (TGA) claim arbitrary data.
struct Signature {
  size_t offset;
  std::string_view magic;
  const char* format;
};
// Magics containing a zero byte need an explicit length, since a string_view built from a plain
// literal stops at the first NUL: "II*\0" would shrink to three bytes.
constexpr Signature kSignatures[] = {
    {0, std::string_view("\x89PNG\r\n\x1a\n", 8), "png"},
    {0, "\xFF\xD8\xFF", "jpeg"},
    {8, "WEBP", "webp"},  // after "RIFF" and the chunk size, checked below
    {0, "BM", "bmp"},
    {0, std::string_view("II*\0", 4), "tiff"},
    {0, std::string_view("MM\0*", 4), "tiff"},
    {0, std::string_view("\0\0\1\0", 4), "ico"},
    {0, "P1", "pbm"},
    {0, "P4", "pbm"},
    {0, "P2", "pgm"},
    {0, "P5", "pgm"},
    {0, "P3", "ppm"},
    {0, "P6", "ppm"},
    {0, "qoif", "qoi"},
    {0, "farbfeld", "farbfeld"},
    {0, "#?RADIANCE\n", "hdr"},
    {0, "#?RGBE\n", "hdr"},
    {0, std::string_view("\x76\x2f\x31\x01", 4), "exr"},
};

// Input too short for the magic is a mismatch, which keeps memcmp within the buffer.
bool has_at(const QByteArray& bytes, size_t offset, std::string_view magic) {
  if (static_cast<size_t>(bytes.size()) < offset + magic.size()) return false;
  return std::memcmp(bytes.constData() + offset, magic.data(), magic.size()) == 0;
}

void install_allocation_limit() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Qt takes this process-wide limit in mebibytes: 67,108,864 bytes become 64.
    QImageReader::setAllocationLimit(static_cast<int>(DecodeLimits::kDecoderMemory / (1024 * 1024)));
  });
}

// w and h are the source size, but bytes counts the preview: a 4800 by 2400 source becomes 2400 by
// 1200 and 11,520,000 bytes. The image is moved last because its size is read just before.
DecodedImage finish(QImage image, int64_t w, int64_t h, PreviewSize target) {
  image = to_preview(std::move(image), target);
  DecodedImage d;
  d.width = static_cast<uint32_t>(w);
  d.height = static_cast<uint32_t>(h);
  d.bytes = 4ull * static_cast<uint64_t>(image.width()) * static_cast<uint64_t>(image.height());
  d.image = std::move(image);
  return d;
}

// The three limits act separately. 32768 by 512 is exactly 16,777,216 pixels and passes at 4 bytes
// per pixel, which is exactly the output limit; at 8 bytes per pixel only half as many pixels fit.
// An image with a zero side is also Budget.
std::optional<ImageLoadError> check_size(int64_t w, int64_t h, int64_t bytes_per_pixel) {
  if (w > DecodeLimits::kMaxSide || h > DecodeLimits::kMaxSide) return ImageLoadError::Budget;
  if (w * h < 1 || w * h > DecodeLimits::kMaxPixels) return ImageLoadError::Budget;
  if (w * h * bytes_per_pixel > DecodeLimits::kMaxOutputBytes) return ImageLoadError::Budget;
  return std::nullopt;
}

DecodeResult decode_simple_format(const QByteArray& bytes, SimpleFormat format) {
  auto header = read_simple_header(format, bytes);
  if (!header) return ImageLoadError::Unsupported;
  if (auto e = check_size(header->width, header->height, header->bytes_per_pixel)) return *e;
  QImage image = decode_simple(format, bytes, *header);
  if (image.isNull()) return ImageLoadError::Unsupported;
  return finish(std::move(image), header->width, header->height, preview_size(header->width, header->height));
}

// Decodes the first image of `bytes` with the named codec under the raster limits.
DecodeResult decode_with(const QByteArray& bytes, const QByteArray& format) {
  if (format == "qoi") return decode_simple_format(bytes, SimpleFormat::Qoi);
  if (format == "farbfeld") return decode_simple_format(bytes, SimpleFormat::Farbfeld);
  if (format == "hdr") return decode_simple_format(bytes, SimpleFormat::Hdr);
  if (format == "exr") return decode_simple_format(bytes, SimpleFormat::Exr);
  install_allocation_limit();
  // Declared before the reader, so it is destroyed after it; the reader keeps a pointer to it.
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  // Both switches are needed to hold Qt to the codec the signature named, without trying others by
  // content.
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);
  if (!reader.canRead()) return ImageLoadError::Unsupported;
  const QSize size = reader.size();
  if (!size.isValid()) return ImageLoadError::Unsupported;
  const int64_t w = size.width();
  const int64_t h = size.height();
  const int depth = QImage::toPixelFormat(reader.imageFormat()).bitsPerPixel();
  // At least 4 bytes per pixel are counted, because even a 1-bit image ends up as 32-bit pixels; a
  // 64-bit format counts 8.
  if (auto e = check_size(w, h, std::max<int64_t>(4, depth / 8))) return *e;
  QImage image;
  if (!reader.read(&image) || image.isNull()) return ImageLoadError::Unsupported;
  return finish(std::move(image), w, h, preview_size(w, h));
}

// Valid UTF-8 that begins with "<" after any byte-order marks and blank space.
bool looks_like_svg_text(const QByteArray& bytes) {
  const QByteArray rest = strip_svg_lead(bytes);
  if (rest.isEmpty() || rest[0] != '<') return false;
  // Stateless makes a sequence cut off at the end an error. decode() is lazy, so the conversion to
  // QString is what runs it and lets hasError() answer.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  (void)QString(decoder.decode(bytes));
  return !decoder.hasError();
}

}  // namespace

// Sides are rounded down, so the limits hold after scaling, but never below 1: 30000 by 10 scales
// by 0.08 to 2400 by 1 instead of 2400 by 0.
PreviewSize preview_size(int64_t w, int64_t h) {
  double s = preview_scale(static_cast<double>(w), static_cast<double>(h), 1.0);
  if (s >= 1.0) return {w, h};
  auto side = [&](int64_t v) {
    double f = std::floor(static_cast<double>(v) * s);
    return std::clamp<int64_t>(static_cast<int64_t>(f), 1, 0xFFFFFFFFLL);
  };
  return {side(w), side(h)};
}

QImage to_preview(QImage image, PreviewSize target) {
  // The aspect ratio is ignored because each target side was rounded on its own and must be met
  // exactly. An image already of the right size skips scaling but is still converted.
  if (image.width() != target.w || image.height() != target.h) {
    image = image.scaled(static_cast<int>(target.w), static_cast<int>(target.h), Qt::IgnoreAspectRatio,
                         Qt::SmoothTransformation);
  }
  image.convertTo(QImage::Format_ARGB32);
  return image;
}

std::string_view image_load_error_key(ImageLoadError kind) {
  for (const auto& k : kKinds)
    if (k.kind == kind) return k.key;
  return {};
}

std::string_view image_load_error_text(ImageLoadError kind) {
  const std::string_view key = image_load_error_key(kind);
  // An unknown kind has an empty key, which is returned as the text without asking the catalogue.
  return key.empty() ? key : i18n::app_text("zh-CN", key);
}

std::string_view image_load_error_name(ImageLoadError kind) {
  for (const auto& k : kKinds)
    if (k.kind == kind) return k.name;
  return {};
}

double preview_scale(double w, double h, double max_scale) {
  // The area limit gives a square root because the scale applies to both sides. For 4096 by 4096
  // it is 0.5 and the side limit about 0.59, so 0.5 wins.
  const double root = std::sqrt(static_cast<double>(DecodeLimits::kPreviewPixels) / (w * h));
  const double side = static_cast<double>(DecodeLimits::kPreviewSide) / std::max(w, h);
  // std::min with a NaN first argument returns that NaN, so this case falls back to the side
  // limit.
  const double s = std::isnan(root) ? side : std::min(root, side);
  return std::min(s, max_scale);
}

std::optional<QByteArray> raster_format_from_signature(const QByteArray& bytes) {
  for (const auto& sig : kSignatures) {
    if (!has_at(bytes, sig.offset, sig.magic)) continue;
    // RIFF also wraps other kinds of data, so WEBP at offset 8 counts only with RIFF at the start.
    if (sig.offset == 8 && !has_at(bytes, 0, "RIFF")) continue;
    return QByteArray(sig.format);
  }
  return std::nullopt;
}

DecodeResult decode_raster(const QByteArray& bytes) {
  auto format = raster_format_from_signature(bytes);
  if (!format) return ImageLoadError::Unsupported;
  return decode_with(bytes, *format);
}

DecodeResult decode_image(const QByteArray& bytes) {
  if (has_at(bytes, 0, "GIF87a") || has_at(bytes, 0, "GIF89a")) return gif::decode_first_frame(bytes);
  // Any valid UTF-8 starting with "<" takes this path, so other markup is also left to
  // rasterize_svg to accept or refuse.
  if (looks_like_svg_text(bytes)) return rasterize_svg(bytes);
  return decode_raster(bytes);
}

}  // namespace kova::images
