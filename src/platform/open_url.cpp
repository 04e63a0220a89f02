/*
 * Turns a link target into a QUrl for the desktop's handler, unless another opener is installed.
 */
#include "platform/open_url.h"

#include <QDesktopServices>
#include <QUrl>

#include <atomic>

namespace kova::platform {

namespace {

class DesktopOpener final : public UrlOpener {
 public:
  std::optional<std::string> open(const std::string& target) override {
    const QString text = QString::fromStdString(target);
    // A leading "/" means a local path, where "#", "?" and "%" belong to the file name; other text
    // is parsed strictly as a URL.
    const QUrl url = text.startsWith('/') ? QUrl::fromLocalFile(text) : QUrl(text, QUrl::StrictMode);
    if (!url.isValid()) return "链接地址无效或包含不支持的协议";
    if (!QDesktopServices::openUrl(url)) return "无法打开链接：" + target;
    return std::nullopt;
  }
};

// Not owned: an installed opener must stay alive while it can be used.
std::atomic<UrlOpener*> installed_opener{nullptr};

}  // namespace

UrlOpener& url_opener() {
  static auto& desktop = *new DesktopOpener;
  UrlOpener* o = installed_opener.load();
  return o ? *o : desktop;
}

void set_url_opener(UrlOpener* o) { installed_opener.store(o); }

}  // namespace kova::platform
