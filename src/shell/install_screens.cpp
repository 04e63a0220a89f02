/*
 * Turns the application's `Updates` state into prompts and their answers into actions. A running
 * download comes before a ready update, and with neither no prompt is opened. A prompt opens only
 * on a `framework::Window` and its answer comes back later through `await_answer`, so each
 * callback captures what it will need instead of reading `Updates` again. An answer is the
 * position of the chosen action, counted from 0, so the order of `p.actions` and the tests for 1
 * must change together.
 */
#include "shell/install_screens.h"

#include <QCoreApplication>
#include <QPointer>

#include "components/icons.h"
#include "framework/app.h"
#include "framework/window.h"
#include "popovers/release_notes.h"
#include "shell/prompt_tasks.h"
#include "shell/update_check.h"
#include "shell/updates.h"

namespace kova::install_ui {

namespace {

using framework::App;
using secondary::ActionRole;
using components::Icon;

secondary::SecondaryAction prompt_action(std::string_view key, ActionRole role, Icon icon) {
  return {LocalizedMessage::toolbar(key), static_cast<std::uint8_t>(role), static_cast<std::uint8_t>(icon)};
}

// The hook in `updates::screens()`, when set, decides alone. Otherwise a widget that is not a
// `framework::Window` counts as showing no prompt.
bool install_over_prompt(QWidget* window) {
  if (updates::screens().shows_prompt) return updates::screens().shows_prompt(window);
  auto* w = dynamic_cast<framework::Window*>(window);
  return w && w->shows_prompt();
}

std::string& release_page() {
  // Allocated once and never deleted, so the reference stays valid even while other statics are
  // destroyed at exit.
  static auto& url = *new std::string;
  return url;
}

}  // namespace

void set_ready_release(std::string html_url) { release_page() = std::move(html_url); }
const std::string& ready_release() { return release_page(); }

// One mutable object for the whole process. The threads of `download_verified` read it by
// reference, so change it only while no download runs.
installer::DownloadOptions& download_options() {
  static auto& options = *new installer::DownloadOptions;
  return options;
}

bool show_install_prompt(QWidget* window) {
  auto* u = App::get().try_global<updates::Updates>();
  if (!u) return false;
  if (u->download) {
    auto* w = dynamic_cast<framework::Window*>(window);
    // A window that already shows a prompt keeps it; a second one is not stacked on top.
    if (!w || install_over_prompt(window)) return true;
    secondary::SecondaryPrompt p;
    p.title = LocalizedMessage::toolbar("nativeUpdateDownload");
    // The percentage is copied into the text here: opened at 42, the prompt's message holds "42"
    // whatever `Updates` receives later.
    p.message = LocalizedMessage::make("updates.downloadProgress").with_arg("percent", std::to_string(u->download->percent));
    p.actions = {prompt_action("close", ActionRole::Neutral, Icon::X), prompt_action("nativeUpdateCancel", ActionRole::WarningFill, Icon::X)};
    p.style = static_cast<std::uint8_t>(secondary::PromptStyle::Update);
    auto opened = secondary::open_prompt(std::move(p), *w);
    // Holding the control itself ties the answer to this download, even if `Updates` has dropped
    // it or started another by then.
    updates::await_answer(std::move(opened), [control = u->download->control](int answer) {
      on_download_prompt_answer(control, answer);
    });
    return true;
  }
  if (!u->ready) return false;
  if (install_over_prompt(window)) return true;
  show_ready_prompt(window);
  return true;
}

void on_download_prompt_answer(const std::shared_ptr<installer::DownloadControl>& control, int answer) {
  if (answer == 1 && control) control->cancel();
}

void show_ready_prompt(QWidget* window) {
  auto* u = App::get().try_global<updates::Updates>();
  auto* w = dynamic_cast<framework::Window*>(window);
  // Checks the state again because callers can come here directly; whether a prompt is already
  // open is checked by `show_install_prompt`, not here.
  if (!u || !u->ready || !w) return;
  // Nothing downloaded is run here: the prompt names the verified file and offers the release.
  secondary::SecondaryPrompt p;
  p.title = LocalizedMessage::toolbar("nativeUpdateVerified").with_arg("version", u->ready->version());
  p.message = LocalizedMessage::raw(u->ready->path().string());
  p.actions = {prompt_action("softwareUpdateLater", ActionRole::Neutral, Icon::X),
               prompt_action("nativeViewRelease", ActionRole::Primary, Icon::ExternalLink)};
  p.style = static_cast<std::uint8_t>(secondary::PromptStyle::Update);
  auto opened = secondary::open_prompt(std::move(p), *w);
  // The page is copied when the prompt opens, so a later `set_ready_release` does not change where
  // this button leads.
  updates::await_answer(std::move(opened), [page = ready_release()](int answer) {
    if (answer == 1 && !QCoreApplication::closingDown() && !page.empty()) links::open_release_link(page);
  });
}

}  // namespace kova::install_ui

namespace kova::updates {

using secondary::ActionRole;
using components::Icon;

void show_update_failed(QWidget* window, const LocalizedMessage& message) {
  auto* w = dynamic_cast<framework::Window*>(window);
  if (!w) return;
  secondary::SecondaryPrompt p;
  p.title = LocalizedMessage::toolbar("nativeUpdateFailed");
  p.message = message;
  p.actions = {install_ui::prompt_action("close", ActionRole::Neutral, Icon::X),
               install_ui::prompt_action("softwareUpdateCheckAgain", ActionRole::Primary, Icon::RefreshCw)};
  p.style = static_cast<std::uint8_t>(secondary::PromptStyle::UpdateFailed);
  auto opened = secondary::open_prompt(std::move(p), *w);
  // The window may be destroyed before the answer comes; the `QPointer` is null then instead of
  // dangling.
  await_answer(std::move(opened), [weak = QPointer<QWidget>(window)](int answer) { await_retry_answer(weak, answer); });
}

void show_update_failed_text(QWidget* window, const std::string& text) {
  show_update_failed(window, LocalizedMessage::raw(text));
}

}  // namespace kova::updates
