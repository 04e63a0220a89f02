/*
 * Judges from environment variables whether a graphical box can appear, then either blocks on a
 * modal one or writes the message to standard error.
 */
#include "platform/message_box.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include <QApplication>
#include <QMessageBox>
#include <QString>

namespace kova::platform {

bool can_show_message_box() {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  if (qpa) {
    std::string_view p(qpa);
    if (p.starts_with("offscreen") || p.starts_with("minimal")) return false;
  }
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    // A variable set to an empty string counts as unset.
    return v && *v;
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

void show_message_box(const std::string& caption, const std::string& text) {
  if (!can_show_message_box()) {
    std::string line = "[" + caption + "] " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return;
  }
  std::unique_ptr<QApplication> temp;
  if (!QApplication::instance()) {
    // QApplication keeps references to argc and argv, so both must stay valid as long as it lives.
    static int argc = 1;
    static char name[] = "kova";
    static char* argv[] = {name, nullptr};
    temp = std::make_unique<QApplication>(argc, argv);
  }
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption),
                  QString::fromStdString(text), QMessageBox::Ok);
  // Returns once the user closes the box, which is then destroyed before temp.
  box.exec();
}

}  // namespace kova::platform
