/*
 * Keeps a single settings window per process: opening it again restores, raises and activates the
 * existing one. The static QPointer becomes null when that window is destroyed, so the next call
 * builds a new one.
 */
#include "ui/settings_window.h"

#include <QPointer>

#include "framework/element.h"
#include "framework/window.h"

namespace kova::ui {

void SettingsWindow::open() {
  static QPointer<framework::Window> window;
  if (window) {
    window->showNormal();
    window->raise();
    window->activateWindow();
    return;
  }
  framework::WindowOptions options;
  options.title = "设置";
  options.size = QSize(880, 640);
  options.minimum_size = QSize(640, 420);
  window = framework::open_window(options, [](framework::Window&) {
    auto* root = new QWidget;
    framework::set_element_id(root, "settings-window");
    return root;
  });
}

}  // namespace kova::ui
