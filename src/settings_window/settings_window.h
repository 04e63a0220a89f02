// The settings window.
#pragma once

#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image_import/image_import_control.h"

namespace kova::framework {
class Window;
}

namespace kova::settings_window {

// Application-wide: the open settings window, or none (also once that window is gone).
struct SettingsWindowHandle {
  QPointer<framework::Window> window;
  // The image handling page's connection test: the running test's control (none when idle)
  // and the result text shown under its button.
  std::shared_ptr<image_import::ImageImportControl> connection_test;
  std::optional<std::string> connection_result;
};

class SettingsWindow {
 public:
  // Opens the settings window, or focuses it when it is open.
  static void open();
  // Run after any window has closed, with the windows still open: the settings window never
  // stays open alone. A handle whose window is no longer open is emptied; a close that
  // fails is written to standard error and the handle kept.
  static void close_if_last_window(const std::vector<framework::Window*>& open_windows);
  // The "Test connection" button: tests the stored image handling settings on a background
  // task and shows the outcome, unless the settings changed meanwhile. Needs the open window.
  static void start_connection_test();
};

}  // namespace kova::settings_window
