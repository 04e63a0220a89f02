// The notification-area icon.
#pragma once

#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "i18n/i18n_message.h"

class QSystemTrayIcon;
class QWidget;

namespace kova::shell {

class Tray {
 public:
  // Creates the icon and installs the Tray application-wide; the failure when the desktop
  // has no notification area.
  static std::optional<LocalizedMessage> create();

  // The image the icon should show: 2 light and 4 dark theme, one more when no workspace
  // window is visible.
  static uint16_t icon_id_for(bool dark, bool workspace_visible);
  // Brings the icon up to date with the theme and the windows; without force an icon that
  // already shows the wanted image is left alone. Nothing without a Tray. An error text when
  // the icon could not be updated.
  static std::optional<std::string> refresh(bool force, bool workspace_visible);
  // Shows the icon (loading its image when none is shown yet) with its tip, then hides the
  // window; the error text of the first step that fails. Nothing is hidden without a Tray.
  static std::optional<std::string> hide_main_window(QWidget& window);

  explicit Tray(QSystemTrayIcon* icon);
  ~Tray();  // removes the icon
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // The image shown, 0 while none is.
  uint16_t icon_id() const { return icon_id_; }
  // How many times the icon's image was set.
  int icon_loads() const { return icon_loads_; }

 private:
  std::optional<std::string> load_icon(uint16_t id);

  QPointer<QSystemTrayIcon> icon_;
  uint16_t icon_id_ = 0;
  int icon_loads_ = 0;
};

}  // namespace kova::shell
