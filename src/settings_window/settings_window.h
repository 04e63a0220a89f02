// The settings window.
#pragma once

#include <QPointer>

#include <vector>

namespace kova::framework {
class Window;
}

namespace kova::settings_window {

// Application-wide: the open settings window, or none (also once that window is gone).
struct SettingsWindowHandle {
  QPointer<framework::Window> window;
};

class SettingsWindow {
 public:
  // Opens the settings window, or focuses it when it is open.
  static void open();
  // Run after any window has closed, with the windows still open: the settings window never
  // stays open alone. A handle whose window is no longer open is emptied; a close that
  // fails is written to standard error and the handle kept.
  static void close_if_last_window(const std::vector<framework::Window*>& open_windows);
};

}  // namespace kova::settings_window
