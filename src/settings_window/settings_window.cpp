#include "settings_window/settings_window.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "framework/app.h"
#include "framework/element.h"
#include "framework/window.h"
#include "chrome/window_chrome.h"
#include "app/settings.h"
#include "framework/task.h"
#include "i18n/toolbar_i18n.h"
#include "image_import/image_handling_settings.h"
#include "image_upload/upload.h"

#include <QMouseEvent>
#include <QVBoxLayout>
#include <QPointer>
#include <QResizeEvent>

namespace kova::settings_window {

namespace {

// The window's own bar until its pages come: a drag area with minimize and close, 46 wide.
class SettingsBar : public QWidget {
 public:
  explicit SettingsBar(QWidget* parent) : QWidget(parent) {
    framework::set_element_id(this, "settings-title-bar");
    setFixedHeight(kHeight);
    QPointer<SettingsBar> weak(this);
    buttons_ = window_chrome::new_caption_buttons(this, false, 46, [weak](window_chrome::CaptionButtonKind kind, int) {
      if (!weak) return;
      auto* w = qobject_cast<framework::Window*>(weak->window());
      if (!w) return;
      if (kind == window_chrome::CaptionButtonKind::Minimize) w->minimize();
      // Closing asks nothing: the settings are saved as they change.
      if (kind == window_chrome::CaptionButtonKind::Close) w->close();
    });
  }
  static constexpr int kHeight = 32;

 protected:
  void resizeEvent(QResizeEvent*) override { window_chrome::place_caption_buttons(buttons_, rect()); }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    if (auto* w = qobject_cast<framework::Window*>(window())) w->start_move();
  }

 private:
  window_chrome::CaptionButtons buttons_;
};

}  // namespace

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
  options.custom_chrome = true;
  framework::Window* window = framework::open_window(options, [](framework::Window&) {
    auto* root = new QWidget;
    framework::set_element_id(root, "settings-window");
    auto* bar = new SettingsBar(root);
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(bar);
    column->addStretch(1);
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

void SettingsWindow::start_connection_test() {
  auto& app = framework::App::get();
  auto* handle = app.try_global<SettingsWindowHandle>();
  const auto* settings = app.try_global<Settings>();
  if (!handle || !handle->window || !settings) return;
  const Json tested = settings->value("imageHandlingSettings");
  auto control = std::make_shared<image_import::ImageImportControl>();
  handle->connection_test = control;
  handle->connection_result.reset();
  auto task = framework::spawn_blocking(
      [record = image_import::ImageHandlingSettings::from_json(tested), control](const framework::CancelToken&) {
        return image_upload::test_connection(record, *control);
      });
  QPointer<framework::Window> window = handle->window;
  task.then_on(window.data(), [window, control, tested](Outcome outcome) {
    auto& app = framework::App::get();
    auto* handle = app.try_global<SettingsWindowHandle>();
    if (!handle || handle->window != window) return;
    // A newer test keeps its own control.
    if (handle->connection_test == control) handle->connection_test.reset();
    const auto* settings = app.try_global<Settings>();
    if (!settings || !settings::json_equal(settings->value("imageHandlingSettings"), tested)) return;
    const std::string_view language = toolbar_i18n::interface_language();
    if (outcome) {
      handle->connection_result = std::string(toolbar_i18n::app_text(language, "settings.connectionSuccess"));
      return;
    }
    std::string text(toolbar_i18n::app_text(language, "settings.connectionFailed"));
    if (auto at = text.find("{error}"); at != std::string::npos) text.replace(at, 7, outcome.message());
    handle->connection_result = std::move(text);
  });
  task.detach();
}

}  // namespace kova::settings_window
