// The action rows of the settings window: the two data clean-ups, the desktop integration
// buttons and the update button.
#include "settings_window/settings_actions.h"

#include <QBoxLayout>

#include <memory>
#include <mutex>

#include "app/app_data.h"
#include "app/startup_hooks.h"
#include "components/widgets.h"
#include "framework/element.h"
#include "framework/executor.h"
#include "framework/prompt.h"
#include "framework/window.h"
#include "i18n/failure_text.h"
#include "i18n/interface_texts.h"
#include "i18n/ui_qtext.h"
#include "settings_window/settings_widgets.h"
#include "settings_window/settings_window.h"
#include "shell/desktop_integration.h"
#include "shell/install_screens.h"
#include "shell/update_check.h"

namespace kova::settings_window {

namespace {

// The confirmation's texts of a clean-up kind, and the title of its refusal.
struct CleanupTexts {
  // Message keys, not display text. The views point at string literals, so they stay valid for the
  // whole run.
  std::string_view title, detail, action, failed;
};
// Kind 1 is the reset; any other number falls through to clearing the data. render_data_action
// sends 1 or 2.
CleanupTexts cleanup_texts(std::uint8_t kind) {
  if (kind == 1) {
    return {"settings.resetSettings.label", "settings.resetSettings.confirm", "settings.resetSettings.action",
            "settings.resetSettings.failed"};
  }
  return {"settings.clearData.label", "settings.clearData.confirm", "settings.clearData.action",
          "settings.clearData.failed"};
}

}  // namespace

// The object is created on first use and not destroyed, so late calls during exit still find it.
// The reference is mutable: a function replaced through it is used from the next call on. There is
// no lock, so replace and read it on the UI thread.
ShellServices& shell_services() {
  static auto& services = *new ShellServices{
      [](std::uint8_t code) -> BasicResult<std::string, LocalizedMessage> {
        auto result = desktop_integration::shell_status(static_cast<desktop_integration::ShellAction>(code));
        if (!result) return result.error();
        return std::string(*result);
      },
      [] { return desktop_integration::open_default_apps(); },
  };
  return services;
}

// ---- clearing usage data and restoring the defaults -------------------------------------

void SettingsWindow::request_cleanup(std::uint8_t kind) {
  // A second click while a prompt is up is dropped here, so two confirmations cannot stack in one
  // window.
  auto* w = qobject_cast<framework::Window*>(window());
  if (!w || w->shows_prompt()) return;
  const std::string_view lang = i18n::interface_language();
  const CleanupTexts texts = cleanup_texts(kind);
  // Checked before asking, so the user does not confirm a clean-up that is then refused. The cast
  // needs the kind numbers to agree with the values of CleanupScope.
  if (auto check = app_data::validate_cleanup(static_cast<app_data::CleanupScope>(kind)); !check) {
    framework::PromptRequest failed{framework::PromptLevel::Warning,
                                    std::string(i18n::ui_text(texts.failed)),
                                    i18n::message_text(lang, check.error()),
                                    {{framework::PromptActionKind::Cancel, std::string(i18n::toolbar_text(lang, "close"))}}};
    (void)w->prompt(std::move(failed));  // nothing waits for its answer
    return;
  }
  // The order of the actions matters: Cancel has index 0 and Confirm index 1, and the answer below
  // is compared with 1.
  framework::PromptRequest confirm{framework::PromptLevel::Warning,
                                   std::string(i18n::ui_text(texts.title)),
                                   std::string(i18n::ui_text(texts.detail)),
                                   {{framework::PromptActionKind::Cancel, std::string(i18n::toolbar_text(lang, "cancel"))},
                                    {framework::PromptActionKind::Confirm, std::string(i18n::ui_text(texts.action))}}};
  auto answer = w->prompt(std::move(confirm));
  if (!answer) return;
  // The callback holds a share of the receiver, which keeps it alive after this function returns;
  // the share then moves on into the posted step that takes the answer.
  auto receiver = std::make_shared<framework::OneShotReceiver<int>>(std::move(*answer));
  QPointer<SettingsWindow> self(this);
  receiver->on_ready([self, receiver, kind]() mutable {
    framework::foreground_executor().post([self, receiver = std::move(receiver), kind] {
      // An empty optional also differs from 1, so a prompt that ends without a choice counts as a
      // cancel.
      const std::optional<int> chosen = receiver->take();
      if (!self || chosen != 1) return;
      // After this update: the quit asks every window and may close this one.
      framework::foreground_executor().post([self, kind] {
        // Looked at again because the window may have gone between the two posted steps.
        if (!self) return;
        // The hook may be unset, and confirming then has no effect.
        if (const auto& quit = startup_hooks().quit_for_cleanup) quit(kind);
      });
    });
  });
}

QWidget* SettingsWindow::render_data_action(const settings_pages::SettingItem& item, QWidget* parent) {
  const bool reset = item.key == "resetSettings";
  auto* button = new components::Button(keyed_element_id("data-action", item.key), i18n::ui_qtext(item.control.action_label),
                                        reset ? components::Icon::RefreshCw : components::Icon::Trash2,
                                        components::ButtonVariant::Secondary, parent);
  // These numbers are shared with cleanup_texts and, through the cast in request_cleanup, with
  // CleanupScope; change them together.
  const std::uint8_t kind = reset ? 1 : 2;
  connect(button, &QAbstractButton::clicked, this, [this, kind] { request_cleanup(kind); });
  return button;
}

// ---- desktop integration -----------------------------------------------------------------

void SettingsWindow::start_shell_action(const std::string& row, std::uint8_t code) {
  // One action at a time for the whole window, not per row: the optional task doubles as the busy
  // flag that render_shell_actions reads.
  if (shell_action_task_) return;
  // Drops the last outcome, so no row shows an old message beside the new work.
  state_.shell_status.reset();
  // Copied here, so the pool thread calls its own copy and does not read the shared services
  // object while it might be replaced.
  auto status = shell_services().status;
  auto task = framework::spawn_blocking([status, code](const framework::CancelToken&) { return status(code); });
  QPointer<SettingsWindow> self(this);
  // The lambda keeps its own copy of `row`, since the caller's string may be gone when the result
  // arrives. The window is checked through the guarded pointer for the same reason.
  task.then_on(this, [self, code, row](BasicResult<std::string, LocalizedMessage> result) {
    if (self) self->finish_shell_action(std::move(result), code, row);
  });
  // The task and the row are both set before the notification, so the redraw finds the buttons
  // disabled and the working text in the right row.
  shell_action_task_.emplace(std::move(task));
  state_.shell_action_row = row;
  model_.notify();
}

void SettingsWindow::finish_shell_action(BasicResult<std::string, LocalizedMessage> result, std::uint8_t code,
                                         const std::string& row) {
  // The default-app action has a second step: once the status call succeeded, the system's page is
  // opened from here rather than from the pooled task. If that fails, its error replaces the
  // success, so the row reports the failure.
  if (result && code == 0) {
    if (auto opened = shell_services().open_default_apps(); !opened) result = opened.error();
  }
  state_.shell_status_row = row;
  state_.shell_status = std::move(result);
  // Cleared before the notification; a redraw that still found the task would draw the buttons
  // disabled and hide the outcome.
  shell_action_task_.reset();
  state_.shell_action_row.reset();
  model_.notify();
}

QWidget* SettingsWindow::render_shell_actions(const settings_pages::SettingItem& item, int width, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setMaximumWidth(width);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  std::vector<QWidget*> buttons;
  // True while an action of any row runs, so the buttons of the other rows are disabled as well.
  const bool busy = shell_action_task_.has_value();
  auto add = [&](std::uint8_t code, std::string_view label) {
    // The code is part of the id because a row can hold two buttons, which then differ as key:1
    // and key:2.
    const std::string id = keyed_element_id("shell-action", item.key + ":" + std::to_string(code));
    auto* button = new components::Button(id, i18n::ui_qtext(label), std::nullopt,
                                          busy ? components::ButtonVariant::Disabled : components::ButtonVariant::Secondary, box);
    if (!busy) {
      // The click handler outlives this call, so it gets a copy of the key and not a reference to
      // the item.
      const std::string row = item.key;
      connect(button, &QAbstractButton::clicked, this, [this, row, code] { start_shell_action(row, code); });
    }
    buttons.push_back(button);
  };
  // The codes are those ShellServices::status takes: the association row has one button with 0,
  // other rows have an add button with 1 and a remove button with 2.
  if (item.key == "markdownAssociation") {
    add(0, item.control.action_label);
  } else {
    add(1, item.control.action_label);
    add(2, "settings.remove");
  }
  // Side by side when their whole labels fit in the column, else one under the other, so
  // no label is cut.
  int needed = 8 * (static_cast<int>(buttons.size()) - 1);
  // Starts from the 8 px gaps and adds the preferred widths: buttons of 90 and 70 need 8 + 90 + 70
  // = 168, so they share a line from a width of 168 up and are stacked at 167.
  for (QWidget* b : buttons) needed += b->sizeHint().width();
  if (needed <= width) {
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    line->addStretch(1);
    for (QWidget* b : buttons) line->addWidget(b);
    column->addLayout(line);
  } else {
    for (QWidget* b : buttons) column->addWidget(b, 0, Qt::AlignRight);
  }
  const std::string_view lang = i18n::interface_language();
  QString status;
  // An unset row compares unequal to the key, so an idle window goes on to the stored outcome.
  // That outcome shows just in the row that started it.
  if (state_.shell_action_row == item.key) {
    status = i18n::ui_qtext("settings.working");
  } else if (state_.shell_status && state_.shell_status_row == item.key && !busy) {
    if (*state_.shell_status) {
      status = i18n::ui_qtext(state_.shell_status->value());
    } else {
      status = QString::fromStdString(i18n::fill_placeholders(
          i18n::app_text(lang, "shell.failed"), {{"error", i18n_message::render(state_.shell_status->error(), lang)}}));
    }
  }
  if (!status.isEmpty()) {
    // Only a finished failure takes the error colour; the working text stays muted.
    const bool failed = state_.shell_status && !*state_.shell_status && state_.shell_action_row != item.key;
    auto* label = new ThemedLabel(status, failed ? TextRole::Error : TextRole::Muted, 12, 400, box);
    label->setObjectName(QString::fromStdString(keyed_element_id("shell-status", item.key)));
    label->setAlignment(Qt::AlignRight);
    column->addWidget(label);
  }
  return box;
}

// ---- the update button -------------------------------------------------------------------

void SettingsWindow::check_updates_clicked() {
  // When the install prompt is shown the click is used up; otherwise a check for updates starts.
  if (install_ui::show_install_prompt(window())) return;
  updates::check_now(window(), false);
}

}  // namespace kova::settings_window
