#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>

namespace kova::platform {

namespace {

class AppClipboard final : public Clipboard {
 public:
  std::optional<std::string> write_plain_text(const std::string& text) override {
    return write(text, nullptr);
  }
  std::optional<std::string> write_html(const std::string& text, const std::string& html) override {
    return write(text, &html);
  }

 private:
  static std::optional<std::string> write(const std::string& text, const std::string* html) {
    // A NUL would cut the text short in other programs: refuse rather than lose the rest.
    if (text.find('\0') != std::string::npos) return kClipboardNul;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    QClipboard* board = app ? QGuiApplication::clipboard() : nullptr;
    if (!board) return "剪贴板不可用";
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(text));
    if (html) data->setHtml(QString::fromStdString(*html));
    board->setMimeData(data);
    return std::nullopt;
  }
};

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
