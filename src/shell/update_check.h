// The update check: once at start (after the clean-up of old packages) when the setting asks for
// it, and whenever the user asks. The answer goes to the window that asked: an automatic check
// stays quiet (a notice card, or the installed version's notes once), a manual one always answers
// with the update dialog or the failure prompt. What comes back while that window shows another
// prompt waits in `Updates` and is shown once the window is free.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "i18n/i18n_message.h"
#include "app/settings.h"
#include "shell/release_metadata.h"
#include "shell/updates.h"

namespace kova::updates {

// The screens the check answers with. Those not built yet record into `Updates` only.
struct UpdateScreens {
  // Whether the window shows a prompt now; by default the framework window's own answer.
  std::function<bool(QWidget*)> shows_prompt;
  std::function<void(QWidget*, const records::Release&, bool installed)> show_update_dialog;
  std::function<void(QWidget*, const LocalizedMessage&)> show_update_failed;
  std::function<void(QWidget*)> show_ready_prompt;
  // The download or ready prompt while a download runs or an installer waits; true when one applies.
  std::function<bool(QWidget*)> show_install_prompt;
  // Brings the windows' views in line after `Updates` changed (the title bar's badge).
  std::function<void()> refresh;
  // Starts the clean-up of old update packages (by default cleanup_old_packages on the blocking pool).
  std::function<void()> cleanup_old_packages;
};
UpdateScreens& screens();

// How the check fetches: the source and running version in effect, and the fetch body (tests
// replace it). The body runs on the blocking pool.
struct CheckConfig {
  FetchOptions options;
  std::function<ReleaseResult(const FetchOptions&, const std::string& url)> fetch = &release_fetch_task;
};
CheckConfig& check_config();

enum class CheckOutcome : std::uint8_t { None, Notice, Dialog, InstalledDialog, Failure };
std::string_view outcome_name(CheckOutcome outcome);

// Whether an automatic check wants the running version's notes instead of the latest release.
bool notes_wanted(const Json& setting, std::string_view running);
// The release is newer than `running`: its tag parses and the running version does not, or is lower.
bool is_newer(std::string_view tag, std::string_view running);

void start_once(QWidget* window);
// Starts a check answered in `window`; does nothing while one runs or over a prompt.
void check_now(QWidget* window, bool automatic);
// Help › Check for updates: the install prompt of a downloaded release when one waits, else a
// manual check.
void check_for_updates(QWidget* window);
// Calls off a running check (the application quits): its transfer ends at once, the mirror is
// not tried and nothing is shown.
void cancel_check();
// The address a check asks: the latest release, or the running version's with `notes`.
std::string check_address(bool notes);
// What the window does with the result (the foreground part of the check).
CheckOutcome handle_check_result(QWidget* window, ReleaseResult result, bool automatic, bool notes);
// Shows the pending result of `window`; true when something was shown.
bool show_pending(QWidget* window);
bool show_pending(Updates& updates, QWidget* window);
// Defers `show_pending` to after the current update when `window` is free and the result is its own.
void defer_pending(QWidget* window);
// The failure prompt's answer: 1 ("Check again") checks again in the same window.
void await_retry_answer(QPointer<QWidget> window, int answer);

}  // namespace kova::updates
