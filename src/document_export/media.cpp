/*
 * Replaces the pictures, formulas and Mermaid blocks of an export document with references to PNG
 * images kept in one spool. stage_document_media walks the blocks and then the footnotes with a
 * single MediaContext, whose cache, counters and notes are shared by the whole document. Each
 * source becomes SVG or raster bytes, then a Bitmap, and media_store encodes each distinct bitmap
 * once and records its byte range. The read functions later fetch a PNG by its index in those
 * ranges, so staging has to come first. An item that cannot be shown is left as text with a
 * notice, while a returned error text ends the export.
 */
#include "document_export/media.h"
#include "document_export/export_texts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QXmlStreamReader>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include "document_export/link_targets.h"
#include "embeds/render.h"
#include "images/image_decode.h"
#include "images/image_source.h"
#include "themes/color.h"

namespace kova::document_export::media {

namespace m = model;

namespace {

// Returns the 32 raw digest bytes, not hex. The value serves only as a cache key, which spares
// keeping long data URLs in the map.
std::string media_digest(std::string_view bytes) {
  const QByteArray d = QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                                QCryptographicHash::Sha256);
  return d.toStdString();
}

// The size goes into the hash because pixels alone are ambiguous: 2 by 8 and 4 by 4 images both
// have 64 bytes. The natural size is left out, so equal pixels shown at different sizes share one
// PNG.
std::string media_bitmap_digest(const Bitmap& b) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  const char size[8] = {static_cast<char>(b.width >> 24),  static_cast<char>(b.width >> 16),
                        static_cast<char>(b.width >> 8),   static_cast<char>(b.width),
                        static_cast<char>(b.height >> 24), static_cast<char>(b.height >> 16),
                        static_cast<char>(b.height >> 8),  static_cast<char>(b.height)};
  hash.addData(QByteArrayView(size, 8));
  hash.addData(QByteArrayView(b.rgba.data(), static_cast<qsizetype>(b.rgba.size())));
  return hash.result().toStdString();
}

bool media_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Trims ASCII and the Unicode spaces U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000, U+0085 from both ends.
std::string_view media_trim(std::string_view s) {
  // Gives the byte length of the space character at the front, or 0 if there is none, which ends
  // the trimming loop.
  auto space_at_start = [](std::string_view t) -> size_t {
    if (t.empty()) return 0;
    const auto c = static_cast<unsigned char>(t[0]);
    if (media_space(c)) return 1;
    if (t.size() >= 2 && c == 0xC2 && (static_cast<unsigned char>(t[1]) == 0xA0 || static_cast<unsigned char>(t[1]) == 0x85))
      return 2;
    if (t.size() >= 3) {
      const auto b1 = static_cast<unsigned char>(t[1]), b2 = static_cast<unsigned char>(t[2]);
      if (c == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;
      // In valid UTF-8 the third byte is at least 0x80, so the upper bound alone covers U+2000 to
      // U+200A.
      if (c == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;
      if (c == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;
      if (c == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;
    }
    return 0;
  };
  // Looks backwards, where a character's length is not known in advance: it tries one byte, then
  // tails of two and three bytes.
  auto space_at_end = [](std::string_view t) -> size_t {
    if (t.empty()) return 0;
    if (media_space(static_cast<unsigned char>(t.back()))) return 1;
    for (size_t n : {2u, 3u}) {
      if (t.size() < n) continue;
      const std::string_view tail = t.substr(t.size() - n);
      const unsigned char lead = static_cast<unsigned char>(tail[0]);
      // The lead byte must fit, or a trailing byte of another character would be taken for a
      // space. "à" is C3 A0 and stays, while C2 A0 is a no-break space and goes.
      if ((n == 2 && lead == 0xC2) || (n == 3 && lead >= 0xE1 && lead <= 0xE3)) {
        std::string_view probe = tail;
        const auto c = static_cast<unsigned char>(probe[0]);
        const auto b1 = static_cast<unsigned char>(probe[1]);
        if (n == 2 && (b1 == 0xA0 || b1 == 0x85)) return 2;
        if (n == 3) {
          const auto b2 = static_cast<unsigned char>(probe[2]);
          if ((c == 0xE1 && b1 == 0x9A && b2 == 0x80) ||
              (c == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) ||
              (c == 0xE2 && b1 == 0x81 && b2 == 0x9F) || (c == 0xE3 && b1 == 0x80 && b2 == 0x80))
            return 3;
        }
      }
    }
    return 0;
  };
  while (size_t n = space_at_start(s)) s.remove_prefix(n);
  while (size_t n = space_at_end(s)) s.remove_suffix(n);
  // The result is a view into the argument, so the text passed in must outlive it.
  return s;
}

// Standard Base64 with its padding, canonical: the unused bits of the last group are zero.
std::optional<std::string> media_base64_decode(std::string_view text) {
  // With full groups required, the loop can read four characters at a time without a bounds check.
  // Empty text decodes to an empty string.
  if (text.size() % 4 != 0) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding counts only as the third or fourth character of the last group. Elsewhere '='
      // falls through to value(), which rejects it.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      // Once padding has begun nothing else may follow, so "QQ=A" is refused.
      if (pad > 0) return std::nullopt;
      v[k] = value(c);
      if (v[k] < 0) return std::nullopt;
    }
    // Joins four 6-bit values into 24 bits. "QQ==" gives 16, 16, 0, 0, so n is 0x410000 and the
    // single byte out is 0x41, "A".
    const uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    // With two pads the second value has four bits left over, with one pad the third has two.
    // "QR==" has 17 there, whose low bits are not zero, so it is refused although it would decode
    // to the same byte as "QQ==".
    if (pad == 2 && (v[1] & 0x0F) != 0) return std::nullopt;
    if (pad == 1 && (v[2] & 0x03) != 0) return std::nullopt;
    out.push_back(static_cast<char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xFF));
  }
  return out;
}

// The caller must have seen the "data:" prefix. The header is cut from offset 5, and a comma
// before that would make the length wrap around.
std::optional<std::string> media_data_url_bytes(std::string_view text) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string_view header = text.substr(5, comma - 5);
  static constexpr std::string_view kHeaders[] = {"image/png;base64",  "image/gif;base64",  "image/bmp;base64",
                                                  "image/jpeg;base64", "image/webp;base64", "image/svg+xml;base64"};
  if (std::find(std::begin(kHeaders), std::end(kHeaders), header) == std::end(kHeaders)) return std::nullopt;
  const std::string_view payload = text.substr(comma + 1);
  // Checked before decoding, so an oversized payload never gets a buffer.
  if (payload.size() > kMaxDataUrlPayload) return std::nullopt;
  return media_base64_decode(payload);
}

// Relative sources resolve against the document's folder; without a document path no folder is
// given. Any failure gives nothing, which the caller turns into a marker.
std::optional<std::string> media_local_bytes(std::string_view text, const std::optional<std::filesystem::path>& document) {
  std::optional<std::string> folder;
  if (document) folder = document->parent_path().string();
  const auto source = images::resolve_image_source(
      text, folder ? std::optional<std::string_view>(*folder) : std::optional<std::string_view>());
  if (!source || source->is_remote()) return std::nullopt;
  // Only a regular file: a FIFO or a device would block or never end.
  auto fd = platform::open_regular(source->text(), O_RDONLY);
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxImageBytes)
    return std::nullopt;
  // Reads one byte more than allowed, so a file that grew after fstat comes back too long and the
  // size test in media_stage_image drops it.
  auto bytes = platform::read_up_to(fd->get(), kMaxImageBytes + 1);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// Copies row by row into a tightly packed buffer, since QImage keeps its own row stride. The
// natural size is passed in because the image may already have been scaled down.
Bitmap media_bitmap_of(const QImage& image, float natural_width, float natural_height) {
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  Bitmap b;
  b.width = static_cast<uint32_t>(rgba.width());
  b.height = static_cast<uint32_t>(rgba.height());
  // The 4ull factor makes the product 64-bit; in 32 bits a large width times height could wrap.
  b.rgba.resize(4ull * b.width * b.height);
  for (uint32_t y = 0; y < b.height; ++y)
    std::memcpy(b.rgba.data() + 4ull * b.width * y, rgba.constScanLine(static_cast<int>(y)), 4ull * b.width);
  b.natural_width = natural_width;
  b.natural_height = natural_height;
  return b;
}

std::optional<Bitmap> media_decode_raster(const std::string& bytes, const QByteArray& format) {
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  // Qt takes this limit in megabytes, hence the division.
  reader.setAllocationLimit(static_cast<int>(kMaxRasterBytes / (1024 * 1024)));
  // The size is read from the header, so a huge image is refused before its pixels are decoded. A
  // format that reports no size passes here and is caught by the same limits after decoding.
  const QSize size = reader.size();
  if (size.isValid()) {
    if (size.width() <= 0 || size.height() <= 0 || size.width() > kMaxRasterSide || size.height() > kMaxRasterSide ||
        static_cast<uint64_t>(size.width()) * static_cast<uint64_t>(size.height()) > kMaxPixels)
      return std::nullopt;
  }
  QImage image;
  if (!reader.read(&image) || image.isNull()) return std::nullopt;
  const uint64_t w = static_cast<uint64_t>(image.width()), h = static_cast<uint64_t>(image.height());
  if (w == 0 || h == 0 || w > kMaxRasterSide || h > kMaxRasterSide || w * h > kMaxPixels ||
      static_cast<uint64_t>(image.sizeInBytes()) > kMaxRasterBytes)
    return std::nullopt;
  // Taken from the full size before any scaling, so staging fewer pixels does not shrink the
  // picture on the page: 800 pixels wide gives 600 however it is staged.
  const float natural_width = static_cast<float>(w) * 0.75f, natural_height = static_cast<float>(h) * 0.75f;
  // Only images with a side longer than kStagedSide are scaled, and the ratio is kept, so the
  // longer side ends at that length.
  if (std::max(w, h) > static_cast<uint64_t>(kStagedSide))
    image = image.convertToFormat(QImage::Format_RGBA8888)
                .scaled(kStagedSide, kStagedSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return media_bitmap_of(image, natural_width, natural_height);
}

// Whether the document holds an `image` element; a document that does not read as XML counts as holding one.
bool media_svg_has_image(const std::string& svg) {
  // name() leaves out a namespace prefix, so "svg:image" matches as well. The reader only borrows
  // the bytes of svg.
  QXmlStreamReader xml(QByteArray::fromRawData(svg.data(), static_cast<qsizetype>(svg.size())));
  while (!xml.atEnd()) {
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1StringView("image")) return true;
  }
  return xml.hasError();
}

// Lets unique_ptr drop the GObject reference on each early return of the rasteriser.
struct MediaRsvgDeleter {
  void operator()(RsvgHandle* h) const { g_object_unref(h); }
};

// Gives the text that ends the export once the deadline has passed, and nothing otherwise. It is
// asked around slow steps, so that running out of time is not mistaken for an ordinary failure.
std::optional<std::string> media_checked(MediaContext& c) { return check_export_deadline(c.deadline); }

// Stores a bitmap once per distinct pixels.
Expected<uint64_t> media_store(MediaContext& c, const Bitmap& bitmap) {
  // Different sources with the same pixels get the same index, so the PNG is spooled once. A
  // failed encode is not recorded and ends the export in the callers.
  const std::string digest = media_bitmap_digest(bitmap);
  if (auto it = c.bitmap_index.find(digest); it != c.bitmap_index.end()) return it->second;
  auto index = encode_staged_image(c.media, bitmap);
  if (!index) return index;
  c.bitmap_index.emplace(digest, *index);
  return index;
}

// Renders an SVG through `render` under the cache key; nothing or the export-ending text.
std::optional<std::string> media_stage_rendered(MediaContext& c, uint8_t kind, const std::string& source,
                                                const std::function<Expected<std::string>()>& render,
                                                StagedOutcome& outcome) {
  // The kind keeps equal text apart: 0 and 1 are inline and display formulas, 2 is pictures, 4 is
  // Mermaid. The theme is not part of the key, which works because a context serves one request.
  const auto key = std::make_pair(kind, media_digest(source));
  if (auto it = c.media_cache.find(key); it != c.media_cache.end()) {
    outcome = it->second;
    return std::nullopt;
  }
  std::optional<Bitmap> bitmap;
  // An empty render function counts as a failed render, not as an error.
  if (render) {
    auto svg = render();
    if (auto e = media_checked(c)) return e;
    if (svg) bitmap = rasterize_svg_for_export(*svg);
  }
  if (auto e = media_checked(c)) return e;
  outcome = StagedOutcome{};
  if (bitmap) {
    auto index = media_store(c, *bitmap);
    if (!index) return index.message();
    outcome = StagedOutcome{true, *index, bitmap->natural_width, bitmap->natural_height};
  }
  // Failures are stored too, so a formula that cannot be rendered and occurs ten times is tried
  // once.
  c.media_cache.emplace(key, outcome);
  return std::nullopt;
}

// Finds the bytes by kind of source, decodes and stages them, then replaces the run's content. A
// picture that cannot be had becomes a text marker; only the deadline, the image limit or a
// staging error ends the export.
std::optional<std::string> media_stage_image(MediaContext& c, m::ExportRun& run, const m::ImageContent& image) {
  // Counts each occurrence, including those answered from the cache.
  if (++c.image_count > kMaxImages) return std::string(kTooManyImages);
  const std::string source(media_trim(image.src));
  const auto key = std::make_pair(uint8_t{2}, media_digest(source));
  StagedOutcome outcome;
  if (auto it = c.media_cache.find(key); it != c.media_cache.end()) {
    outcome = it->second;
  } else {
    std::optional<std::string> bytes;
    if (remote::parse_remote_image_url(source)) {
      if (auto e = media_checked(c)) return e;
      // No default downloader is set, so unless the caller supplies one, web pictures end as
      // markers.
      if (c.renderers.download) {
        auto got = c.renderers.download(source, c.deadline, c.notes);
        if (auto e = media_checked(c)) return e;
        if (got) bytes = std::move(*got);
      }
    } else if (source.rfind("data:", 0) == 0) {
      bytes = media_data_url_bytes(source);
    } else {
      bytes = media_local_bytes(source, c.document_path);
    }
    // One size test for all three origins, placed before the decoder sees the bytes.
    if (bytes && bytes->size() > kMaxImageBytes) bytes.reset();
    if (auto e = media_checked(c)) return e;
    std::optional<Bitmap> bitmap;
    if (bytes) bitmap = decode_image_for_export(*bytes);
    if (auto e = media_checked(c)) return e;
    if (bitmap) {
      auto index = media_store(c, *bitmap);
      if (!index) return index.message();
      outcome = StagedOutcome{true, *index, bitmap->natural_width, bitmap->natural_height};
    }
    c.media_cache.emplace(key, outcome);
  }
  if (auto e = media_checked(c)) return e;
  if (outcome.ok) {
    run.content = push_media_item(c, outcome, true, image.alt, image.width, image.align);
  } else {
    push_notice(c.notes, kImageNote);
    std::optional<std::string> document;
    if (c.document_path) document = c.document_path->string();
    // The marker links to the picture it stands for. A source that is not allowed as a link leaves
    // the run without one, replacing any link it had.
    run.style.link = resolve_link_target(source, document);
    const std::string& language = c.request.language;
    run.content = m::TextContent{export_texts::image_marker(
        language, image.alt.empty() ? export_texts::text(language, "export.imageUnembeddable") : image.alt)};
  }
  return std::nullopt;
}

std::optional<std::string> media_stage_formula(MediaContext& c, m::ExportRun& run, const m::MathContent& math) {
  StagedOutcome outcome;
  // The counter rises even for a formula that is then refused as too long, because it is evaluated
  // first. Past either limit outcome keeps its default and the TeX source is shown.
  if (++c.render_count <= kMaxRenders && math.tex.size() <= kMaxRenderSource) {
    const color::Rgba fg = color::rgba_from_hsla(c.request.theme.foreground);
    auto channel = [](float v) { return static_cast<uint8_t>(std::clamp(std::round(v * 255.0f), 0.0f, 255.0f)); };
    const std::array<uint8_t, 3> color{channel(fg.r), channel(fg.g), channel(fg.b)};
    std::function<Expected<std::string>()> render;
    // Captures by reference, which holds because render is called only within this function.
    if (c.renderers.formula) render = [&] { return c.renderers.formula(math.tex, math.display, color); };
    if (auto e = media_stage_rendered(c, math.display ? 1 : 0, math.tex, render, outcome)) return e;
  }
  if (auto e = media_checked(c)) return e;
  if (outcome.ok) {
    // The TeX source becomes the alternative text. No width is given, so the formula keeps its
    // natural size, and only display formulas are blocks and centred.
    run.content = push_media_item(c, outcome, math.display, math.tex, "", math.display ? "center" : "");
  } else {
    push_notice(c.notes, kFormulaNote);
    run.content = m::TextContent{math.tex};
  }
  return std::nullopt;
}

bool media_is_mermaid(const std::string& language) {
  // Fixes the length first, so the loop stays inside both strings. Case is ignored, so "Mermaid"
  // matches too.
  if (language.size() != 7) return false;
  for (size_t i = 0; i < 7; ++i)
    if (std::tolower(static_cast<unsigned char>(language[i])) != "mermaid"[i]) return false;
  return true;
}

}  // namespace

// The folder is not touched here; it matters only if the data outgrows memory.
Spool::Spool(std::filesystem::path folder) : folder_(std::move(folder)) {}

// Keeps the data in memory until an append would pass kSpoolMemoryBytes, then moves all of it to
// an unnamed file and stays there. Offsets are the same in both states, so ranges handed out
// earlier remain valid.
std::optional<std::string> Spool::append(std::string_view bytes) {
  if (!fd_.valid() && size_ + bytes.size() > kSpoolMemoryBytes) {
    auto fd = platform::create_anonymous_file(folder_, 0600);
    if (!fd) return fd.error().message;
    if (auto s = platform::write_all(fd->get(), memory_); !s) return s.error().message;
    // Opening the descriptor again through /proc gives a separate read-only one, so reading never
    // shares a file position with the writer.
    const std::string self = "/proc/self/fd/" + std::to_string(fd->get());
    platform::UniqueFd reader(::open(self.c_str(), O_RDONLY | O_CLOEXEC));
    if (!reader.valid()) return platform::SysError::from_errno(errno).message;
    read_fd_ = std::move(reader);
    // Set only after the copy and the second open have succeeded. A failure before this leaves fd_
    // invalid and memory_ intact as the store.
    fd_ = std::move(*fd);
    // Swapping with an empty string gives the memory back, which clear() need not do.
    std::string().swap(memory_);
  }
  if (fd_.valid()) {
    // Seeks to the recorded size rather than trusting the file position. size_ grows only after a
    // full write, so bytes left by a failed write are overwritten by the next append.
    if (::lseek(fd_.get(), static_cast<off_t>(size_), SEEK_SET) < 0) return platform::SysError::from_errno(errno).message;
    if (auto s = platform::write_all(fd_.get(), bytes); !s) return s.error().message;
  } else {
    memory_.append(bytes);
  }
  size_ += bytes.size();
  return std::nullopt;
}

// Appends to out instead of replacing it, and on failure out has its old length again.
std::optional<std::string> Spool::read(uint64_t first, uint64_t length, std::string& out) const {
  // Compares by subtraction because first + length could wrap: with first 10 and a length near the
  // 64-bit maximum the sum would look small.
  if (first > size_ || length > size_ - first) return std::string(std::strerror(EINVAL));
  if (!fd_.valid()) {
    out.append(memory_, first, length);
    return std::nullopt;
  }
  const size_t start = out.size();
  out.resize(start + length);
  for (uint64_t done = 0; done < length;) {
    const ssize_t n = ::pread(read_fd_.get(), out.data() + start + done, length - done, static_cast<off_t>(first + done));
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 means the file ended before the recorded size. It is reported as an I/O error,
    // as looping on it would never finish.
    if (n <= 0) {
      out.resize(start);
      return n == 0 ? std::string(std::strerror(EIO)) : platform::SysError::from_errno(errno).message;
    }
    done += static_cast<uint64_t>(n);
  }
  return std::nullopt;
}

// Picks the decoder from the first bytes, whatever type the source declared. Bytes with no known
// raster signature are tried as SVG.
std::optional<Bitmap> decode_image_for_export(const std::string& bytes) {
  const QByteArray lead = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(std::min<size_t>(bytes.size(), 64)));
  if (auto format = images::raster_format_from_signature(lead)) return media_decode_raster(bytes, *format);
  // The signature table leaves GIF to the animation decoder; its first frame is all a page shows.
  if (lead.startsWith("GIF87a") || lead.startsWith("GIF89a")) return media_decode_raster(bytes, "gif");
  return rasterize_svg_for_export(bytes);
}

std::optional<Bitmap> rasterize_svg_for_export(const std::string& svg) {
  if (svg.size() > kMaxSvgBytes) return std::nullopt;
  // SVGs that hold an image element, or do not parse as XML, are refused before librsvg sees them.
  if (media_svg_has_image(svg)) return std::nullopt;
  GError* error = nullptr;
  std::unique_ptr<RsvgHandle, MediaRsvgDeleter> handle(
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error));
  if (error) g_error_free(error);
  if (!handle) return std::nullopt;
  double w = 0, h = 0;
  // Fails when width and height cannot be turned into pixels, as with percentages. The view box
  // then supplies the size, and without one the drawing has none to render at.
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &w, &h)) {
    gboolean has_w = FALSE, has_h = FALSE, has_box = FALSE;
    RsvgLength lw{}, lh{};
    RsvgRectangle box{};
    rsvg_handle_get_intrinsic_dimensions(handle.get(), &has_w, &lw, &has_h, &lh, &has_box, &box);
    if (!has_box) return std::nullopt;
    w = box.width;
    h = box.height;
  }
  // Written as negated comparisons so that NaN is refused together with zero and negative sizes.
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return std::nullopt;
  if (std::max(w, h) > kMaxSvgSide || w * h > static_cast<double>(kMaxPixels)) return std::nullopt;
  // Fits the longer side to kStagedSide but enlarges at most twice. With room to spare, a 100 by
  // 50 drawing is staged at 200 by 100.
  const double scale = std::min(kStagedSide / std::max(w, h), 2.0);
  // Rounding up keeps a partly covered last row or column, and at least one pixel remains for a
  // very thin drawing.
  const int pw = std::max(1, static_cast<int>(std::ceil(w * scale)));
  const int ph = std::max(1, static_cast<int>(std::ceil(h * scale)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  cairo_t* cr = cairo_create(surface);
  const RsvgRectangle viewport{0, 0, w * scale, h * scale};
  const bool drawn = rsvg_handle_render_document(handle.get(), cr, &viewport, &error);
  if (error) g_error_free(error);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  std::optional<Bitmap> out;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  if (drawn && data && stride >= pw * 4) {
    Bitmap b;
    b.width = static_cast<uint32_t>(pw);
    b.height = static_cast<uint32_t>(ph);
    b.rgba.resize(4ull * b.width * b.height);
    for (int y = 0; y < ph; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
      for (int x = 0; x < pw; ++x) {
        const uint32_t p = row[x];  // premultiplied native-endian ARGB
        const uint32_t a = p >> 24;
        uint32_t rgb[3] = {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
        // Cairo multiplies colour by alpha while the bitmap wants it plain, so this divides with
        // rounding: alpha 128 and value 64 give (64 + 16320) / 128 = 128. Alpha 0 is skipped to
        // avoid dividing by zero.
        if (a > 0)
          for (auto& v : rgb) v = std::min<uint32_t>(255, (a / 2 + v * 255) / a);
        char* o = b.rgba.data() + 4ull * (static_cast<size_t>(y) * pw + x);
        o[0] = static_cast<char>(rgb[0]);
        o[1] = static_cast<char>(rgb[1]);
        o[2] = static_cast<char>(rgb[2]);
        o[3] = static_cast<char>(a);
      }
    }
    // Uses the size before scaling, so enlarging for sharpness does not enlarge the picture on the
    // page.
    b.natural_width = static_cast<float>(w * 0.75);
    b.natural_height = static_cast<float>(h * 0.75);
    if (b.rgba.size() >= 4ull * b.width * b.height) out = std::move(b);
  }
  // The pixel pointer belongs to the surface, so this has to come after the copy.
  cairo_surface_destroy(surface);
  return out;
}

// Adds one placed item and returns its index. The width may be a percentage of the column, or a
// pixel count with or without "px"; anything else falls back to the natural width. Items may share
// a staged image yet differ in size, text and alignment.
m::StagedImageContent push_media_item(MediaContext& context, const StagedOutcome& staged, bool block, std::string alt,
                                      std::string_view width, std::string align) {
  float display_width = staged.natural_width;
  std::string_view text = media_trim(width);
  bool percent = false;
  if (!text.empty() && text.back() == '%') {
    percent = true;
    text.remove_suffix(1);
  } else if (text.size() >= 2 && text.substr(text.size() - 2) == "px") {
    text.remove_suffix(2);
  }
  // std::from_chars does not accept a leading plus sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be used up, so "12em" is ignored, and so is "150%". "400px" gives 300 and
  // "+80" gives 60; a given width is capped at kColumnWidth.
  if (!text.empty() && ec == std::errc() && end == text.data() + text.size() && std::isfinite(number) && number > 0 &&
      !(percent && number > 100))
    display_width = std::min(static_cast<float>(percent ? number * kColumnWidth / 100 : number * 0.75), kColumnWidth);
  // Keeps the proportions: natural 600 by 300 shown 300 wide becomes 300 / 600 * 300 = 150 high.
  // The test avoids dividing by a zero width.
  const float display_height =
      staged.natural_width > 0 ? display_width / staged.natural_width * staged.natural_height : staged.natural_height;
  context.media.items.push_back(
      MediaItem{std::move(alt), std::move(align), staged.image, display_width, display_height, block});
  return m::StagedImageContent{context.media.items.size() - 1};
}

// Encodes the bitmap as PNG, appends it to the spool and returns its index in image_ranges, which
// is what MediaItem stores.
Expected<uint64_t> encode_staged_image(ExportMedia& media, const Bitmap& bitmap) {
  using R = Expected<uint64_t>;
  if (bitmap.width == 0 || bitmap.height == 0 || bitmap.rgba.size() < 4ull * bitmap.width * bitmap.height)
    return R::fail(std::string(kEncodeFailed) + "empty bitmap");
  // This QImage borrows the bitmap's pixels without copying, so bitmap must stay unchanged until
  // the writer is done.
  const QImage image(reinterpret_cast<const uchar*>(bitmap.rgba.data()), static_cast<int>(bitmap.width),
                     static_cast<int>(bitmap.height), static_cast<qsizetype>(4ull * bitmap.width),
                     QImage::Format_RGBA8888);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image)) return R::fail(std::string(kEncodeFailed) + writer.errorString().toStdString());
  // Ranges lie end to end, so a new image starts where the last one ended: after (0, 1000) a
  // 500-byte PNG gets (1000, 1500). This matches the spool only while nothing else appends to it.
  const uint64_t first = media.image_ranges.empty() ? 0 : media.image_ranges.back().second;
  if (first + static_cast<uint64_t>(png.size()) > kMaxStagedBytes) return R::fail(kStagedOverBudget);
  if (auto e = media.spool.append(std::string_view(png.constData(), static_cast<size_t>(png.size()))))
    return R::fail(std::string(kSpoolWriteFailed) + *e);
  // Recorded only after the append succeeded, so each range points at bytes that are really there.
  media.image_ranges.emplace_back(first, first + static_cast<uint64_t>(png.size()));
  return media.image_ranges.size() - 1;
}

// Hands the PNG on in pieces of at most kReadPiece bytes, so a large image never sits in memory
// whole and the deadline is checked between pieces.
std::optional<std::string> read_staged_image_for_word(
    const ExportMedia& media, uint64_t image, const std::function<std::optional<std::string>(std::string_view)>& write,
    const ExportDeadline& deadline) {
  if (image >= media.image_ranges.size()) return std::string(kSpoolReadFailed) + std::strerror(EINVAL);
  const auto [first, end] = media.image_ranges[image];
  if (end < first) return std::string(kSpoolReadFailed) + std::strerror(EINVAL);
  std::string piece;
  for (uint64_t at = first; at < end;) {
    if (auto e = check_export_deadline(deadline)) return e;
    const uint64_t length = std::min<uint64_t>(kReadPiece, end - at);
    // Needed because Spool::read appends; otherwise earlier pieces would be written again.
    piece.clear();
    if (auto e = media.spool.read(at, length, piece)) return std::string(kSpoolReadFailed) + *e;
    if (auto e = write(piece)) return std::string(kEntryWriteFailed) + *e;
    at += length;
  }
  return std::nullopt;
}

// The same walk for callers that want the whole PNG in one string. It appends to out, and after an
// error the pieces already read remain there.
std::optional<std::string> read_staged_image(const ExportMedia& media, uint64_t image, std::string& out,
                                             const ExportDeadline& deadline) {
  if (image >= media.image_ranges.size()) return std::string(kSpoolReadFailed) + std::strerror(EINVAL);
  const auto [first, end] = media.image_ranges[image];
  if (end < first) return std::string(kSpoolReadFailed) + std::strerror(EINVAL);
  for (uint64_t at = first; at < end;) {
    if (auto e = check_export_deadline(deadline)) return e;
    const uint64_t length = std::min<uint64_t>(kReadPiece, end - at);
    if (auto e = media.spool.read(at, length, out)) return std::string(kSpoolReadFailed) + *e;
    at += length;
  }
  return std::nullopt;
}

std::optional<std::string> embed_media(MediaContext& context, std::vector<m::ExportRun>& runs) {
  for (auto& run : runs) {
    if (auto e = media_checked(context)) return e;
    if (const auto* image = std::get_if<m::ImageContent>(&run.content)) {
      // Copied because staging assigns run.content, which destroys the value that image points to
      // while its alt, width and align are still needed.
      const m::ImageContent copy = *image;
      if (auto e = media_stage_image(context, run, copy)) return e;
    } else if (const auto* math = std::get_if<m::MathContent>(&run.content)) {
      const m::MathContent copy = *math;
      if (auto e = media_stage_formula(context, run, copy)) return e;
    }
  }
  return std::nullopt;
}

// Handles paragraphs, table cells and Mermaid code blocks in place; other blocks pass unchanged.
// Render and image counts run on across calls with the same context.
std::optional<std::string> stage_export_media(MediaContext& context, std::vector<m::ExportBlock>& blocks) {
  for (auto& block : blocks) {
    if (auto e = media_checked(context)) return e;
    if (auto* p = std::get_if<m::Paragraph>(&block)) {
      if (auto e = embed_media(context, p->runs)) return e;
    } else if (auto* t = std::get_if<m::Table>(&block)) {
      for (auto& cell : t->cells)
        if (auto e = embed_media(context, cell.runs)) return e;
    } else if (auto* code = std::get_if<m::CodeBlock>(&block); code && media_is_mermaid(code->language)) {
      StagedOutcome outcome;
      if (++context.render_count <= kMaxRenders && code->text.size() <= kMaxRenderSource) {
        std::function<Expected<std::string>()> render;
        if (context.renderers.diagram)
          render = [&] { return context.renderers.diagram(code->text, context.request.theme); };
        if (auto e = media_stage_rendered(context, 4, code->text, render, outcome)) return e;
      }
      if (auto e = media_checked(context)) return e;
      if (outcome.ok) {
        m::Paragraph paragraph;
        paragraph.runs.push_back(m::ExportRun{
            {},
            push_media_item(context, outcome, true,
                            export_texts::text(context.request.language, "export.diagramAlt"), "", "")});
        // Ends the life of the code block that code points to, so this comes last and nothing
        // below may use it. A diagram that failed keeps its code block and adds a notice.
        block = std::move(paragraph);
      } else {
        push_notice(context.notes, kDiagramNote);
      }
    }
  }
  return std::nullopt;
}

MediaRenderers default_media_renderers() {
  MediaRenderers r;
  r.formula = [](const std::string& tex, bool display, std::array<uint8_t, 3> color) -> Expected<std::string> {
    // Packs red into the low byte, then green and blue, the order resource_formula_color also uses
    // for the HTML page.
    auto svg = embeds::render_formula_svg(tex, display, color[0] | (color[1] << 8) | (color[2] << 16));
    if (!svg) return Expected<std::string>::fail(svg.error().text);
    return std::move(svg->svg);
  };
  r.diagram = [](const std::string& code, const Theme& theme) -> Expected<std::string> {
    auto svg = embeds::render_mermaid_for_export(
        code, theme.dark, embeds::MermaidThemeColors{theme.mermaid_colors, static_cast<uint8_t>(theme.mermaid_theme)});
    if (!svg) return Expected<std::string>::fail(svg.error().text);
    return std::move(*svg);
  };
  return r;
}

// Renderers given by the caller win, and only a missing formula or diagram renderer is filled in.
// The document is changed as the walk goes on, so after an error some blocks are already replaced
// and it should not be exported.
Expected<ExportMedia> stage_document_media(m::ExportDocument& document,
                                           const std::optional<std::filesystem::path>& document_path,
                                           const ExportRequest& request, const ExportDeadline& deadline,
                                           ExportNotes& notes, MediaRenderers renderers) {
  const MediaRenderers defaults = default_media_renderers();
  if (!renderers.formula) renderers.formula = defaults.formula;
  if (!renderers.diagram) renderers.diagram = defaults.diagram;
  MediaContext context(request, deadline, notes, document_path, std::move(renderers));
  if (auto e = stage_export_media(context, document.blocks)) return Expected<ExportMedia>::fail(*e);
  // Footnotes use the same context as the body, so a picture seen in both is staged once and the
  // limits hold for the whole document.
  for (auto& [label, blocks] : document.footnotes)
    if (auto e = stage_export_media(context, blocks)) return Expected<ExportMedia>::fail(*e);
  return std::move(context.media);
}

}  // namespace kova::document_export::media
