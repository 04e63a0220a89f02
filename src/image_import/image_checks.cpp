/*
 * Checks images before an import and computes the SHA-256 digest of an image file. The checks
 * return an empty optional for success and a message otherwise. Files are tested by extension,
 * then by type and size, and only then opened, with SVG and raster content going separate ways;
 * images supplied as bytes are covered by the batch limits instead. Hashing reads in chunks and
 * watches the shared cancel flag between them.
 */
#include "image_import/image_checks.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <openssl/evp.h>

#include "records/crypto.h"

#include "common/image_extensions.h"
#include "images/image_decode.h"
#include "platform/files.h"

namespace kova::image_import {

namespace crypto = records::crypto;

namespace {

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Expects an extension already in lower case, as validate_image_file passes it. Both JPEG
// spellings lead to one format name.
QByteArray format_of_extension(const std::string& ext) {
  if (ext == "jpg" || ext == "jpeg") return "jpeg";
  return QByteArray::fromStdString(ext);
}

std::optional<std::string> validate_svg(const std::filesystem::path& path) {
  auto fd = platform::open_regular(path, O_RDONLY);
  if (!fd) return fd.error().message;
  // The read is capped at kSvgReadBytes, so the SVG check sees no more than that much of the file.
  auto bytes = platform::read_up_to(fd->get(), kSvgReadBytes);
  if (!bytes) return bytes.error().message;
  return images::check_svg(QByteArray::fromStdString(*bytes));
}

std::optional<std::string> validate_raster(const std::filesystem::path& path, const std::string& ext) {
  auto fd = platform::open_regular(path, O_RDONLY);
  if (!fd) return fd.error().message;
  QFile file;
  // The descriptor belongs to `fd`, which closes it; DontCloseHandle keeps QFile from closing it a
  // second time.
  if (!file.open(fd->get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
    return file.errorString().toStdString();
  QByteArray format = format_of_extension(ext);
  // peek() leaves the read position at the start, so the reader below still sees the signature
  // bytes.
  const QByteArray lead = file.peek(64);
  if (lead.isEmpty() && file.error() != QFileDevice::NoError) return file.errorString().toStdString();
  // The content's signature decides the decoder: a JPEG named .png is still a JPEG.
  if (auto signed_as = images::raster_format_from_signature(lead)) format = *signed_as;
  QImageReader reader(&file, format);
  // With both kinds of detection off, the reader uses just the format chosen above and does not go
  // looking for another decoder.
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);
  if (!reader.canRead()) return std::string(kUndecodable) + reader.errorString().toStdString();
  const QSize size = reader.size();
  if (!size.isValid()) return std::string(kUndecodable) + reader.errorString().toStdString();
  const int64_t w = size.width();
  const int64_t h = size.height();
  const int bits = QImage::toPixelFormat(reader.imageFormat()).bitsPerPixel();
  // Rounds bits up to whole bytes: 1 bit counts as 1 byte, 24 bits as 3. When the reader reports
  // no usable pixel format, 4 bytes are assumed.
  const int64_t per_pixel = bits > 0 ? std::max<int64_t>(1, (bits + 7) / 8) : 4;
  // The order matters for the arithmetic: both sides and the pixel count are bounded before the
  // count is multiplied by the bytes per pixel. All of it is done in 64 bits, as two int sides can
  // overflow an int.
  if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImagePixels ||
      w * h * per_pixel > kMaxDecodedBytes)
    return std::string(kOverDimensions);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> check_batch_limits(const std::vector<ImageImportItem>& items) {
  // Counts every item, while the byte limits below apply only to items that carry their data.
  if (items.size() > kMaxImportImages) return std::string(kTooManyImages);
  uint64_t total = 0;
  for (const auto& item : items) {
    if (!item.is_data()) continue;
    if (item.bytes->size() > kMaxImageBytes) return std::string(kImageOverBudget);
    total += item.bytes->size();
  }
  if (total > kMaxBatchDataBytes) return std::string(kBatchOverBudget);
  return std::nullopt;
}

bool has_image_extension(const std::filesystem::path& path) { return has_image_file_extension(path.native()); }

std::optional<std::string> validate_image_file(const std::filesystem::path& path) {
  if (!has_image_extension(path)) return std::string(kUnsupportedExtension);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return kUnreadableImage + platform::SysError::from_errno(errno).message;
  // The size is tested for being positive before the cast, since a negative value would turn into
  // a huge unsigned one.
  if (!S_ISREG(st.st_mode) || st.st_size <= 0 || static_cast<uint64_t>(st.st_size) > kMaxImageBytes)
    return std::string(kEmptyOrOversized);
  const std::string ext = lower_ascii(last_component_extension(path.native()));
  if (ext == "svg") return validate_svg(path);
  return validate_raster(path, ext);
}

Expected<Digest> hash_image_file(const std::filesystem::path& path, const ImageImportControl& control) {
  auto fd = platform::open_regular(path, O_RDONLY);
  if (!fd) return Expected<Digest>::fail(fd.error().message);
  // The deleter frees the digest context on every return path, including cancellation and read
  // errors.
  std::unique_ptr<EVP_MD_CTX, decltype(&crypto::md_ctx_free)> ctx(crypto::md_ctx_new(), crypto::md_ctx_free);
  if (!ctx || crypto::digest_init(ctx.get(), crypto::sha256_md()) != 1)
    return Expected<Digest>::fail("SHA-256 unavailable");
  uint64_t total = 0;
  for (;;) {
    // Checked before each read, so a cancel takes effect after at most one more chunk.
    if (control.cancelled.load(std::memory_order_relaxed)) return Expected<Digest>::fail(kImportCancelled);
    auto chunk = platform::read_up_to(fd->get(), kImportChunk);
    if (!chunk) return Expected<Digest>::fail(chunk.error().message);
    // An empty chunk marks the end of the file.
    if (chunk->empty()) break;
    total += chunk->size();
    // The limit is applied to bytes actually read, because the file may have grown since its size
    // was last checked.
    if (total > kMaxImageBytes) return Expected<Digest>::fail(kImageOverBudget);
    crypto::digest_update(ctx.get(), chunk->data(), chunk->size());
  }
  Digest digest{};
  unsigned int length = 0;
  crypto::digest_final(ctx.get(), digest.data(), &length);
  return digest;
}

std::optional<std::string> cancelled_message(const ImageImportControl& control) {
  if (control.cancelled.load(std::memory_order_relaxed)) return std::string(kImportCancelled);
  return std::nullopt;
}

}  // namespace kova::image_import
