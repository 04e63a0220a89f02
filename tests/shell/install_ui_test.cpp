/*
 * Drives the UI side of an update download by hand, without a network or a real job. FakeJob
 * supplies the progress values and the result, and InstallUiTest stores the download state in the
 * global Updates object together with the task that follows the job. Progress and outcomes reach
 * that state when the foreground executor is run, so a test can change the state, the window or
 * the dialog flag in between. The tests then look at the state, the recorded notices, the redraw
 * count and whether installer descriptors are still open.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

#include "framework/app.h"
#include "framework/executor.h"
#include "framework/task.h"
#include "drivers.h"
#include "temp_dir.h"
#include "shell/install_ui.h"
#include "shell/update_check.h"
#include "shell/updates.h"

namespace kova {
namespace {

using install_ui::JobResult;
using updates::PendingUpdateResult;
using updates::Updates;
using updates::VerifiedInstaller;

// fcntl fails on a closed descriptor. A number that a later open has reused would read as open, so
// a test must not open files between closing and asking.
bool fd_open(int fd) { return fd >= 0 && ::fcntl(fd, F_GETFD) != -1; }

// A download job the test drives by hand: values go out when the test says,
// and the job ends (dropping its sending end) when it is given a result.
class FakeJob {
 public:
  // The work shares the result slot and moves out of it when runner_ runs. end() fills the slot
  // first; running the executor earlier would dereference an empty optional.
  explicit FakeJob(framework::Executor& fg) {
    auto channel = install_ui::progress_channel();
    receiver_ = channel.receiver;
    sender_ = std::make_shared<install_ui::ProgressSender>(std::move(channel.sender));
    auto result = result_;
    task_ = framework::Task<JobResult>::start(
        [result](framework::CancelToken) -> JobResult { return std::move(**result); }, runner_, fg);
  }
  // Valid only before end(), which resets sender_.
  void send(std::uint8_t v) { sender_->send(v); }
  // Sets the result and gives the sending end up, as a finished job does.
  void end(JobResult r) {
    *result_ = std::move(r);
    // The sending end goes before the work runs, so the channel has no sender left by the time the
    // result is produced.
    sender_.reset();
    runner_.run_until_idle();
  }
  framework::Task<JobResult> take_task() { return std::move(task_); }
  std::shared_ptr<install_ui::ProgressQueue> receiver() { return receiver_; }

 private:
  framework::ManualExecutor runner_;  // runs the job's work only when it ends
  std::shared_ptr<std::optional<JobResult>> result_ = std::make_shared<std::optional<JobResult>>();
  std::shared_ptr<install_ui::ProgressSender> sender_;
  std::shared_ptr<install_ui::ProgressQueue> receiver_;
  // Declared after runner_, so a task that was not taken is destroyed before the executor it was
  // started on.
  framework::Task<JobResult> task_;
};

class InstallUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    updates_ = &framework::App::get().set_global<Updates>();
    auto& screens = updates::screens();
    // These hooks stand in for the real dialogs. A true answer here makes an outcome wait as
    // pending; record() notes kind 1 for a failure and kind 2 for a ready installer.
    screens.shows_prompt = [this](QWidget*) { return dialog_open_; };
    screens.show_update_failed = [this](QWidget* w, const LocalizedMessage&) { record(1, w); };
    screens.show_ready_prompt = [this](QWidget* w) { record(2, w); };
  }
  // The hooks capture this fixture, so leaving them installed would let a later call reach a
  // destroyed object.
  void TearDown() override { updates::screens() = {}; }
  void record(size_t kind, QWidget* w) {
    shown_.push_back(kind);
    shown_in_.push_back(w);
  }

  // Starts a download for `window` the way the updates service does.
  std::shared_ptr<installer::DownloadControl> start_download(FakeJob& job, QWidget* window) {
    auto cancel = installer::DownloadControl::create();
    updates_->download = updates::DownloadState{window, cancel, 0};
    updates_->task = install_ui::follow_download(job.take_task(), job.receiver());
    return cancel;
  }

  // Opens a real file, so that a test can tell from the descriptor whether the installer is still
  // held or has been destroyed.
  VerifiedInstaller installer(const std::string& version) {
    auto path = dir_.write("setup-" + version, "bin");
    return VerifiedInstaller(version, installer::CachedFile(path, nullptr),
                             platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)));
  }

  void run() {
    fg_.run_until_idle();
  }

  test::TestApp app_;  // manual executors; the Updates global goes with it
  framework::ManualExecutor& fg_ = app_.foreground();
  Updates* updates_ = nullptr;
  bool dialog_open_ = false;
  std::vector<size_t> shown_;
  std::vector<QWidget*> shown_in_;
  test::TempDir dir_{"install-ui"};
  QWidget window_;
};

TEST_F(InstallUiTest, ProgressFollowsEachValueInOrder) {
  FakeJob job(fg_);
  start_download(job, &window_);
  std::vector<int> seen;
  auto observing = framework::App::get().observe_global<Updates>(nullptr, [&] {
    if (updates_->download) seen.push_back(updates_->download->percent);
  });
  auto redraws = install_ui::redraw_count();
  // Three values are queued before the executor runs once. They must not be merged into the last
  // one: observers see 3, 7 and 42, with one redraw for each.
  job.send(3);
  job.send(7);
  job.send(42);
  fg_.run_until_idle();
  EXPECT_EQ(seen, (std::vector<int>{3, 7, 42}));
  EXPECT_EQ(install_ui::redraw_count() - redraws, 3u);
  EXPECT_EQ(updates_->download->percent, 42);
}

TEST_F(InstallUiTest, ReadyOutcomeRecordsTheInstallerAndShowsIt) {
  FakeJob job(fg_);
  auto cancel = start_download(job, &window_);
  job.send(50);
  job.end(installer("2.0.0"));
  run();
  EXPECT_FALSE(updates_->download);
  ASSERT_TRUE(updates_->ready);
  EXPECT_EQ(updates_->ready->version(), "2.0.0");
  EXPECT_TRUE(fd_open(updates_->ready->fd()));
  EXPECT_EQ(shown_, (std::vector<size_t>{2}));  // ReadyToInstall
  EXPECT_EQ(shown_in_, (std::vector<QWidget*>{&window_}));
  EXPECT_FALSE(updates_->pending);
  EXPECT_EQ(cancel->published(), (std::vector<std::uint8_t>{1}));
}

TEST_F(InstallUiTest, FailedOutcomeKeepsTheOlderInstaller) {
  updates_->ready.emplace(installer("1.0.0"));
  FakeJob job(fg_);
  start_download(job, &window_);
  job.end(LocalizedMessage::raw("下载失败"));
  // Set before run(), because the outcome is delivered there and the prompt check is made at that
  // moment.
  dialog_open_ = true;
  run();
  ASSERT_TRUE(updates_->pending);
  auto* failed = std::get_if<PendingUpdateResult::Failure>(&updates_->pending->result.kind);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->message.args()[0].value, "下载失败");
  EXPECT_EQ(updates_->ready->version(), "1.0.0");
  EXPECT_TRUE(shown_.empty());  // a dialog was open: the notice waits
}

TEST_F(InstallUiTest, CancelledDownloadDropsEvenAVerifiedInstaller) {
  FakeJob job(fg_);
  auto cancel = start_download(job, &window_);
  job.send(10);
  run();
  cancel->cancel();  // the dialog's cancel button
  // Counted after the value 10 has been handled, so the single redraw expected below belongs to
  // the end of the job.
  auto redraws = install_ui::redraw_count();
  auto late = installer("3.0.0");
  // The number is read before the move, since late gives its descriptor away. Seeing it closed
  // later proves that the installer was destroyed and not just left out of the state.
  int fd = late.fd();
  job.end(std::move(late));
  run();
  EXPECT_FALSE(updates_->download);
  EXPECT_FALSE(updates_->ready);
  EXPECT_FALSE(updates_->pending);
  EXPECT_TRUE(shown_.empty());
  EXPECT_FALSE(fd_open(fd));
  EXPECT_EQ(install_ui::redraw_count() - redraws, 1u);
  EXPECT_EQ(cancel->published(), (std::vector<std::uint8_t>{1, 1}));
}

TEST_F(InstallUiTest, SecondDownloadReplacesAndClosesTheOlderInstaller) {
  FakeJob first(fg_);
  start_download(first, &window_);
  first.end(installer("1.0.0"));
  run();
  // The second installer is opened while this one is still held, so it cannot get the same number
  // and the closed check below stays meaningful.
  int old_fd = updates_->ready->fd();
  FakeJob second(fg_);
  start_download(second, &window_);
  second.end(installer("1.1.0"));
  run();
  EXPECT_EQ(updates_->ready->version(), "1.1.0");
  EXPECT_FALSE(fd_open(old_fd));
}

TEST_F(InstallUiTest, ValueAfterTheStateIsGoneOnlyRedraws) {
  FakeJob job(fg_);
  start_download(job, &window_);
  // Takes the state away while the follower still runs, so the next value has no percentage to
  // update.
  updates_->download.reset();
  auto redraws = install_ui::redraw_count();
  job.send(30);
  fg_.run_until_idle();
  EXPECT_FALSE(updates_->download);
  EXPECT_EQ(install_ui::redraw_count() - redraws, 1u);
  // The job's result is then dropped without a notice or a redraw.
  auto result = installer("9.9.9");
  int fd = result.fd();
  job.end(std::move(result));
  run();
  EXPECT_EQ(install_ui::redraw_count() - redraws, 1u);
  EXPECT_FALSE(updates_->ready);
  EXPECT_FALSE(updates_->pending);
  EXPECT_FALSE(fd_open(fd));
}

TEST_F(InstallUiTest, OutcomeForAClosedWindowStaysPending) {
  auto* gone = new QWidget;
  FakeJob job(fg_);
  start_download(job, gone);
  // The window dies while its download runs, so the outcome has nowhere to appear and is kept as
  // pending.
  delete gone;
  job.end(LocalizedMessage::raw("x"));
  run();
  ASSERT_TRUE(updates_->pending);
  EXPECT_TRUE(shown_.empty());
}

TEST_F(InstallUiTest, LaterOutcomeReplacesAWaitingOne) {
  dialog_open_ = true;
  FakeJob first(fg_);
  start_download(first, &window_);
  first.end(LocalizedMessage::raw("first"));
  run();
  FakeJob second(fg_);
  start_download(second, &window_);
  second.end(installer("2.0.0"));
  run();
  ASSERT_TRUE(updates_->pending);
  EXPECT_TRUE(std::holds_alternative<PendingUpdateResult::ReadyToInstall>(updates_->pending->result.kind));
  dialog_open_ = false;
  // One slot holds the waiting outcome, so the earlier failure is gone and a single ready notice
  // appears.
  updates::show_pending(&window_);
  EXPECT_EQ(shown_, (std::vector<size_t>{2}));
}

TEST_F(InstallUiTest, JobWithoutValuesLeavesProgressAtZeroUntilTheEnd) {
  FakeJob job(fg_);
  start_download(job, &window_);
  std::vector<int> seen;
  auto observing = framework::App::get().observe_global<Updates>(nullptr, [&] {
    if (updates_->download) seen.push_back(updates_->download->percent);
  });
  run();
  EXPECT_TRUE(updates_->download);
  EXPECT_EQ(updates_->download->percent, 0);
  job.end(LocalizedMessage::raw("x"));
  run();
  // The observer records only while a download exists, so a notification sent after the state was
  // removed adds nothing.
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(updates_->download);
}

TEST_F(InstallUiTest, DroppedFollowerNeverTouchesUpdatesAgain) {
  FakeJob job(fg_);
  start_download(job, &window_);
  // Dropping the task stops the following. The download entry stays at 0 percent, as nothing is
  // left to advance or remove it.
  updates_->task.reset();
  job.send(20);
  job.end(installer("2.0.0"));
  run();
  ASSERT_TRUE(updates_->download);
  EXPECT_EQ(updates_->download->percent, 0);
  EXPECT_FALSE(updates_->ready);
}

TEST_F(InstallUiTest, InstallNowWithoutInstallerIsAMessage) {
  EXPECT_TRUE(install_ui::install_now().has_value());
}

TEST_F(InstallUiTest, AnInstallerThatCannotStartNamesTheCause) {
  updates_->ready = installer("2.0.0");
  auto message = install_ui::install_now();
  ASSERT_TRUE(message.has_value());
  // A leftover placeholder would mean the cause was not filled into the message.
  EXPECT_EQ(message->find("{error}"), std::string::npos) << *message;
  EXPECT_NE(message->find(install_ui::kInstallerLaunchUnavailable), std::string::npos) << *message;
  // Nothing is run: the user learns where the verified file is.
  EXPECT_NE(message->find(updates_->ready->path().string()), std::string::npos) << *message;
}

}  // namespace
}  // namespace kova
