// Closing a window: the one decision point that applies the close-window setting, asks the
// close-window question, hides the window to the tray, closes the tabs one by one and holds the
// close while a document still opens or the home records are still being written.
#include "workspace/window_close.h"
#include "app/settings.h"
#include "app/startup_hooks.h"
#include "components/icons.h"
#include "document_host/document_host.h"
#include "framework/app.h"
#include "framework/element.h"
#include "framework/window.h"
#include "framework/window_services.h"
#include "i18n/interface_texts.h"
#include "shell/tray.h"
#include "shell/tray_message.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace {

// The close-window question: Close window, Close to tray (only where a notification area holds
// the tray icon) and the remember box; no choice is 2.
secondary::SecondaryPrompt close_window_question(bool tray) {
  secondary::SecondaryPrompt p;
  p.title = LocalizedMessage::toolbar("closeWindowChoiceTitle");
  p.message = LocalizedMessage::toolbar("closeWindowChoiceMessage");
  p.actions = {{LocalizedMessage::toolbar("closeWindow"), 0, static_cast<std::uint8_t>(components::Icon::X)}};
  if (tray) p.actions.push_back({LocalizedMessage::toolbar("closeToTray"), 1, static_cast<std::uint8_t>(components::Icon::Minus)});
  p.remember_label = LocalizedMessage::toolbar("rememberCloseWindowChoice");
  p.dismiss_answer = 2;
  p.style = static_cast<std::uint8_t>(secondary::PromptStyle::Question);
  return p;
}

}  // namespace

void WindowCloseSteps::watch_library_for_close() {
  if (!cells_.identity.library) return;
  QPointer<Workspace> weak(&ws_);
  // A close that waited for the home records goes on once they are written. The steps live as
  // long as their workspace: `this` holds while `weak` does.
  cells_.identity.library->add_mirror(&ws_, [this, weak] {
    if (!weak || !cells_.dialogs.close_waits_for_library || !cells_.identity.library->idle()) return;
    cells_.dialogs.close_waits_for_library = false;
    if (cells_.dialogs.close_window_requested && cells_.tab_state.tabs.empty()) request_close_window();
  });
}

bool WindowCloseSteps::request_close_window() {
  // 1.
  if (ws_.window_shows_prompt()) return false;
  // 2.
  if (cells_.dialogs.application_dialog) ws_.dismiss_application_dialog();
  // 3.
  if (cells_.dialogs.window_closing && !cells_.tab_state.tabs.empty()) return false;
  // 4. The active document was settled by the close request that got here.
  // 5. The window closes as the main window: Mini ends first, at once.
  if (cells_.dialogs.mini_mode && !services_.leave_mini()) return false;
  // 6.
  if (cells_.dialogs.close_window_requested) {
    if (!cells_.routing.open_queue.empty() || !cells_.routing.in_flight_opens.empty()) {
      services_.notice(framework::Notice::Primary,
                       Workspace::render_message(LocalizedMessage::make("workspace.openingClose")));
      return false;
    }
    if (!cells_.tab_state.tabs.empty()) {
      if (cells_.dialogs.window_closing) return false;
      // The layout is stored whole before the first tab goes.
      ws_.save_layout_now();
      cells_.dialogs.window_closing = true;
      ws_.close_tab(cells_.tab_state.active_tab);
      return false;
    }
    if (cells_.identity.library && !cells_.identity.library->idle()) {
      cells_.routing.dismiss_dialog_on_open = true;
      cells_.dialogs.close_waits_for_library = true;
      services_.notice(framework::Notice::Primary,
                       Workspace::render_message(LocalizedMessage::make("workspace.savingHome")));
      return false;
    }
    if (cells_.close_guard && !cells_.close_guard(ws_)) {
      if (const auto& cancel = kova::startup_hooks().cancel_pending_quit) cancel();
      return false;
    }
    framework::Window* window = ws_.window_handle();
    if (!window) return true;
    if (const auto& close = kova::startup_hooks().close_window) {
      close(ws_, *window);
    } else {
      window->setProperty(kCloseApprovedProperty, true);
      window->close();
    }
    return true;
  }
  // 7.
  const Settings* settings = installed_settings();
  const auto behaviour = settings ? settings->value("closeWindowBehavior") : Json();
  if (behaviour == "close-to-tray") {
    hide_to_tray(false);
    return false;
  }
  if (behaviour == "close-window") {
    cells_.dialogs.close_window_requested = true;
    request_close_window();
    return false;
  }
  QPointer<Workspace> weak(&ws_);
  secondary::OpenedPrompt asked;
  asked.fallback = 2;
  if (ws_.window_handle())
    asked = secondary::open_prompt(
        close_window_question(framework::App::get().try_global<shell::Tray>() != nullptr), *ws_.window_handle());
  cells_.routing.close_question_shown = asked.receiver.has_value();
  cells_.prompt_wait =
      secondary::await_choice(std::move(asked.receiver), asked.fallback, framework::foreground_executor(),
                              [weak](secondary::PromptAnswer answer) {
                                if (weak)
                                  weak->window_close().on_close_window_choice(answer.index, answer.remember);
                              });
  services_.redraw();
  return false;
}

void WindowCloseSteps::on_close_window_choice(int choice, bool remember) {
  cells_.routing.close_question_shown = false;
  Settings* settings = installed_settings();
  if (choice == 0) {
    if (remember && settings) settings->set_value("closeWindowBehavior", "close-window", true);
    cells_.dialogs.close_window_requested = true;
    request_close_window();
  } else if (choice == 1) {
    hide_to_tray(remember);
  }
  services_.redraw();
}

bool WindowCloseSteps::hide_to_tray(bool remember) {
  auto failed = [this](std::string error) {
    services_.notice(framework::Notice::Secondary, shell::tray_failure_message(std::move(error)));
  };
  // 1. No notification area: the window stays, with the reason.
  if (!framework::App::get().try_global<shell::Tray>()) {
    if (auto error = shell::Tray::create()) {
      services_.notice(framework::Notice::Secondary, Workspace::render_message(*error));
      return false;
    }
  }
  // 2. The hidden window keeps its document on the plain-source surface.
  host::DocumentHost* host = services_.active_document();
  bool switched = false;
  if (host) {
    const bool was_source = host->session().source_mode;
    if (auto set = host->set_source_mode(0); !set) {
      services_.notice(framework::Notice::Secondary, Workspace::error_text(set.error()));
      return false;
    }
    switched = host->session().source_mode != was_source;
  }
  // 3.
  std::optional<std::string> error =
      ws_.window_handle() ? shell::Tray::hide_main_window(*ws_.window_handle())
                  : std::optional<std::string>(i18n::ui_text("mini.windowUnavailable"));
  // 4.
  if (!error) {
    if (remember) {
      if (Settings* settings = installed_settings()) settings->set_value("closeWindowBehavior", "close-to-tray", true);
    }
    return true;
  }
  // 5. The window stays as it was.
  if (switched && host) (void)host->set_source_mode(1);
  failed(std::move(*error));
  return false;
}

}  // namespace kova::workspace
