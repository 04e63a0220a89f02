// The notification-area icon.
#pragma once

#include <QPointer>

#include <memory>
#include <optional>
#include <string>

class QSystemTrayIcon;

namespace kova::ui {

class Tray {
 public:
  // Creates the icon and installs the Tray application-wide; an error text
  // when the desktop has no notification area.
  static std::optional<std::string> create();

  explicit Tray(QSystemTrayIcon* icon);
  ~Tray();  // removes the icon
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

 private:
  QPointer<QSystemTrayIcon> icon_;
};

}  // namespace kova::ui
