/*
 * Shows a non-modal Qt file dialog and turns its outcome into one answer: paths, cancel or
 * failure. A replacement prompt, when installed, is returned in place of the Qt one.
 */
#include "platform/path_prompt.h"

#include <QApplication>
#include <QFileDialog>

#include <memory>

#include "platform/dialog_owner.h"

namespace kova::platform {

namespace {

class QtPathPrompt final : public PathPrompt {
 public:
  void prompt(const std::string& title, std::function<void(PathPromptAnswer)> answer) override {
    // File dialogs are widgets and need a QApplication, so a plain QCoreApplication fails too.
    // Here the answer arrives before prompt() returns.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
      answer(PathPromptAnswer{true, std::nullopt});
      return;
    }
    auto* dialog = new QFileDialog(dialog_owner(), QString::fromStdString(title));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    auto shared = std::make_shared<std::function<void(PathPromptAnswer)>>(std::move(answer));
    // Both signals go through this; the first one empties the shared callback, and a later one
    // finds nothing to call.
    auto once = [shared](PathPromptAnswer a) {
      if (!*shared) return;
      auto fn = std::move(*shared);
      *shared = nullptr;
      fn(std::move(a));
    };
    QObject::connect(dialog, &QFileDialog::filesSelected, [once](const QStringList& files) mutable {
      std::vector<std::string> paths;
      for (const QString& f : files) paths.push_back(f.toStdString());
      once({false, std::move(paths)});
    });
    QObject::connect(dialog, &QDialog::rejected, [once]() mutable { once({}); });
    dialog->open();
  }
};

// Not owned, and a plain pointer without locking.
PathPrompt* installed = nullptr;

}  // namespace

PathPrompt& path_prompt() {
  static QtPathPrompt prompt;
  return installed ? *installed : prompt;
}

void set_path_prompt(PathPrompt* prompt) { installed = prompt; }

}  // namespace kova::platform
