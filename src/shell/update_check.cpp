/*
 * Runs one release check at a time and turns its answer into a notice card, a dialog, a failure
 * prompt or a result kept for later. check_now picks the address, fetches on the blocking pool and
 * returns through a continuation that clears the checking flag before handle_check_result decides
 * what to show. The Updates global carries the flag, the running task, the notice and a single
 * pending result. A pending result leaves through show_pending, which defer_pending can post for
 * later.
 */
#include "shell/update_check.h"

#include <QCoreApplication>

#include <iostream>

#include "app/settings.h"
#include "framework/app.h"
#include "framework/task.h"
#include "framework/window.h"
#include "i18n/i18n_message.h"
#include "shell/desktop_integration.h"
#include "shell/install_ui.h"
#include "shell/installer.h"
#include "shell/update_notice.h"

namespace kova::updates {

namespace {

using framework::App;

// The hook, when set, decides alone. Without it, a widget that is not a framework window counts as
// showing no prompt.
bool window_shows_prompt(QWidget* window) {
  if (!window) return false;
  if (screens().shows_prompt) return screens().shows_prompt(window);
  auto* w = dynamic_cast<framework::Window*>(window);
  return w && w->shows_prompt();
}

// Changes `Updates`, created on first use, and tells its observers.
template <class Fn>
void change(Fn&& fn) {
  // update_global needs an existing value, so the first change creates it. The refresh hook runs
  // after the change and therefore sees the new state.
  if (!App::get().try_global<Updates>()) App::get().set_global<Updates>();
  App::get().update_global<Updates>(std::forward<Fn>(fn));
  if (screens().refresh) screens().refresh();
}

// Missing settings and values that are not strings both read as empty text, so callers need no
// separate error path.
std::string text_setting(std::string_view key) {
  const Settings* s = installed_settings();
  if (!s) return {};
  const Json v = s->value(key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

void write_setting(std::string_view key, Json value) {
  if (Settings* s = installed_settings()) s->set_value(key, std::move(value), true);
}

// Removes every leading "v", so "v1.4.0" and "1.4.0" compare as equal.
std::string strip_v(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  return std::string(text);
}

void show_failed(QWidget* window, const LocalizedMessage& message) {
  if (screens().show_update_failed) screens().show_update_failed(window, message);
}

void show_dialog(QWidget* window, const records::Release& release, bool installed) {
  if (screens().show_update_dialog) screens().show_update_dialog(window, release, installed);
}

// Holds the fetch while its answer is awaited; dropping it (a newer flow's task replaces it)
// cancels the fetch and its continuation.
class CheckTask : public QObject {
 public:
  framework::Task<ReleaseResult> fetch;
};

// There is one slot: a newer result replaces one still waiting, even if that was for another
// window.
void set_pending(QWidget* window, PendingUpdateResult::Kind kind) {
  change(
      [&](Updates& u) { u.pending = PendingSlot{window, PendingUpdateResult{std::move(kind)}}; });
}

}  // namespace

UpdateScreens& screens() {
  // Allocated once and never deleted, so the reference stays valid while other static objects are
  // destroyed at exit.
  static auto& s = *new UpdateScreens;
  return s;
}

CheckConfig& check_config() {
  static auto& c = *new CheckConfig;
  return c;
}

std::string_view outcome_name(CheckOutcome outcome) {
  switch (outcome) {
    case CheckOutcome::Notice: return "notice";
    case CheckOutcome::Dialog: return "dialog";
    case CheckOutcome::InstalledDialog: return "installed-dialog";
    case CheckOutcome::Failure: return "failure";
    case CheckOutcome::None: break;
  }
  return "none";
}

// The setting holds the version whose notes were last dealt with. Stored "1.2.0" with "1.3.0"
// running gives true, and equal versions give false. Empty text gives false, so a first run shows
// no notes; text that is no version gives true.
bool notes_wanted(const Json& setting, std::string_view running) {
  const std::string text = setting.is_string() ? setting.get<std::string>() : std::string();
  if (text.empty()) return false;
  const auto seen = parse_version(text);
  if (!seen) return true;
  const auto now = parse_version(running);
  return now && *seen < *now;
}

bool is_newer(std::string_view tag, std::string_view running) {
  const auto release = parse_version(tag);
  if (!release) return false;
  const auto now = parse_version(running);
  // With "1.3.0" running, tag "v1.4.0" is newer and "v1.3.0" is not. A running version that cannot
  // be parsed makes any readable tag newer.
  return !now || *release > *now;
}

std::string check_address(bool notes) {
  const auto& o = check_config().options;
  return notes ? running_release_url(o.source, o.version) : latest_release_url(o.source);
}

void start_once(QWidget* window) {
  auto* existing = App::get().try_global<Updates>();
  if (existing && existing->started) return;
  // Set before anything else starts, so a second call returns early even if no check follows from
  // this one.
  change([](Updates& u) { u.started = true; });
  // The clean-up of old update packages, once per run, in the background before any check.
  if (screens().cleanup_old_packages) {
    screens().cleanup_old_packages();
  } else {
    framework::blocking_executor().post([] { cleanup_old_packages(); });
  }
  const Settings* s = installed_settings();
  // Only the JSON value true counts; a missing key reads as its default (true).
  const Json enabled = s ? s->value("softwareUpdateAutoCheckEnabled") : Json(true);
  if (enabled.is_boolean() && enabled.get<bool>()) check_now(window, true);
}

void check_for_updates(QWidget* window) {
  if (!window) return;
  // A download under way or an installer waiting is shown instead of asking the server again.
  if (screens().show_install_prompt && screens().show_install_prompt(window)) return;
  check_now(window, false);
}

void check_now(QWidget* window, bool automatic) {
  if (!window) return;
  auto* existing = App::get().try_global<Updates>();
  // Only the first caller gets an answer: a request made during a running check is dropped, not
  // queued.
  if (existing && existing->checking) return;
  if (window_shows_prompt(window)) return;
  // A copy installed as a system package leaves its updates to that package's store. This
  // system has no such packages, so the identity always answers "no package" and no store
  // prompt is ever due.
  if (desktop_integration::current_package_family()) return;
  // Without settings the empty string stands in, which notes_wanted answers with false. A manual
  // check never asks for notes.
  const bool notes = automatic && notes_wanted(installed_settings() ? installed_settings()->value("nativeReleaseNotesVersion") : Json(""),
                                               check_config().options.version);
  const std::string url = check_address(notes);
  auto holder = std::shared_ptr<CheckTask>(new CheckTask, [](CheckTask* t) { delete t; });
  // Copied here so the worker uses the values of this moment and does not read the shared
  // configuration from another thread.
  const CheckConfig config = check_config();
  holder->fetch = framework::spawn_blocking([config, url](framework::CancelToken token) {
    FetchOptions options = config.options;
    // Hands the task's cancellation to the fetch as a callback, so a transfer in progress can
    // learn that its task was dropped.
    options.cancelled = [token] { return token.cancelled(); };
    return config.fetch(options, url);
  });
  // The window is held weakly because it may close during the fetch; the answer is then discarded,
  // but the checking flag has already been cleared.
  holder->fetch.then_on(holder.get(), [weak = QPointer<QWidget>(window), automatic, notes](
                                          framework::TaskResult<ReleaseResult> got) {
    // await_check_result: `checking` clears first, whatever follows.
    change([](Updates& u) { u.checking = false; });
    install_ui::redraw_all_windows();
    if (!weak || QCoreApplication::closingDown()) return;
    // A task that ended in an error becomes an ordinary failure message, so both kinds of failure
    // take the same path.
    ReleaseResult result = got ? std::move(*got) : ReleaseResult(LocalizedMessage::raw(got.error().message));
    handle_check_result(weak.data(), std::move(result), automatic, notes);
  });
  // The continuation does not hold the task, so this slot is what keeps it alive once the function
  // returns.
  change([&](Updates& u) {
    u.checking = true;
    u.task = holder;  // the older flow's task goes
  });
  install_ui::redraw_all_windows();
}

void cancel_check() {
  auto* existing = App::get().try_global<Updates>();
  if (!existing || !existing->checking) return;
  // Dropping the task cancels its token: the transfer ends within one poll and its answer is dropped.
  App::get().update_global<Updates>([](Updates& u) {
    // Cleared by hand because the dropped continuation, which normally clears it, will not run.
    // Left set, it would make check_now refuse every later check.
    u.checking = false;
    u.task.reset();
  });
}

// Handles a failure first, then an automatic check that found a newer release, then an automatic
// check with nothing to show; what remains opens a dialog. The outcome names the kind of answer
// even when it was stored as pending instead of shown.
CheckOutcome handle_check_result(QWidget* window, ReleaseResult result, bool automatic, bool notes) {
  const std::string running = check_config().options.version;
  if (auto* message = std::get_if<LocalizedMessage>(&result)) {
    // Nobody asked for this check, so its failure goes to the log and opens no prompt.
    if (automatic) {
      std::cerr << "[Update] " << i18n_message::render_as_written(*message, "zh-CN") << "\n";
    } else if (window_shows_prompt(window)) {
      set_pending(window, PendingUpdateResult::Failure{*message});
    } else {
      show_failed(window, *message);
    }
    return CheckOutcome::Failure;
  }
  records::Release release = std::move(std::get<records::Release>(result));
  const bool newer = is_newer(release.tag_name, running);
  if (automatic && newer) {
    // With "1.4.0" dismissed, tag "v1.4.0" stays silent. Tag "v1.5.0" clears the dismissal and
    // shows the card.
    const std::string dismissed = strip_v(text_setting("softwareUpdateDismissedVersion"));
    if (dismissed == strip_v(release.tag_name)) return CheckOutcome::None;
    if (!dismissed.empty()) write_setting("softwareUpdateDismissedVersion", "");
    auto view = UpdateNotice::create(std::move(release));
    change([&](Updates& u) { u.notice = NoticeSlot{window, std::move(view)}; });
    install_ui::redraw_all_windows();
    return CheckOutcome::Notice;
  }
  // Nothing newer and no notes due: storing the running version gives notes_wanted something to
  // compare with after the next update.
  if (automatic && !notes) {
    write_setting("nativeReleaseNotesVersion", running);
    return CheckOutcome::None;
  }
  const bool installed = notes;
  if (window_shows_prompt(window)) {
    set_pending(window, PendingUpdateResult::ReleaseDialog{std::move(release), installed});
  } else {
    show_dialog(window, release, installed);
  }
  return installed ? CheckOutcome::InstalledDialog : CheckOutcome::Dialog;
}

bool show_pending(Updates& updates, QWidget* window) {
  if (!window || !updates.pending || updates.pending->window.data() != window) return false;
  if (window_shows_prompt(window)) return false;
  // Taken out and the slot emptied before a screen is called, so the same result cannot be shown
  // twice.
  PendingUpdateResult result = std::move(updates.pending->result);
  updates.pending.reset();
  std::visit(
      [&](auto& kind) {
        using T = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<T, PendingUpdateResult::ReleaseDialog>) {
          show_dialog(window, kind.release, kind.installed);
        } else if constexpr (std::is_same_v<T, PendingUpdateResult::Failure>) {
          show_failed(window, kind.message);
        } else if (screens().show_ready_prompt) {
          screens().show_ready_prompt(window);
        }
      },
      result.kind);
  return true;
}

bool show_pending(QWidget* window) {
  auto* updates = App::get().try_global<Updates>();
  // Checked before change() so that a call with nothing to show does not set off a refresh.
  if (!updates || !updates->pending || updates->pending->window.data() != window) return false;
  bool shown = false;
  change([&](Updates& u) { shown = show_pending(u, window); });
  return shown;
}

void defer_pending(QWidget* window) {
  auto* updates = App::get().try_global<Updates>();
  if (!window || !updates || !updates->pending || updates->pending->window.data() != window) return;
  if (window_shows_prompt(window)) return;
  // The window may close or open another prompt before this runs, so it is held weakly and
  // show_pending tests the conditions again.
  framework::foreground_executor().post([weak = QPointer<QWidget>(window)] {
    if (weak) show_pending(weak.data());
  });
}

void await_retry_answer(QPointer<QWidget> window, int answer) {
  // Any answer but 1 simply ends the flow. A retry follows the order of check_for_updates: the
  // install prompt first, then a manual check.
  if (answer != 1 || !window || QCoreApplication::closingDown()) return;
  if (screens().show_install_prompt && screens().show_install_prompt(window.data())) return;
  check_now(window.data(), false);
}

}  // namespace kova::updates
