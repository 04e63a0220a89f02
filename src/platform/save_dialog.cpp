/*
 * Asks for a save path with a Qt file dialog and hands the result to a callback. The simpler
 * prompts fill in empty filters and an empty title and pass on to prompt_titled, which builds the
 * dialog and returns while it is still open. Choosing a file or rejecting the dialog then delivers
 * the answer, at most once.
 */
#include "platform/save_dialog.h"

#include <QFileDialog>

#include "platform/dialog_owner.h"

namespace kova::platform {

namespace {

class QtSaveDialog final : public SaveDialog {
 public:
  void prompt(const std::filesystem::path& folder, const std::string& suggested_name,
              std::function<void(SaveDialogAnswer)> answer) override {
    prompt_filtered(folder, suggested_name, {}, std::move(answer));
  }
  void prompt_filtered(const std::filesystem::path& folder, const std::string& suggested_name,
                       const std::vector<std::string>& filters, std::function<void(SaveDialogAnswer)> answer) override {
    prompt_titled(folder, suggested_name, {}, filters, std::move(answer));
  }
  void prompt_titled(const std::filesystem::path& folder, const std::string& suggested_name, const std::string& title,
                     const std::vector<std::string>& filters, std::function<void(SaveDialogAnswer)> answer) override {
    auto* dialog =
        new QFileDialog(dialog_owner(), QString::fromStdString(title), QString::fromStdString(folder.string()));
    // The dialog outlives this call and nobody keeps its pointer, so it deletes itself on closing.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    QStringList names;
    for (const auto& f : filters) names << QString::fromStdString(f);
    if (!names.isEmpty()) dialog->setNameFilters(names);
    dialog->selectFile(QString::fromStdString(suggested_name));
    // Both connections copy the lambda, so the callback sits behind a shared pointer: once either
    // has used it, the other finds it empty.
    auto shared = std::make_shared<std::function<void(SaveDialogAnswer)>>(std::move(answer));
    auto once = [shared](SaveDialogAnswer a) {
      if (!*shared) return;
      // Moved out and cleared before the call, so a signal arriving while the callback runs does
      // nothing.
      auto fn = std::move(*shared);
      *shared = nullptr;
      fn(std::move(a));
    };
    QObject::connect(dialog, &QFileDialog::fileSelected, [once](const QString& file) mutable {
      once({std::filesystem::path(file.toStdString()), std::nullopt});
    });
    QObject::connect(dialog, &QDialog::rejected, [once]() mutable { once({}); });
    dialog->open();
  }
};

}  // namespace

SaveDialog& system_save_dialog() {
  static QtSaveDialog dialog;
  return dialog;
}

}  // namespace kova::platform
