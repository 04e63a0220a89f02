#include <QApplication>

#include <filesystem>
#include <vector>

#include "framework/app.h"
#include "framework/window.h"
#include "ui/workspace.h"

int main(int argc, char** argv) {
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
