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

#include "common/syntax.h"
#include "common/utf8.h"
#include "common/white_space.h"

namespace kova::platform {

namespace {

constexpr std::string_view kFragmentStart = "<!--StartFragment-->";
constexpr std::string_view kFragmentEnd = "<!--EndFragment-->";
constexpr std::string_view kDocumentPrefix = "<html><body><!--StartFragment-->";
constexpr std::string_view kDocumentSuffix = "<!--EndFragment--></body></html>";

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
    board->setMimeData(text_data(text));
    return std::nullopt;
  }
  std::optional<std::string> write_html(const std::string& text, const std::string& html) override {
    if (text.find('\0') != std::string::npos || html.find('\0') != std::string::npos) return kClipboardHtmlNul;
    QClipboard* board = app_clipboard();
    if (!board) return clipboard_error(kClipboardStepFormat, "没有可用的应用剪贴板");
    QMimeData* data = text_data(text);
    data->setData("text/html", QByteArray::fromStdString(html_mime_document(html)));
    board->setMimeData(data);
    return std::nullopt;
  }
  std::optional<std::string> write_png(const std::string& png) override {
    QClipboard* board = app_clipboard();
    if (!board) return std::string(kClipboardImageUnavailable);
    const QByteArray bytes = QByteArray::fromStdString(png);
    QImage image;
    if (!image.loadFromData(bytes, "PNG")) return std::string(kClipboardImageCopyFailed);
    auto* data = new QMimeData;
    // The encoded bytes go out as they are; the image beside them serves programs that ask Qt's way.
    data->setData("image/png", bytes);
    data->setImageData(image);
    board->setMimeData(data);
    return std::nullopt;
  }

 private:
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
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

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
  const size_t close = text.find(kFragmentEnd, from);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(from, close - from));
}

}  // namespace

std::string clipboard_error(std::string_view step, std::string_view system) {
  return std::string(step) + "：" + std::string(system) + "；正文已保留";
}

std::string html_format_block(std::string_view fragment) {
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
  std::string_view head = block.substr(0, std::min<uint64_t>(n, 512));
  while (!head.empty()) {
    const size_t lf = head.find('\n');
    std::string_view line = head.substr(0, lf);
    head.remove_prefix(lf == std::string_view::npos ? head.size() : lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!start && line.starts_with("StartFragment:")) start = header_number(line.substr(14));
    else if (!end && line.starts_with("EndFragment:")) end = header_number(line.substr(12));
  }
  if (start && end && *end >= *start && *end <= n) {
    const std::string_view range = block.substr(*start, *end - *start);
    if (!utf8::is_valid(range)) return std::nullopt;
    return std::string(range);
  }
  const std::string_view text = block.substr(0, block.find('\0'));
  if (!utf8::is_valid(text)) return std::nullopt;
  return between_markers(text);
}

std::optional<std::string> html_mime_fragment(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kClipboardHtmlReadLimit) return std::nullopt;
  const QByteArray raw = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  // Browsers also write UTF-16 with a byte-order mark; the HTML rules read it and meta charsets.
  QStringDecoder decoder = QStringDecoder::decoderForHtml(raw);
  if (!decoder.isValid()) decoder = QStringDecoder(QStringDecoder::Utf8);
  const QString decoded = decoder.decode(raw);
  if (decoder.hasError()) return std::nullopt;
  const std::string text = decoded.toStdString();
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

std::string html_mime_document(std::string_view fragment) {
  std::string out;
  out.reserve(kDocumentPrefix.size() + fragment.size() + kDocumentSuffix.size());
  out += kDocumentPrefix;
  out += fragment;
  out += kDocumentSuffix;
  return out;
}

namespace {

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

const QMimeData* clipboard_data() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  QClipboard* board = app ? QGuiApplication::clipboard() : nullptr;
  return board ? board->mimeData() : nullptr;
}

bool image_extension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* e : {".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp", ".tif", ".tiff", ".svg"})
    if (ext == e) return true;
  return false;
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
  const QByteArray bytes = data->data("text/html");
  if (bytes.isEmpty() || static_cast<uint64_t>(bytes.size()) > kClipboardHtmlReadLimit) return std::nullopt;
  return html_mime_fragment(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

std::optional<std::string> Clipboard::write_png(const std::string&) { return std::string(kClipboardImageUnavailable); }

ClipboardImages Clipboard::read_images() {
  ClipboardImages out;
  const QMimeData* data = clipboard_data();
  if (!data) return out;
  if (data->hasUrls()) {
    for (const QUrl& url : data->urls()) {
      if (!url.isLocalFile()) continue;
      const std::string path = url.toLocalFile().toStdString();
      if (image_extension(path))
        out.images.push_back({std::filesystem::path(path).filename().string(), path, {}});
    }
    if (!out.images.empty()) return out;
  }
  for (const auto& [format, extension] : {std::pair{"image/png", "png"}, {"image/jpeg", "jpg"}, {"image/gif", "gif"}}) {
    if (!data->hasFormat(format)) continue;
    const QByteArray bytes = data->data(format);
    if (bytes.isEmpty()) continue;
    if (static_cast<uint64_t>(bytes.size()) > kClipboardImageLimit) {
      out.error = kClipboardImageTooLarge;
      return out;
    }
    out.images.push_back({std::string("pasted-image.") + extension, std::nullopt, bytes.toStdString()});
    return out;
  }
  return out;
}

Clipboard& clipboard() {
  static AppClipboard app;
  Clipboard* c = installed_clipboard.load();
  return c ? *c : app;
}

void set_clipboard(Clipboard* c) { installed_clipboard.store(c); }

}  // namespace kova::platform
