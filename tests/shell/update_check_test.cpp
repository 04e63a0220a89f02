/*
 * Tests the update check from its start to what the user sees, with the network and the screens
 * replaced by recorders. A check picks an address from the settings, calls the configured fetch,
 * and hands the release or error to the result handling, which shows a dialog, places a notice,
 * logs, or keeps the result for later. Configuration and screens are process-wide, so the fixture
 * sets them before each test and puts them back after it. Work started by a check is queued, so a
 * test has to call run() before it looks at the requests or screens. The last two tests use the
 * state record alone, without a check.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include <filesystem>
#include <fstream>

#include "app/settings.h"
#include "drivers.h"
#include "temp_dir.h"
#include "framework/app.h"
#include "shell/update_check.h"
#include "shell/update_notice.h"
#include "shell/updates.h"

namespace kova {
namespace {

using updates::CheckOutcome;
using updates::PendingUpdateResult;
using updates::Updates;

// A release with nothing but a tag and a page: no notes, no date and no assets.
records::Release release(std::string tag) {
  return records::Release{std::move(tag), "https://web.test/o/kova/releases/tag/x", std::nullopt, std::nullopt, {}};
}

// Holds the recorders that the replaced functions write to. Those functions capture this object,
// so they must not outlive it.
class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_with(Json::object());
    auto& c = updates::check_config();
    // The copy has to be taken before the lines below, because c refers to the live configuration.
    saved_ = c;
    c.options.version = "0.7.3";
    c.options.source.api = "https://api.test";
    c.options.source.owner = "o";
    c.fetch = [this](const updates::FetchOptions&, const std::string& url) -> updates::ReleaseResult {
      urls_.push_back(url);
      // The answer is read when the fetch runs, so a test may change answer_ up to that moment.
      return answer_;
    };
    auto& s = updates::screens();
    s.shows_prompt = [this](QWidget* w) { return w == prompt_in_; };
    s.show_update_dialog = [this](QWidget* w, const records::Release& r, bool installed) {
      // Texts and windows go into two lists in step: entry i of shown_ was shown in entry i of
      // shown_in_.
      shown_.push_back((installed ? "installed " : "dialog ") + r.tag_name);
      shown_in_.push_back(w);
    };
    s.show_update_failed = [this](QWidget* w, const LocalizedMessage& m) {
      // Records the message key instead of the text, which keeps the expectations independent of
      // the interface language.
      shown_.push_back("failed " + std::string(m.key()));
      shown_in_.push_back(w);
    };
  }
  void TearDown() override {
    updates::check_config() = saved_;
    updates::screens() = {};
  }
  // Starts from fresh settings on each call, so a key not named in root is back at its default.
  // The old object is replaced, which is why settings_ is set again here.
  void settings_with(Json root) {
    settings_ = &framework::App::get().set_global<Settings>(Settings::from_document(std::nullopt));
    for (const auto& [key, value] : root.items()) settings_->set_value(key, value, false);
  }
  // Gives null until something has created the global, or after a test removed it, so some
  // expectations test the pointer first.
  Updates* updates() { return framework::App::get().try_global<Updates>(); }
  // The fetch also hands its options to `seen`.
  void check_config_fetch(std::function<void(const updates::FetchOptions&)> seen) {
    // The function is copied into the closure, since the stored fetch is called after this method
    // has returned.
    updates::check_config().fetch = [this, seen](const updates::FetchOptions& o,
                                                 const std::string& url) -> updates::ReleaseResult {
      seen(o);
      urls_.push_back(url);
      return answer_;
    };
  }
  void run() { app_.run_until_idle(); }

  // Declared before the widgets, so it is constructed before them and destroyed after them.
  test::TestApp app_;
  Settings* settings_ = nullptr;
  updates::CheckConfig saved_;
  // The same version as the running one: an automatic check finds nothing to offer, while a manual
  // check still answers with a dialog.
  updates::ReleaseResult answer_ = release("v0.7.3");
  std::vector<std::string> urls_;
  std::vector<std::string> shown_;
  std::vector<QWidget*> shown_in_;
  QWidget* prompt_in_ = nullptr;
  QWidget window_;
  QWidget other_;
};

// Both addresses are built from the API base, owner and version given in SetUp and have to change
// with them.
constexpr const char* kLatest = "https://api.test/repos/o/kova/releases/latest";
constexpr const char* kRunning = "https://api.test/repos/o/kova/releases/tags/v0.7.3";

TEST_F(UpdateCheckTest, AutomaticCheckRunsOnlyForTrueOrAMissingSetting) {
  struct Case {
    std::optional<Json> value;
    std::size_t requests;
  };
  for (const auto& c : {Case{std::nullopt, 1}, {Json(true), 1}, {Json(false), 0}, {Json("true"), 0}, {Json(1), 0}}) {
    // The record remembers that a check was started. Without its removal the second case would
    // make no request whatever its setting.
    framework::App::get().remove_global<Updates>();
    Json root = Json::object();
    if (c.value) root["softwareUpdateAutoCheckEnabled"] = *c.value;
    settings_with(root);
    urls_.clear();
    updates::start_once(&window_);
    run();
    updates::start_once(&other_);  // a second workspace never starts another check
    run();
    EXPECT_EQ(urls_.size(), c.requests) << (c.value ? c.value->dump() : "missing");
    // The mark is set even when the setting prevents the check, so a later workspace does not try
    // again.
    EXPECT_TRUE(updates()->started);
  }
}

// The first workspace of a run cleans old update packages, in the background, once.
TEST_F(UpdateCheckTest, StartOnceCleansOldPackagesOncePerRun) {
  namespace fs = std::filesystem;
  const fs::path dir = test::data_dir() / "native-updates";
  fs::create_directories(dir);
  auto stale = [&](const std::string& name) {
    const fs::path p = dir / name;
    std::ofstream(p) << "old";
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(30));
    return p;
  };
  const fs::path first = stale("kova-update-linux-x86_64.official.tar.gz");
  // With automatic checks off, the clean-up is shown to run independently of that setting.
  settings_with(Json{{"softwareUpdateAutoCheckEnabled", false}});
  updates::start_once(&window_);
  EXPECT_TRUE(fs::exists(first));  // not on the UI thread
  run();
  EXPECT_FALSE(fs::exists(first));
  // This file is just as old and also has a known name, so a second clean-up would delete it.
  const fs::path second = stale("kova-update-linux-x86_64.tar.gz");
  updates::start_once(&other_);
  run();
  EXPECT_TRUE(fs::exists(second));
}

TEST_F(UpdateCheckTest, CheckDuringACheckOrOverAPromptDoesNothing) {
  prompt_in_ = &window_;
  updates::check_now(&window_, false);
  run();
  EXPECT_TRUE(urls_.empty());
  EXPECT_FALSE(updates() && updates()->checking);
  prompt_in_ = nullptr;
  updates::check_now(&window_, false);
  EXPECT_TRUE(updates()->is_checking());
  // This check comes while the first is still waiting. It is dropped and not queued: one request
  // is made, and the answer goes to the first window.
  updates::check_now(&other_, false);
  run();
  EXPECT_EQ(urls_.size(), 1u);
  EXPECT_FALSE(updates()->is_checking());
  EXPECT_EQ(shown_, (std::vector<std::string>{"dialog v0.7.3"}));  // a manual check always answers
  EXPECT_EQ(shown_in_, (std::vector<QWidget*>{&window_}));
}

TEST_F(UpdateCheckTest, TheMenusCheckShowsAWaitingInstallPromptInsteadOfChecking) {
  std::vector<QWidget*> prompted;
  bool waiting = true;
  // Returning true means a prompt took the request, so no check follows. Returning false lets the
  // check start.
  updates::screens().show_install_prompt = [&](QWidget* w) {
    prompted.push_back(w);
    return waiting;
  };
  updates::check_for_updates(&window_);
  run();
  EXPECT_TRUE(urls_.empty());
  EXPECT_EQ(prompted, (std::vector<QWidget*>{&window_}));
  // Nothing waits: a manual check (the latest release, whatever the notes setting says).
  settings_with(Json{{"nativeReleaseNotesVersion", "0.7.2"}});
  waiting = false;
  updates::check_for_updates(&window_);
  run();
  EXPECT_EQ(urls_, (std::vector<std::string>{kLatest}));
  EXPECT_EQ(shown_, (std::vector<std::string>{"dialog v0.7.3"}));
  // Without a window nothing is asked.
  updates::check_for_updates(nullptr);
  run();
  // Two calls had a window and both asked. The call without one adds neither a question nor a
  // request.
  EXPECT_EQ(prompted.size(), 2u);
  EXPECT_EQ(urls_.size(), 1u);
}

TEST_F(UpdateCheckTest, NotesVersionChoosesTheAddress) {
  struct Case {
    Json setting;
    const char* url;
  };
  // Notes older than the running 0.7.3 lead to the running version's release, with or without the
  // v, and so does a word that is no version. An equal or newer version, an empty text or a number
  // leads to the latest release.
  for (const auto& c : {Case{"", kLatest}, {"0.7.3", kLatest}, {"0.8.0", kLatest}, {"0.7.2", kRunning},
                        {"v0.7.2", kRunning}, {"word", kRunning}, {Json(5), kLatest}}) {
    // Set again for each case, because an automatic result can itself write this setting, as
    // AutomaticResults shows.
    settings_with(Json{{"nativeReleaseNotesVersion", c.setting}});
    urls_.clear();
    updates::check_now(&window_, true);
    run();
    ASSERT_EQ(urls_.size(), 1u) << c.setting.dump();
    EXPECT_EQ(urls_[0], c.url) << c.setting.dump();
  }
  urls_.clear();
  settings_with(Json{{"nativeReleaseNotesVersion", "0.7.2"}});
  updates::check_now(&window_, false);  // manual: always the latest
  run();
  EXPECT_EQ(urls_, (std::vector<std::string>{kLatest}));
}

TEST_F(UpdateCheckTest, AutomaticResults) {
  struct Case {
    const char* tag;
    Json notes;
    Json dismissed;
    CheckOutcome outcome;
    const char* notes_after;
    const char* dismissed_after;
  };
  // Versions compare by number: 0.10.0 is newer than 0.7.3, though it sorts before it as text.
  // "v0.8" is not taken as newer. A dismissed version matches with or without its v, and 9.9.10
  // after a dismissed 9.9.9 gives a notice and clears the old dismissal. In the last case the
  // notes setting stays at 0.7.2, since the handling only opens the dialog.
  const std::vector<Case> cases = {
      {"v0.7.3", "", "", CheckOutcome::None, "0.7.3", ""},
      {"v0.8", "", "", CheckOutcome::None, "0.7.3", ""},
      {"v0.10.0", "", "", CheckOutcome::Notice, "", ""},
      {"v9.9.9", "", "9.9.9", CheckOutcome::None, "", "9.9.9"},
      {"9.9.9", "", "v9.9.9", CheckOutcome::None, "", "v9.9.9"},
      {"v9.9.10", "", "9.9.9", CheckOutcome::Notice, "", ""},
      {"v0.7.3", "0.7.2", "", CheckOutcome::InstalledDialog, "0.7.2", ""},
  };
  for (const auto& c : cases) {
    settings_with(Json{{"nativeReleaseNotesVersion", c.notes}, {"softwareUpdateDismissedVersion", c.dismissed}});
    // A notice left by an earlier case would otherwise still be found for this window.
    framework::App::get().remove_global<Updates>();
    const bool notes = updates::notes_wanted(c.notes, "0.7.3");
    EXPECT_EQ(updates::handle_check_result(&window_, release(c.tag), true, notes), c.outcome) << c.tag;
    EXPECT_EQ(settings_->string_value("nativeReleaseNotesVersion"), c.notes_after) << c.tag;
    EXPECT_EQ(settings_->string_value("softwareUpdateDismissedVersion"), c.dismissed_after) << c.tag;
    const bool notice = c.outcome == CheckOutcome::Notice;
    EXPECT_EQ(updates() && updates()->notice_for_window(&window_) != nullptr, notice) << c.tag;
    if (notice) {
      EXPECT_EQ(updates()->notice_for_window(&other_), nullptr);
      EXPECT_EQ(updates()->state().state, 0);
    }
  }
  // The list runs over all cases, so this also proves that the other six opened no dialog.
  EXPECT_EQ(shown_, (std::vector<std::string>{"installed v0.7.3"}));
}

TEST_F(UpdateCheckTest, AutomaticFailureOnlyLogs) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(updates::handle_check_result(&window_, LocalizedMessage::make("update.metadataBudget"), true, false),
            CheckOutcome::Failure);
  // The whole output is compared, so an automatic failure writes this one line and nothing else.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Update] 发布信息超过 1 MiB，已停止读取。\n");
  EXPECT_TRUE(shown_.empty());
  EXPECT_FALSE(updates() && updates()->pending);
}

TEST_F(UpdateCheckTest, ResultOverAPromptWaitsAndTheNewestWins) {
  prompt_in_ = &window_;
  framework::App::get().set_global<Updates>();
  updates::handle_check_result(&window_, LocalizedMessage::raw("first"), false, false);
  // There is one slot for a waiting result, and this release replaces the message put there before
  // it.
  updates::handle_check_result(&window_, release("v1.0.0"), false, false);
  EXPECT_TRUE(shown_.empty());
  EXPECT_FALSE(updates::show_pending(&window_));  // still over the prompt
  EXPECT_FALSE(updates::show_pending(&other_));
  prompt_in_ = nullptr;
  // The result belongs to the first window, so asking for another window neither shows it nor uses
  // it up.
  updates::defer_pending(&other_);
  run();
  EXPECT_TRUE(shown_.empty());
  updates::defer_pending(&window_);
  run();
  EXPECT_EQ(shown_, (std::vector<std::string>{"dialog v1.0.0"}));
  EXPECT_FALSE(updates()->pending);
}

TEST_F(UpdateCheckTest, WindowClosedBeforeTheAnswerShowsNothingAndTheNextCheckRuns) {
  auto* gone = new QWidget;
  updates::check_now(gone, false);
  delete gone;
  run();
  EXPECT_TRUE(shown_.empty());
  // The mark has to be cleared even though the answer has no window left, or no later check could
  // start.
  EXPECT_FALSE(updates()->checking);
  updates::check_now(&window_, false);
  run();
  // The first check still made its request after its window had gone. Only its answer was dropped.
  EXPECT_EQ(urls_.size(), 2u);
  EXPECT_EQ(shown_.size(), 1u);
}

// The fetch can tell that its check was called off, and a check called off (the quit) never
// reaches the network nor shows anything; a later check runs as usual.
TEST_F(UpdateCheckTest, ACheckCalledOffShowsNothingAndItsFetchKnows) {
  std::function<bool()> called_off;
  // Keeps the question the fetch can ask about its own check, so the test can ask it again after
  // the check has ended.
  check_config_fetch([&](const updates::FetchOptions& o) { called_off = o.cancelled; });
  updates::check_now(&window_, false);
  // Called before run(), so the queued check has not reached the fetch yet and no address is
  // recorded.
  updates::cancel_check();
  EXPECT_FALSE(updates()->checking);
  run();
  EXPECT_TRUE(urls_.empty());
  EXPECT_TRUE(shown_.empty());
  updates::check_now(&window_, false);
  run();
  EXPECT_EQ(urls_.size(), 1u);
  ASSERT_TRUE(called_off);
  EXPECT_FALSE(called_off());
  EXPECT_EQ(shown_, (std::vector<std::string>{"dialog v0.7.3"}));
}

TEST_F(UpdateCheckTest, RetryAnswerChecksAgainUnlessAnInstallPromptApplies) {
  // Answer 0 closes the failure prompt and checks nothing. Answer 1 asks for another check, but a
  // waiting install prompt comes first, as from the menu.
  updates::await_retry_answer(&window_, 0);
  run();
  EXPECT_TRUE(urls_.empty());
  bool install_prompt = true;
  updates::screens().show_install_prompt = [&](QWidget*) { return install_prompt; };
  updates::await_retry_answer(&window_, 1);
  run();
  EXPECT_TRUE(urls_.empty());
  install_prompt = false;
  answer_ = LocalizedMessage::raw("offline");
  updates::await_retry_answer(&window_, 1);
  run();
  EXPECT_EQ(urls_.size(), 1u);
  EXPECT_EQ(shown_, (std::vector<std::string>{"failed app.raw"}));
}

// The byte is 255 with nothing to show, 0 for a notice, 1 for a download and 2 for a ready
// installer. The slots are filled one after another without emptying the earlier ones, which tests
// their order of precedence.
TEST(UpdatesState, StateByteFollowsTheSlots) {
  test::TestApp app;
  Updates u;
  EXPECT_EQ(u.state().state, 255);
  u.notice = updates::NoticeSlot{nullptr, std::make_shared<updates::UpdateNotice>()};
  EXPECT_EQ(u.state().state, 0);
  u.download = updates::DownloadState{nullptr, installer::DownloadControl::create(), 42};
  EXPECT_EQ(u.state().state, 1);
  EXPECT_EQ(u.state().percent, 42);
  // An empty file and descriptor are enough here, because the state depends on whether the slot is
  // filled.
  u.ready.emplace("1.0.0", installer::CachedFile(), platform::UniqueFd());
  EXPECT_EQ(u.state().state, 1);  // a download and a ready installer: the download
  u.download.reset();
  // The notice is still set at this point, so a ready installer also ranks above a notice.
  EXPECT_EQ(u.state().state, 2);
}

TEST(UpdatesState, ClosedWindowsLoseTheirRecords) {
  test::TestApp app;
  QWidget a, b;
  Updates u;
  auto cancel = installer::DownloadControl::create();
  u.download = updates::DownloadState{&a, cancel, 10};
  u.notice = updates::NoticeSlot{&a, std::make_shared<updates::UpdateNotice>()};
  u.pending = updates::PendingSlot{&b, {PendingUpdateResult::ReadyToInstall{}}};
  // The list names the windows still open, so a counts as closed. The download moves to the
  // remaining window b and goes on, a's notice is dropped, and b's waiting result stays.
  u.forget_closed_windows({&b});
  EXPECT_EQ(u.download->window.data(), &b);
  EXPECT_FALSE(u.notice);
  EXPECT_TRUE(u.pending);
  EXPECT_FALSE(cancel->cancelled());
  // With no window left there is nowhere to move the download, so it is cancelled.
  u.forget_closed_windows({});
  EXPECT_TRUE(cancel->cancelled());
  EXPECT_TRUE(u.download);  // the record stays until the download ends
  EXPECT_FALSE(u.pending);
}

}  // namespace
}  // namespace kova
