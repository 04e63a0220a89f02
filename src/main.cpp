#include <QApplication>

#include <filesystem>
#include <vector>

#include "app_data.h"
#include "framework/app.h"
#include "framework/window.h"
#include "platform/message_box.h"
#include "ui/workspace.h"

int main(int argc, char** argv) {
  // ---- data folder: clean-up commands, then the start-up guard ----
  if (auto cleanup = kova::app_data::handle_cleanup_command(); cleanup.handled) {
    return cleanup.exit_code;
  }
  auto data_lock = kova::app_data::startup_guard();  // held shared until the process ends
  if (!data_lock) {
    kova::platform::show_message_box("Kova 打开失败", data_lock.message());
    return 0;
  }
  // ------------------------------------------------------------------

  QApplication app(argc, argv);
  QApplication::setApplicationName("Kova");
  QApplication::setDesktopFileName("com.kova.desktop");
  auto& kova_app = kova::framework::App::get();
  kova_app.install_key_dispatch();

  std::vector<std::filesystem::path> paths;
  for (int i = 1; i < argc; ++i) paths.emplace_back(argv[i]);

  kova::framework::open_window(kova::framework::WindowOptions{}, [&](kova::framework::Window&) {
    return new kova::ui::Workspace(paths);
  });
  const int code = app.exec();
  kova_app.shutdown();
  return code;
}
