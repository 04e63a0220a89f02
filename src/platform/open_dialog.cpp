/*
 * Builds a Qt file dialog from the options, opens it without blocking, and passes the chosen paths
 * to the caller's callback. The two signal handlers share the callback through one pointer, so
 * that either can drop it.
 */
#include "platform/open_dialog.h"

#include <QFileDialog>

#include <memory>

#include "platform/dialog_owner.h"

namespace kova::platform {

namespace {

class QtOpenDialog final : public OpenDialog {
 public:
  void prompt(const OpenDialogOptions& options,
              std::function<void(std::vector<std::filesystem::path>)> answer) override {
    auto* dialog = new QFileDialog(dialog_owner(), QString::fromStdString(options.title));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Directory mode needs folders without files; when both are wanted, the dialog picks files.
    if (options.folders && !options.files) {
      dialog->setFileMode(QFileDialog::Directory);
      dialog->setOption(QFileDialog::ShowDirsOnly, true);
    } else {
      dialog->setFileMode(options.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
      QStringList filters;
      for (const auto& f : options.filters) filters << QString::fromStdString(f);
      if (!filters.isEmpty()) dialog->setNameFilters(filters);
    }
    if (!options.folder.empty()) dialog->setDirectory(QString::fromStdString(options.folder.string()));
    // Dropped with the dialog when it closes unanswered.
    auto shared = std::make_shared<std::function<void(std::vector<std::filesystem::path>)>>(std::move(answer));
    QObject::connect(dialog, &QFileDialog::filesSelected, [shared](const QStringList& files) {
      if (!*shared) return;
      // Moved out and cleared before the call, so it runs at most once and whatever it captured is
      // released afterwards.
      auto fn = std::move(*shared);
      *shared = nullptr;
      std::vector<std::filesystem::path> paths;
      for (const QString& f : files) paths.emplace_back(f.toStdString());
      fn(std::move(paths));
    });
    QObject::connect(dialog, &QDialog::rejected, [shared] { *shared = nullptr; });
    // Returns at once, so the signals must be connected before this; the dialog deletes itself
    // when closed.
    dialog->open();
  }
};

}  // namespace

OpenDialog& system_open_dialog() {
  static QtOpenDialog dialog;
  return dialog;
}

}  // namespace kova::platform
