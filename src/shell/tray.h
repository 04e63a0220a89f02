// The notification-area icon: brings back a window closed to the tray, lists the workspace
// windows in its menu (● shown, ○ hidden) and quits. Its image follows the theme and whether a
// workspace window is visible; its tip the interface language. The workspace windows are
// reached through the start-up hooks, since the workspace lies above this layer.
#pragma once

#include <QMenu>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/observable.h"
#include "i18n/i18n_message.h"

class QWidget;
class QWindow;

namespace kova::shell {

// One line of the menu.
struct TrayWindowEntry {
  std::string title;
  QPointer<QWidget> window;
  bool visible = false;
};

// What the tray lists of a workspace window.
struct TrayWindowInfo {
  std::string title;
  bool visible = false;
  QWindow* handle = nullptr;
};

// The longest tip the notification area takes, in UTF-16 units.
inline constexpr int kTipUnits = 127;

class Tray {
 public:
  // Creates the icon (image and tip set before it shows) and installs the Tray
  // application-wide; nothing when it exists already. The failure when the desktop has no
  // notification area.
  static std::optional<LocalizedMessage> create();
  // Takes the Tray out of the application: the icon goes.
  static void remove();

  // The image the icon should show: 2 light and 4 dark theme, one more when no workspace
  // window is visible.
  static uint16_t icon_id_for(bool dark, bool workspace_visible);
  // Brings the icon up to date with the theme and the windows; without force an icon that
  // already shows the wanted image is left alone. Nothing without a Tray. An error text when
  // the icon could not be updated.
  static std::optional<std::string> refresh(bool force, bool workspace_visible);
  // `refresh` without force for the windows as they are, a failure logged.
  static void refresh_logged();
  // Sets the tip again in the interface language (when the icon shows an image).
  static std::optional<std::string> relabel();
  // Shows the icon (loading its image when none is shown yet) with its tip, then hides the
  // window; the error text of the first step that fails. Nothing is hidden without a Tray.
  static std::optional<std::string> hide_main_window(QWidget& window);
  // Makes a hidden or minimised window visible again; a visible one is left alone.
  static std::optional<std::string> show_window(QWidget& window);
  // Brings back `target`, or without one the main window when it is visible (else the first
  // visible one), or when none is visible the main window (else the first). Nothing without
  // workspace windows.
  static void restore_window(QWidget* target);

  // The workspace windows as the menu lists them.
  static std::vector<TrayWindowEntry> window_entries();
  // A window's title as the menu shows it: "Kova" for a blank one.
  static std::string window_title(const QWidget& window);
  // The tray's view of a workspace window: its title ("Kova" when it cannot be read), whether it
  // shows, its native window.
  static TrayWindowInfo window_info(const QWidget* window);
  // The menu's texts for these entries: "tray.open", a separator (empty text), "● "/"○ " and the
  // title with each "&" doubled per window, a separator when there are windows, "tray.quit".
  static std::vector<QString> menu_texts(const std::vector<TrayWindowEntry>& entries);
  // The tip in the interface language, cut to `kTipUnits` (never inside a surrogate pair).
  static QString tip_text(const std::string& text);

  explicit Tray(QSystemTrayIcon* icon);
  ~Tray();  // removes the icon
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // The image shown, 0 while none is.
  uint16_t icon_id() const { return icon_id_; }
  // How many times the icon's image was set.
  int icon_loads() const { return icon_loads_; }
  // The menu, rebuilt each time it is about to show (null without an icon).
  QMenu* menu() const { return menu_; }
  // Rebuilds the menu from the windows as they are now.
  void rebuild_menu();

 private:
  std::optional<std::string> load_icon(uint16_t id);

  QPointer<QSystemTrayIcon> icon_;
  QPointer<QMenu> menu_;
  std::unique_ptr<QObject> anchor_;  // owns the theme observation
  framework::Subscription theme_watch_;
  uint16_t icon_id_ = 0;
  int icon_loads_ = 0;
};

}  // namespace kova::shell
