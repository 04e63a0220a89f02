#include "shell/tray.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QWindow>

#include "framework/app.h"
#include "i18n/i18n_message.h"
#include "i18n/toolbar_i18n.h"
#include "themes/theme.h"
#include "app/startup_hooks.h"

namespace kova::shell {

namespace {

bool dark_theme() {
  const auto* theme = framework::App::get().try_global<Theme>();
  return theme && theme->dark;
}

// The application icon, greyed while no workspace window is visible.
QIcon tray_image(uint16_t id) {
  QIcon base = QApplication::windowIcon();
  if (id % 2 == 0 || base.isNull()) return base;
  const int size = QApplication::style() ? QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize) : 16;
  return QIcon(base.pixmap(QSize(size, size), QIcon::Disabled));
}

}  // namespace

std::optional<LocalizedMessage> Tray::create() {
  if (!QSystemTrayIcon::isSystemTrayAvailable())
    return LocalizedMessage::make("tray.operationFailed").with_localized_arg("error", "tray.linuxUnavailable");
  auto* icon = new QSystemTrayIcon;
  QObject::connect(icon, &QSystemTrayIcon::activated, [] {
    if (const auto& reopen = startup_hooks().reopen) reopen();
  });
  icon->show();
  framework::App::get().set_global<Tray>(icon);
  // A window is opening or open when the icon is made.
  if (auto error = refresh(true, true))
    return LocalizedMessage::make("tray.operationFailed").with_arg("error", std::move(*error));
  return std::nullopt;
}

std::optional<std::string> Tray::hide_main_window(QWidget& window) {
  auto* tray = framework::App::get().try_global<Tray>();
  if (!tray) return std::string(toolbar_i18n::app_text(toolbar_i18n::interface_language(), "tray.linuxUnavailable"));
  if (!window.window()->windowHandle()) return std::string("无法取得 Windows 窗口句柄");
  // The icon stands for the hidden window from now on.
  if (auto error = refresh(tray->icon_id_ == 0, false)) return error;
  window.window()->hide();
  return std::nullopt;
}

uint16_t Tray::icon_id_for(bool dark, bool workspace_visible) {
  return static_cast<uint16_t>(2 + 2 * (dark ? 1 : 0) + (workspace_visible ? 0 : 1));
}

std::optional<std::string> Tray::refresh(bool force, bool workspace_visible) {
  auto* tray = framework::App::get().try_global<Tray>();
  if (!tray) return std::nullopt;
  const uint16_t wanted = icon_id_for(dark_theme(), workspace_visible);
  if (!force && wanted == tray->icon_id_) return std::nullopt;
  return tray->load_icon(wanted);
}

std::optional<std::string> Tray::load_icon(uint16_t id) {
  if (icon_) {
    const std::string tip(toolbar_i18n::app_text(toolbar_i18n::interface_language(), "tray.restoreTip"));
    icon_->setIcon(tray_image(id));
    icon_->setToolTip(QString::fromStdString(tip));
  }
  icon_id_ = id;
  ++icon_loads_;
  return std::nullopt;
}

Tray::Tray(QSystemTrayIcon* icon) : icon_(icon) {}

Tray::~Tray() {
  if (icon_) {
    icon_->hide();
    delete icon_.data();
  }
}

}  // namespace kova::shell
