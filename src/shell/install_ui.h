// The download follower: brings the download job's progress into `Updates`
// while the job runs, then records the verified installer or the failure and
// asks the download's window to show the outcome. Runs on the UI thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "framework/observable.h"
#include "framework/task.h"
#include "i18n/i18n_message.h"
#include "shell/installer.h"
#include "shell/updates.h"

namespace kova::install_ui {

// Unbounded first-in, first-out queue of whole percentages from the job.
// Push and close from any thread; observers run on the UI thread after values
// arrive or the sender goes.
class ProgressQueue : public std::enable_shared_from_this<ProgressQueue> {
 public:
  void push(std::uint8_t value);
  // The sending end is gone.
  void close_sender();
  // The next value, or none when empty; `closed` tells whether the sender is gone.
  std::optional<std::uint8_t> pop(bool* closed);
  [[nodiscard]] framework::Subscription observe(QObject* owner, std::function<void()> fn) {
    return changed_.observe(owner, std::move(fn));
  }

 private:
  // Tells the observers on the UI thread.
  void wake();
  std::mutex mutex_;
  std::deque<std::uint8_t> values_;
  bool sender_gone_ = false;
  framework::Observable changed_;  // UI thread only
};

// The job's end; dropping it gives the sending end up.
class ProgressSender {
 public:
  explicit ProgressSender(std::shared_ptr<ProgressQueue> q) : queue_(std::move(q)) {}
  ~ProgressSender() {
    if (queue_) queue_->close_sender();
  }
  ProgressSender(ProgressSender&&) noexcept = default;
  ProgressSender& operator=(ProgressSender&& o) noexcept {
    if (this != &o) {
      if (queue_) queue_->close_sender();
      queue_ = std::move(o.queue_);
    }
    return *this;
  }
  void send(std::uint8_t value) { queue_->push(value); }

 private:
  std::shared_ptr<ProgressQueue> queue_;
};

struct ProgressChannel {
  ProgressSender sender;
  std::shared_ptr<ProgressQueue> receiver;
};
ProgressChannel progress_channel();

using JobResult = std::variant<updates::VerifiedInstaller, LocalizedMessage>;

// The background body of an update download: the verified download into the update cache with
// the key compiled into the program, each forwarded percentage sent to `progress`.
JobResult download_task(const installer::InstallTarget& target, const std::shared_ptr<installer::DownloadControl>& control,
                        ProgressSender progress);

// The follower's handle: dropping it ends the follower where it waits (and
// drops the job's handle); `Updates` is not touched again.
using FollowerHandle = std::shared_ptr<void>;

// Starts following `job`; reads and writes the application's `Updates`.
FollowerHandle follow_download(framework::Task<JobResult> job,
                               std::shared_ptr<ProgressQueue> progress);

// Asks every window to redraw.
void redraw_all_windows();
// How many times redraw_all_windows() ran (a diagnostic for tests).
std::uint64_t redraw_count();

// The cause in "installer.launchFailed": this build never runs a downloaded file.
inline constexpr const char* kInstallerLaunchUnavailable =
    "Kova does not run downloaded files on this system; the verified update is at";

// The verified update is never started here: a message naming where it is, or that there is none.
std::optional<std::string> install_now();

}  // namespace kova::install_ui
