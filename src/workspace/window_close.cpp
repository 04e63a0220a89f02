// Closing a window: the one decision point that applies the close-window setting, asks the
// close-window question, hides the window to the tray, closes the tabs one by one and holds the
// close while a document still opens or the home records are still being written.
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/settings.h"
#include "framework/app.h"
#include "framework/element.h"
#include "framework/window.h"
#include "app/startup_hooks.h"
#include "shell/tray.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace {

std::string window_close_text(std::string_view key) {
  return Workspace::render_message(LocalizedMessage::toolbar(key));
}

// The close-window question: Close window, Close to tray and the remember checkbox. Each
// control's element id is its message key.
QDialog* open_close_window_question(QWidget* window, std::function<void(int, bool)> answered) {
  auto* dialog = new QDialog(window);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  framework::set_element_id(dialog, "close-window-question");
  dialog->setWindowTitle(QString::fromStdString(window_close_text("closeWindowChoiceTitle")));
  auto* column = new QVBoxLayout(dialog);
  auto* message = new QLabel(QString::fromStdString(window_close_text("closeWindowChoiceMessage")), dialog);
  message->setWordWrap(true);
  column->addWidget(message);
  auto* remember = new QCheckBox(QString::fromStdString(window_close_text("rememberCloseWindowChoice")), dialog);
  framework::set_element_id(remember, "rememberCloseWindowChoice");
  column->addWidget(remember);
  auto* row = new QHBoxLayout();
  column->addLayout(row);
  auto shared = std::make_shared<std::function<void(int, bool)>>(std::move(answered));
  auto add = [&](const char* key, int answer) {
    auto* button = new QPushButton(QString::fromStdString(window_close_text(key)), dialog);
    framework::set_element_id(button, key);
    row->addWidget(button);
    QObject::connect(button, &QPushButton::clicked, dialog, [dialog, shared, remember, answer] {
      if (auto done = std::exchange(*shared, nullptr)) done(answer, remember->isChecked());
      dialog->close();
    });
  };
  add("closeWindow", 0);
  add("closeToTray", 1);
  // Closed without an answer: dismissed.
  QObject::connect(dialog, &QDialog::finished, dialog, [shared] {
    if (auto done = std::exchange(*shared, nullptr)) done(2, false);
  });
  dialog->open();
  return dialog;
}

Settings* window_close_settings() { return framework::App::get().try_global<Settings>(); }

}  // namespace

void Workspace::watch_library_for_close() {
  if (!model_.library) return;
  QPointer<Workspace> weak(this);
  // A close that waited for the home records goes on once they are written.
  model_.library->add_mirror(this, [weak] {
    if (!weak || !weak->model_.close_waits_for_library || !weak->model_.library->idle()) return;
    weak->model_.close_waits_for_library = false;
    if (weak->model_.close_window_requested && weak->model_.tabs.empty()) weak->request_close_window();
  });
}

bool Workspace::request_close_window() {
  // 1.
  if (window_shows_prompt()) return false;
  // 2.
  if (model_.application_dialog) dismiss_application_dialog();
  // 3.
  if (model_.window_closing && !model_.tabs.empty()) return false;
  // 4. The active document was settled by the close request that got here.
  // 5. Mini mode has nothing to leave in this window.
  // 6.
  if (model_.close_window_requested) {
    if (!model_.open_queue.empty() || !model_.in_flight_opens.empty()) {
      set_notice_primary(render_message(LocalizedMessage::make("workspace.openingClose")));
      return false;
    }
    if (!model_.tabs.empty()) {
      if (model_.window_closing) return false;
      // The layout is stored whole before the first tab goes.
      save_layout_now();
      model_.window_closing = true;
      close_tab(model_.active_tab);
      return false;
    }
    if (model_.library && !model_.library->idle()) {
      model_.dismiss_dialog_on_open = true;
      model_.close_waits_for_library = true;
      set_notice_primary(render_message(LocalizedMessage::make("workspace.savingHome")));
      return false;
    }
    if (close_guard_ && !close_guard_(*this)) {
      if (const auto& cancel = kova::startup_hooks().cancel_pending_quit) cancel();
      return false;
    }
    if (!window_) return true;
    if (const auto& close = kova::startup_hooks().close_window) {
      close(*this, *window_);
    } else {
      window_->setProperty(kCloseApprovedProperty, true);
      window_->close();
    }
    return true;
  }
  // 7.
  const Settings* settings = window_close_settings();
  const auto behaviour = settings ? settings->value("closeWindowBehavior") : Json();
  if (behaviour == "close-to-tray") {
    hide_to_tray(false);
    return false;
  }
  if (behaviour == "close-window") {
    model_.close_window_requested = true;
    request_close_window();
    return false;
  }
  QPointer<Workspace> weak(this);
  close_prompt_ = open_close_window_question(window_ ? static_cast<QWidget*>(window_) : this,
                                             [weak](int choice, bool remember) {
                                               framework::foreground_executor().post([weak, choice, remember] {
                                                 if (weak) weak->on_close_window_choice(choice, remember);
                                               });
                                             });
  model_.notify();
  return false;
}

void Workspace::on_close_window_choice(int choice, bool remember) {
  Settings* settings = window_close_settings();
  if (choice == 0) {
    if (remember && settings) settings->set_value("closeWindowBehavior", "close-window", true);
    model_.close_window_requested = true;
    request_close_window();
  } else if (choice == 1) {
    if (hide_to_tray(remember) && remember && settings)
      settings->set_value("closeWindowBehavior", "close-to-tray", true);
  }
  model_.notify();
}

bool Workspace::hide_to_tray(bool) {
  if (!framework::App::get().try_global<shell::Tray>()) {
    if (auto error = shell::Tray::create()) {
      // No notification area: the window stays, with the reason.
      set_notice_primary(render_message(*error));
      return false;
    }
  }
  if (window_) window_->hide();
  return true;
}

}  // namespace kova::workspace
