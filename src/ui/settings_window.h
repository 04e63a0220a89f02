// The settings window.
#pragma once

namespace kova::ui {

class SettingsWindow {
 public:
  // Opens the settings window, or focuses it when it is open.
  static void open();
};

}  // namespace kova::ui
