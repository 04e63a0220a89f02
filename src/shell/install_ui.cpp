/*
 * Brings a background download's percentages and its result to the UI thread. The job pushes
 * values through a `ProgressSender` into a `ProgressQueue`, which posts a wake-up to the
 * foreground executor; the follower then drains the queue into `Updates`. The outcome is recorded
 * once the queue is closed and empty and the job's result is in, whichever comes first. Recording
 * clears the running download, stores the installer or the failure, and asks the download's window
 * to show it.
 */
#include "shell/install_ui.h"

#include "shell/install_screens.h"
#include "shell/update_check.h"

#include <QApplication>
#include <QObject>
#include <QWidget>

#include <atomic>

#include "framework/app.h"
#include "i18n/interface_texts.h"

namespace kova::install_ui {

namespace {

std::atomic<std::uint64_t> g_redraws{0};

// Lives on the UI thread while the follower runs; its deletion drops every
// pending continuation.
class Follower : public QObject {
 public:
  Follower(framework::Task<JobResult> job, std::shared_ptr<ProgressQueue> progress)
      : job_(std::move(job)), progress_(std::move(progress)) {}

  void start() {
    watching_ = progress_->observe(this, [this] { drain(); });
    job_.then_on(this, [this](JobResult result) {
      result_ = std::move(result);
      drain();
    });
    // Values sent before the follower started.
    framework::foreground_executor().post([self = QPointer<Follower>(this)] {
      // A wake-up that ran before `observe` reached nobody, so without this drain those values
      // would wait for the next push. The follower may be deleted before the post runs, hence the
      // `QPointer`.
      if (self) self->drain();
    });
  }

 private:
  // A: one update per value, in the order sent; B once the queue is closed
  // and the job's result is in.
  void drain() {
    if (finished_) return;
    bool closed = false;
    // The loop ends only on an empty pop, which sets `closed` to whether the sender is gone. With
    // 3 and 6 queued and the sender gone, the pops give 3, 6, then none with `closed` true.
    while (auto value = progress_->pop(&closed)) {
      framework::App::get().update_global<updates::Updates>([&](updates::Updates& updates) {
        if (updates.download) updates.download->percent = *value;
      });
      redraw_all_windows();
    }
    if (closed && result_) finish();
  }

  void finish() {
    // Set before the outcome is recorded, so a drain that arrives during or after it returns at
    // once.
    finished_ = true;
    JobResult result = std::move(*result_);
    result_.reset();
    record_outcome(std::move(result));
    watching_.reset();  // the receiving end is given up
  }

  static void record_outcome(JobResult result) {
    framework::App::get().update_global<updates::Updates>(
        [&](updates::Updates& updates) { record_outcome(updates, std::move(result)); });
  }

  static void record_outcome(updates::Updates& updates, JobResult result) {
    // The state is taken out first, so whatever runs from here on, `show_pending` included, finds
    // no download running.
    std::optional<updates::DownloadState> state = std::move(updates.download);
    updates.download.reset();
    if (!state) {
      // Nothing to show; an installer in the result is released here.
      return;
    }
    redraw_all_windows();
    // After a cancel the result is dropped, even a verified installer. No pending outcome is
    // stored, and an older `ready` stays as it was.
    if (state->control && state->control->cancelled()) {
      state->control->cancel();
      return;
    }
    updates::PendingUpdateResult::Kind kind = updates::PendingUpdateResult::ReadyToInstall{};
    if (auto* installer = std::get_if<updates::VerifiedInstaller>(&result)) {
      updates.ready.reset();  // the older installer's file closes first
      updates.ready.emplace(std::move(*installer));
    } else {
      kind = updates::PendingUpdateResult::Failure{std::move(std::get<LocalizedMessage>(result))};
    }
    // Stored before the window is looked up: if the window is gone, the outcome still waits in the
    // slot.
    updates.pending = updates::PendingSlot{state->window, {std::move(kind)}};
    if (QWidget* window = state->window.data()) updates::show_pending(updates, window);
    if (state->control) state->control->cancel();
  }

  framework::Task<JobResult> job_;
  std::shared_ptr<ProgressQueue> progress_;
  std::optional<JobResult> result_;
  bool finished_ = false;
  framework::Subscription watching_;
};

}  // namespace

void ProgressQueue::push(std::uint8_t value) {
  {
    std::lock_guard lock(mutex_);
    values_.push_back(value);
  }
  // Called after the lock is released, as `mutex_` guards only the values and the closed flag.
  wake();
}

void ProgressQueue::close_sender() {
  {
    std::lock_guard lock(mutex_);
    sender_gone_ = true;
  }
  wake();
}

std::optional<std::uint8_t> ProgressQueue::pop(bool* closed) {
  std::lock_guard lock(mutex_);
  if (values_.empty()) {
    if (closed) *closed = sender_gone_;
    return std::nullopt;
  }
  std::uint8_t v = values_.front();
  values_.pop_front();
  // The last value can already report the close: with one value left and the sender gone, this pop
  // returns it with `closed` true.
  if (closed) *closed = sender_gone_ && values_.empty();
  return v;
}

void ProgressQueue::wake() {
  // The post does not keep the queue alive. The queue must be owned by a `shared_ptr`, as
  // `progress_channel` makes it; otherwise the weak pointer is empty and observers are never told.
  framework::foreground_executor().post([weak = weak_from_this()] {
    if (auto queue = weak.lock()) queue->changed_.notify_observers();
  });
}

ProgressChannel progress_channel() {
  auto q = std::make_shared<ProgressQueue>();
  return ProgressChannel{ProgressSender(q), q};
}

FollowerHandle follow_download(framework::Task<JobResult> job,
                               std::shared_ptr<ProgressQueue> progress) {
  // The job and the receiving end move into the follower, so both live as long as the returned
  // handle.
  auto* follower = new Follower(std::move(job), std::move(progress));
  follower->start();
  // Dropping the last handle deletes the follower on the UI thread.
  return FollowerHandle(follower, [](void* p) { delete static_cast<Follower*>(p); });
}

// Runs on the job's thread and blocks until the download ends. `progress` is taken by value so
// that its destruction closes the queue; without that close the follower would never record the
// result.
JobResult download_task(const installer::InstallTarget& target, const std::shared_ptr<installer::DownloadControl>& control,
                        ProgressSender progress) {
  auto result = installer::download_verified(target, control, [&](std::uint8_t p) { progress.send(p); },
                                             download_options());
  if (auto* m = std::get_if<LocalizedMessage>(&result)) return std::move(*m);
  return std::get<updates::VerifiedInstaller>(std::move(result));
}

void redraw_all_windows() {
  // Counts calls, not windows: one call with three windows open adds 1.
  ++g_redraws;
  for (QWidget* w : QApplication::topLevelWidgets()) w->update();
}

std::uint64_t redraw_count() { return g_redraws.load(); }

std::optional<std::string> install_now() {
  auto* updates = framework::App::get().try_global<updates::Updates>();
  if (!updates || !updates->ready) {
    return i18n_message::render(LocalizedMessage::make("installer.noVerified"),
                                i18n::interface_language());
  }
  // Kova never runs what it downloaded: the verified package stays where it was proven, and the
  // user is told where that is.
  return i18n_message::render(
      LocalizedMessage::make("installer.launchFailed")
          .with_arg("error", std::string(kInstallerLaunchUnavailable) + ": " + updates->ready->path().string()),
      i18n::interface_language());
}

}  // namespace kova::install_ui
