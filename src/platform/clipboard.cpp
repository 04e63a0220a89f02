#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <atomic>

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

Clipboard& clipboard() {
  static AppClipboard app;
  Clipboard* c = installed_clipboard.load();
  return c ? *c : app;
}

void set_clipboard(Clipboard* c) { installed_clipboard.store(c); }

}  // namespace kova::platform
