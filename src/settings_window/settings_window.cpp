#include "settings_window/settings_window.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "framework/app.h"
#include "framework/element.h"
#include "framework/window.h"

namespace kova::settings_window {

void SettingsWindow::open() {
  auto& app = framework::App::get();
  if (auto* handle = app.try_global<SettingsWindowHandle>(); handle && handle->window) {
    framework::Window* window = handle->window;
    window->showNormal();
    window->raise();
    window->activateWindow();
    return;
  }
  framework::WindowOptions options;
  options.title = "设置";
  options.size = QSize(880, 640);
  options.minimum_size = QSize(640, 420);
  framework::Window* window = framework::open_window(options, [](framework::Window&) {
    auto* root = new QWidget;
    framework::set_element_id(root, "settings-window");
    return root;
  });
  if (window) app.set_global<SettingsWindowHandle>(SettingsWindowHandle{window});
}

void SettingsWindow::close_if_last_window(const std::vector<framework::Window*>& open_windows) {
  auto* handle = framework::App::get().try_global<SettingsWindowHandle>();
  if (!handle || !handle->window) {
    if (handle) handle->window = nullptr;
    return;
  }
  framework::Window* window = handle->window;
  if (std::find(open_windows.begin(), open_windows.end(), window) == open_windows.end()) {
    handle->window = nullptr;
    return;
  }
  if (open_windows.size() > 1) return;
  if (window->close()) {
    handle->window = nullptr;
    return;
  }
  std::string line = "关闭设置窗口失败：the window refused to close\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace kova::settings_window
