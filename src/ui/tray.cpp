/*
 * Puts an icon in the notification area and runs the reopen hook whenever it is activated,
 * whatever the kind of activation. The hook is looked up at that moment, so it may be set after
 * the icon is created.
 */
#include "ui/tray.h"

#include <QApplication>
#include <QSystemTrayIcon>

#include "framework/app.h"
#include "ui/startup_hooks.h"

namespace kova::ui {

std::optional<std::string> Tray::create() {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return std::string("系统托盘不可用");
  auto* icon = new QSystemTrayIcon(QApplication::windowIcon());
  icon->setToolTip("Kova");
  QObject::connect(icon, &QSystemTrayIcon::activated, [] {
    if (const auto& reopen = startup_hooks().reopen) reopen();
  });
  icon->show();
  framework::App::get().set_global<Tray>(icon);
  return std::nullopt;
}

Tray::Tray(QSystemTrayIcon* icon) : icon_(icon) {}

Tray::~Tray() {
  // The pointer is null if the icon was already destroyed elsewhere, which avoids a second delete.
  if (icon_) {
    icon_->hide();
    delete icon_.data();
  }
}

}  // namespace kova::ui
