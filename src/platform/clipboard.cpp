/*
 * Converts between clipboard bytes and the editor's text, HTML fragments and images. A write fills
 * a fresh QMimeData and hands it over whole, so it replaces everything the clipboard held. HTML
 * reads pass raw bytes to html_mime_fragment, which leaves a "Version:" block to
 * html_format_fragment; both can fall back on between_markers. Image reads go through a reader
 * callback, so the choice of format and the budgets work without a real clipboard. The reads and
 * the PNG and format writes sit in the base class, so an installed replacement that overrides just
 * the two pure writes still uses the application's clipboard for the rest.
 */
#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>

#include "common/image_extensions.h"
#include "common/syntax.h"
#include "common/utf8_char.h"
#include "common/white_space.h"

namespace kova::platform {

namespace {

constexpr std::string_view kFragmentStart = "<!--StartFragment-->";
constexpr std::string_view kFragmentEnd = "<!--EndFragment-->";
// html_format_block counts on this prefix and the suffix below being 32 bytes each; a change to
// either text must change the 32 and 64 there too.
constexpr std::string_view kDocumentPrefix = "<html><body><!--StartFragment-->";
constexpr std::string_view kDocumentSuffix = "<!--EndFragment--></body></html>";

// Null when there is no application object or it is not a GUI one; the cast tests this first
// because QGuiApplication::clipboard() needs a GUI application.
QClipboard* app_clipboard() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  return app ? QGuiApplication::clipboard() : nullptr;
}

class AppClipboard final : public Clipboard {
 public:
  std::optional<std::string> write_plain_text(const std::string& text) override {
    // A NUL would cut the text short in other programs: refuse rather than lose the rest.
    if (text.find('\0') != std::string::npos) return kClipboardNul;
    QClipboard* board = app_clipboard();
    if (!board) return kClipboardNoWindow;
    // The clipboard takes ownership of the QMimeData, which is why it is created only once a board
    // is known to exist.
    board->setMimeData(text_data(text));
    return std::nullopt;
  }
  std::optional<std::string> write_html(const std::string& text, const std::string& html) override {
    if (text.find('\0') != std::string::npos || html.find('\0') != std::string::npos) return kClipboardHtmlNul;
    QClipboard* board = app_clipboard();
    if (!board) return clipboard_error(kClipboardStepFormat, "没有可用的应用剪贴板");
    // Text and HTML must share one QMimeData: a second setMimeData call would replace the first
    // format instead of adding to it.
    QMimeData* data = text_data(text);
    data->setData("text/html", QByteArray::fromStdString(html_mime_document(html)));
    board->setMimeData(data);
    return std::nullopt;
  }

 private:
  // Offers the text both as Qt's own plain text and as explicit UTF-8 bytes, for programs that ask
  // for that exact type. The caller owns the result until it passes it to setMimeData.
  static QMimeData* text_data(const std::string& text) {
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(text));
    data->setData("text/plain;charset=utf-8", QByteArray::fromStdString(text));
    return data;
  }
};

// An unsigned decimal after a header key: blanks around it, a leading "+" allowed.
std::optional<uint64_t> header_number(std::string_view value) {
  value = white_space::trim(value);
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests for overflow before multiplying, as the product would wrap silently. With n at
    // 1844674407370955161, a last digit of 5 gives exactly UINT64_MAX and passes, while 6 lowers
    // the bound to 1844674407370955160 and is refused.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

// Pads to ten digits, so 105 becomes "0000000105". The fixed width lets html_format_block measure
// the header before it knows the offsets. The size test keeps the unsigned subtraction from
// wrapping on longer numbers, which go out unpadded.
std::string padded(uint64_t n) {
  std::string digits = std::to_string(n);
  return std::string(digits.size() < 10 ? 10 - digits.size() : 0, '0') + digits;
}

std::string header(uint64_t start_html, uint64_t end_html, uint64_t start_fragment, uint64_t end_fragment) {
  return "Version:1.0\r\nStartHTML:" + padded(start_html) + "\r\nEndHTML:" + padded(end_html) +
         "\r\nStartFragment:" + padded(start_fragment) + "\r\nEndFragment:" + padded(end_fragment) + "\r\n";
}

std::optional<std::string> between_markers(std::string_view text) {
  const size_t open = text.find(kFragmentStart);
  if (open == std::string_view::npos) return std::nullopt;
  const size_t from = open + kFragmentStart.size();
  // Searching from behind the start marker skips an end marker that comes earlier, so the length
  // below cannot go negative.
  const size_t close = text.find(kFragmentEnd, from);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(from, close - from));
}

}  // namespace

std::string clipboard_error(std::string_view step, std::string_view system) {
  return std::string(step) + "：" + std::string(system) + "；正文已保留";
}

std::string html_format_block(std::string_view fragment) {
  // A header of zeros is as long as the real one, 105 bytes. For the fragment "abc" the offsets
  // are then StartHTML 105, EndHTML 172, StartFragment 137 and EndFragment 140. The closing NUL
  // lies outside EndHTML, which makes the block 173 bytes.
  const uint64_t h = header(0, 0, 0, 0).size(), g = fragment.size();
  std::string block = header(h, h + g + 64, h + 32, h + g + 32);
  block.reserve(h + g + 65);
  block += kDocumentPrefix;
  block += fragment;
  block += kDocumentSuffix;
  block += '\0';
  return block;
}

std::optional<std::string> html_format_fragment(std::string_view block) {
  const uint64_t n = block.size();
  if (n == 0 || n > kClipboardHtmlReadLimit) return std::nullopt;
  std::optional<uint64_t> start, end;
  // Header lines are looked for only near the front, so a large fragment is not scanned for them.
  std::string_view head = block.substr(0, std::min<uint64_t>(n, 512));
  while (!head.empty()) {
    const size_t lf = head.find('\n');
    std::string_view line = head.substr(0, lf);
    head.remove_prefix(lf == std::string_view::npos ? head.size() : lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The first value that parses wins; a malformed one leaves the field unset, so a later line
    // can still supply it.
    if (!start && line.starts_with("StartFragment:")) start = header_number(line.substr(14));
    else if (!end && line.starts_with("EndFragment:")) end = header_number(line.substr(12));
  }
  // Both tests together keep the range inside the block. Equal offsets are valid and give an empty
  // fragment, not a failure. Missing or inconsistent offsets fall through to the markers, but a
  // good range holding invalid UTF-8 ends the read.
  if (start && end && *end >= *start && *end <= n) {
    const std::string_view range = block.substr(*start, *end - *start);
    if (!utf8::is_valid(range)) return std::nullopt;
    return std::string(range);
  }
  // The block ends at its NUL terminator; bytes after it must not take part in the UTF-8 check or
  // the marker search.
  const std::string_view text = block.substr(0, block.find('\0'));
  if (!utf8::is_valid(text)) return std::nullopt;
  return between_markers(text);
}

std::optional<std::string> html_mime_fragment(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kClipboardHtmlReadLimit) return std::nullopt;
  // Wraps the bytes without copying them, so raw must not outlive the caller's view; it is used
  // only for the decoding here.
  const QByteArray raw = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  // Browsers also write UTF-16 with a byte-order mark; the HTML rules read it and meta charsets.
  QStringDecoder decoder = QStringDecoder::decoderForHtml(raw);
  // The decoder is invalid when the HTML declares a charset Qt cannot decode; UTF-8 is tried then,
  // and bytes that do not fit it fail at hasError.
  if (!decoder.isValid()) decoder = QStringDecoder(QStringDecoder::Utf8);
  const QString decoded = decoder.decode(raw);
  if (decoder.hasError()) return std::nullopt;
  const std::string text = decoded.toStdString();
  // The header offsets are applied to the text as re-encoded in UTF-8, not to the incoming bytes.
  if (text.starts_with("Version:")) return html_format_fragment(text);
  if (auto fragment = between_markers(text)) return fragment;
  // A Linux browser's bare HTML: the whole text, less the charset declaration it leads with.
  std::string_view rest = white_space::trim(text);
  if (rest.size() >= 5 && syntax::ascii_lowercase(rest.substr(0, 5)) == "<meta") {
    if (auto tag = syntax::parse_html_tag(rest, 0);
        tag && (tag->attributes.contains("charset") || tag->attributes.contains("http-equiv")))
      rest.remove_prefix(tag->end);
  }
  return std::string(rest);
}

// Has neither offset header nor NUL, unlike html_format_block; html_mime_fragment finds the
// fragment again by its markers.
std::string html_mime_document(std::string_view fragment) {
  std::string out;
  out.reserve(kDocumentPrefix.size() + fragment.size() + kDocumentSuffix.size());
  out += kDocumentPrefix;
  out += fragment;
  out += kDocumentSuffix;
  return out;
}

namespace {

// Null means the application's clipboard. The pointer is not owned, so whoever installs a
// clipboard keeps it alive until it is replaced.
std::atomic<Clipboard*> installed_clipboard{nullptr};

}  // namespace

std::optional<std::string> Clipboard::read_plain_text() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  QClipboard* board = app ? QGuiApplication::clipboard() : nullptr;
  const QMimeData* data = board ? board->mimeData() : nullptr;
  if (!data || !data->hasText()) return std::nullopt;
  return data->text().toStdString();
}

namespace {

// The returned data belongs to the clipboard: use it at once, and neither delete it nor keep it
// past a change of the clipboard.
const QMimeData* clipboard_data() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  QClipboard* board = app ? QGuiApplication::clipboard() : nullptr;
  return board ? board->mimeData() : nullptr;
}

}  // namespace

std::optional<std::string> Clipboard::read_html() {
  const QMimeData* data = clipboard_data();
  if (!data || !data->hasHtml()) return std::nullopt;
  return data->html().toStdString();
}

std::optional<std::string> Clipboard::read_html_fragment() {
  const QMimeData* data = clipboard_data();
  if (!data || !data->hasFormat("text/html")) return std::nullopt;
  // Takes the raw bytes rather than Qt's html() string, so that html_mime_fragment does the
  // charset detection and can reject undecodable input.
  const QByteArray bytes = data->data("text/html");
  if (bytes.isEmpty() || static_cast<uint64_t>(bytes.size()) > kClipboardHtmlReadLimit) return std::nullopt;
  return html_mime_fragment(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

ClipboardImages Clipboard::read_images() {
  const QMimeData* data = clipboard_data();
  if (!data) return {};
  return read_clipboard_images([data](std::string_view mime) -> std::optional<std::string> {
    const QString format = QString::fromLatin1(mime.data(), static_cast<qsizetype>(mime.size()));
    // Tells a missing format from one that is offered but empty: read_clipboard_images moves on
    // after the first and reports an error for the second.
    if (!data->hasFormat(format)) return std::nullopt;
    return data->data(format).toStdString();
  });
}

std::optional<std::string> Clipboard::write_png(const std::string& png) {
  QClipboard* board = app_clipboard();
  if (!board) return clipboard_error(kClipboardStepImageWrite, "没有可用的应用剪贴板");
  auto* data = new QMimeData;
  data->setData("image/png", QByteArray::fromStdString(png));
  board->setMimeData(data);
  return std::nullopt;
}

std::optional<std::string> Clipboard::write_formats(const std::vector<std::pair<std::string, std::string>>& formats) {
  QClipboard* board = app_clipboard();
  if (!board) return clipboard_error(kClipboardStepFormat, "没有可用的应用剪贴板");
  auto* data = new QMimeData;
  // The bytes go out unchecked, NULs included. An empty list still replaces what the clipboard
  // held.
  for (const auto& [mime, bytes] : formats) data->setData(QString::fromStdString(mime), QByteArray::fromStdString(bytes));
  board->setMimeData(data);
  return std::nullopt;
}

namespace {

// Reads four bytes, lowest first, whatever the host's byte order; the caller guarantees that at +
// 3 is inside b. The unsigned char casts stop a byte of 0x80 or more from being sign-extended over
// the higher ones.
uint32_t le32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

void put_le32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The local path of a file: URL (empty or localhost host), else nothing.
std::optional<std::string> local_file(std::string_view line) {
  const QUrl url(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().compare("file", Qt::CaseInsensitive) != 0) return std::nullopt;
  if (!url.host().isEmpty() && url.host().compare("localhost", Qt::CaseInsensitive) != 0) return std::nullopt;
  const QString path = url.path(QUrl::FullyDecoded);
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

// The image files of the first file list offered; nothing when there is none or it names no image.
std::optional<ClipboardImages> read_file_list(const ClipboardFormatReader& read) {
  for (const char* mime : {"text/uri-list", "x-special/gnome-copied-files"}) {
    auto bytes = read(mime);
    // Only a missing format leads on to the next one. The first list present decides the result,
    // even when it is empty or over budget.
    if (!bytes) continue;
    ClipboardImages out;
    if (bytes->empty() || bytes->size() > kClipboardFileListLimit) {
      out.error = kClipboardOverBudget;
      return out;
    }
    std::string_view rest(*bytes);
    while (!rest.empty()) {
      const size_t end = rest.find_first_of("\r\n");
      std::string_view line = rest.substr(0, end);
      // Cutting at either character turns CRLF into an extra empty line, which is skipped below.
      // The "copy" or "cut" line of the GNOME format drops out in local_file, having no file
      // scheme.
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (line.empty() || line.front() == '#') continue;
      auto path = local_file(line);
      if (!path || !has_image_file_extension(*path)) continue;
      // Reached only for a further image file once 32 are held, so other files do not count. The
      // result then carries the error and no images, not the first 32.
      if (out.images.size() == kClipboardMaxImageFiles) return ClipboardImages{kClipboardTooManyImages, {}};
      // Members of a braced list are initialized from left to right, so the name is taken from the
      // path before the path is moved away.
      out.images.push_back({std::filesystem::path(*path).filename().string(), std::move(*path), {}});
    }
    if (!out.images.empty()) return out;
    return std::nullopt;  // a list of other files: the image formats may still hold a picture
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> bmp_file_from_bitmap(std::string_view block) {
  if (block.size() < 40) return std::nullopt;
  // The block opens with its own header size. At least 40 bytes are needed because the fields read
  // below reach up to offset 35.
  const uint64_t header = le32(block, 0);
  if (header < 40 || header > block.size()) return std::nullopt;
  const uint32_t compression = le32(block, 16);
  const uint32_t used = le32(block, 32);
  const unsigned bits = static_cast<unsigned char>(block[14]) | static_cast<unsigned char>(block[15]) << 8;
  uint64_t masks = 0;
  // With a 40-byte header the colour masks follow it as separate data: three of 4 bytes for
  // compression 3, four for 6. Larger headers contain their masks, so nothing is added.
  if (header == 40 && compression == 3) masks = 12;
  if (header == 40 && compression == 6) masks = 16;
  uint64_t colours = used;
  // A zero colour count means a full palette at 8 bits or fewer. An 8-bit image then has 256
  // entries of 4 bytes, so its pixels start at 40 + 1024 = 1064 in the block and 1078 in the file.
  if (used == 0 && bits <= 8) colours = uint64_t{1} << bits;
  // Computed in 64 bits, so a huge colour count cannot wrap round and pass the size check below.
  const uint64_t pixels = header + masks + 4 * colours;
  if (pixels > block.size()) return std::nullopt;
  std::string out = "BM";
  out.reserve(block.size() + 14);
  // Fits 32 bits for read_clipboard_images, which caps the bitmap at 33554432 bytes.
  put_le32(out, static_cast<uint32_t>(block.size() + 14));
  put_le32(out, 0);
  put_le32(out, static_cast<uint32_t>(pixels + 14));
  out += block;
  return out;
}

ClipboardImages read_clipboard_images(const ClipboardFormatReader& read) {
  // A file list comes first, so copied image files keep their names and paths; an error from it
  // also ends the read.
  if (auto files = read_file_list(read)) return std::move(*files);
  for (const auto& [mime, extension] : {std::pair{"image/png", "png"}, {"image/jpeg", "jpg"}, {"image/gif", "gif"}}) {
    auto bytes = read(mime);
    if (!bytes) continue;
    // A format that is offered but empty or too large ends the read with an error; the later
    // formats are not tried.
    if (bytes->empty() || bytes->size() > kClipboardImageLimit) return {kClipboardOverBudget, {}};
    ClipboardImages out;
    out.images.push_back({std::string("pasted-image.") + extension, std::nullopt, std::move(*bytes)});
    return out;
  }
  if (auto bmp = read("image/bmp")) {
    if (bmp->empty() || bmp->size() > kClipboardBitmapLimit) return {kClipboardOverBudget, {}};
    // The bitmap block after the file header is checked and the header rebuilt from it.
    if (bmp->size() < 14 || !bmp->starts_with("BM")) return {kClipboardBadBitmap, {}};
    // Drops the 14-byte file header, so the size and pixel offset it states are never used.
    auto file = bmp_file_from_bitmap(std::string_view(*bmp).substr(14));
    if (!file) return {kClipboardBadBitmap, {}};
    ClipboardImages out;
    out.images.push_back({"pasted-image.bmp", std::nullopt, std::move(*file)});
    return out;
  }
  return {};
}

Clipboard& clipboard() {
  // Built on the first call and kept as the fallback, so set_clipboard(nullptr) brings the same
  // object back.
  static AppClipboard app;
  Clipboard* c = installed_clipboard.load();
  return c ? *c : app;
}

void set_clipboard(Clipboard* c) { installed_clipboard.store(c); }

}  // namespace kova::platform
