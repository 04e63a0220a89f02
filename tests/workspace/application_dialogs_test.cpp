// Files changed by other programs while they are open: the periodic check of the active
// document's file over real files, what the setting does without asking, the four-choice prompt
// and each answer, the records that keep a seen version from being asked twice, Mini mode's
// deferral, the failure notice, and a side-by-side close whose Save meets an unresolved change.
// The identity the check compares is held against GNU stat.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "document_host/document_host.h"
#include "document_session/external.h"
#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "framework/window.h"
#include "platform/save_dialog.h"
#include "popovers/confirmation.h"
#include "temp_dir.h"
#include "document_transitions/application_dialogs.h"
#include "comparison/comparison_drag.h"
#include "workspace/workspace.h"
#include "workspace_fixture.h"
#include "language_scope.h"

using namespace kova;
namespace fs = std::filesystem;
using host::DocumentSessions;
using workspace::Workspace;

namespace {

// The session service itself, with the file identity reads counted and, when scripted, failing.
class CheckedSessions final : public DocumentSessions {
 public:
  using Ctx = workspace::SessionContext;
  template <class T>
  using R = text_document::Result<T>;
  template <class T>
  using E = host::EditResult<T>;

  void fail_identity_reads(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    identity_error_ = std::move(message);
  }
  int identity_reads() const {
    std::lock_guard lock(mutex_);
    return identity_reads_;
  }

  R<workspace::DocumentStatus> open_recovery(const Ctx& c, const markdown_session::RecoveryEntry& e, bool n,
                                             const std::atomic<bool>& x) override {
    return real_->open_recovery(c, e, n, x);
  }
  R<workspace::DocumentStatus> open(const Ctx& c, std::optional<fs::path> p, std::optional<std::string> t,
                                    bool d) override {
    return real_->open(c, std::move(p), std::move(t), d);
  }
  E<session_calls::Opened> open_checked(const Ctx& c, session_calls::OpenRequest r) override {
    return real_->open_checked(c, std::move(r));
  }
  R<uint64_t> restore_read_position(const Ctx& c, uint64_t l, const std::atomic<bool>& x) override {
    return real_->restore_read_position(c, l, x);
  }
  E<workspace::DocumentStatus> snapshot(const Ctx& c) override { return real_->snapshot(c); }
  E<workspace::StartupWindow> startup_window(const Ctx& c, const framework::CancelToken& t, uint64_t r) override {
    return real_->startup_window(c, t, r);
  }
  E<workspace::SessionWindow> locate_and_build(const Ctx& c, const framework::CancelToken& t, uint64_t r,
                                               uint64_t s, bool b, uint64_t n) override {
    return real_->locate_and_build(c, t, r, s, b, n);
  }
  E<workspace::StructureIdentity> locate_target(const Ctx& c, const framework::CancelToken& t, uint64_t r, bool b,
                                                uint64_t n) override {
    return real_->locate_target(c, t, r, b, n);
  }
  E<workspace::SessionWindow> build_window(const Ctx& c, const framework::CancelToken& t, uint64_t r, uint64_t s,
                                           bool b, uint64_t n, workspace::StructureIdentity i) override {
    return real_->build_window(c, t, r, s, b, n, std::move(i));
  }
  R<workspace::StructurePage> structure_status(const Ctx& c, const workspace::StructureIdentity& i) override {
    return real_->structure_status(c, i);
  }
  host::EditStatus await_source_copy(const Ctx& c) override { return real_->await_source_copy(c); }
  host::EditStatus close_document(const Ctx& c) override { return real_->close_document(c); }
  host::EditStatus discard_document(const Ctx& c) override { return real_->discard_document(c); }
  host::EditStatus close_group(const std::vector<GroupClose>& m) override { return real_->close_group(m); }
  R<std::optional<markdown_session::ExternalFileChange>> current_file_identity(const Ctx& c) override {
    {
      std::lock_guard lock(mutex_);
      ++identity_reads_;
      if (identity_error_) return text_document::SessionError::make("io-error", *identity_error_);
    }
    return real_->current_file_identity(c);
  }
  E<workspace::DocumentStatus> save_to_path(const Ctx& c, const std::string& s, const std::optional<fs::path>& t,
                                            bool k) override {
    return real_->save_to_path(c, s, t, k);
  }
  E<workspace::DocumentStatus> save_as_from_dialog(const Ctx& c, std::string s, const fs::path& t, bool o,
                                                   bool k) override {
    return real_->save_as_from_dialog(c, std::move(s), t, o, k);
  }
  E<workspace::DocumentStatus> save_over_external_change(const Ctx& c, std::string s,
                                                         const external::ExternalChangeDecision& d,
                                                         bool k) override {
    return real_->save_over_external_change(c, std::move(s), d, k);
  }
  R<void> dismiss_recovery(const Ctx& c, const markdown_session::RecoveryEntry& e) override {
    return real_->dismiss_recovery(c, e);
  }
  R<markdown_session::RecoveryListing> list_recovery(const Ctx& c, const std::atomic<bool>& x) override {
    return real_->list_recovery(c, x);
  }

 private:
  std::shared_ptr<DocumentSessions> real_ = host::service_sessions();
  mutable std::mutex mutex_;
  std::optional<std::string> identity_error_;
  int identity_reads_ = 0;
};

// Answers every save-as prompt with `next`.
class AnsweringSaveDialog final : public platform::SaveDialog {
 public:
  void prompt(const fs::path&, const std::string&, std::function<void(platform::SaveDialogAnswer)> answer) override {
    answer(next);
  }
  platform::SaveDialogAnswer next;
};

constexpr const char* kOld = "# Kept\n\nold text\n";
constexpr const char* kNew = "# Rewritten\n\nthe other program's text, longer\n";
constexpr const char* kThird = "# Third\n";
// Stands for the document's text after its edit, whatever the caret did with the typed "Z".
constexpr const char* kEdited = "<edited>";

class ExternalChangeTest : public test::WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    framework::App::get().start();
    use_sessions(sessions_);
  }

  // A shown, active window with `name` open, every start-up job done.
  Workspace* window_with(const std::string& name, const std::string& text = kOld) {
    auto* ws = open({dir_.write(name, text)});
    ws->dialogs_record().save_dialog = &save_dialog_;
    settle();
    EXPECT_EQ(ws->tabs_record().tabs.size(), 1u);
    bring_forward(ws);
    return ws;
  }
  void bring_forward(Workspace* ws) {
    ws->window_handle()->show();
    ws->window_handle()->activateWindow();
    pump();
    advance(600);
  }
  host::DocumentHost* host_of(Workspace* ws) { return ws->tabs_record().tabs.at(0).host.get(); }
  // Types into the document and lets the edit reach the session; `edited_` is its text then.
  void make_modified(Workspace* ws) {
    test::type_text(ws->tabs_record().tabs.at(0).view.get(), "Z");
    advance(600);
    ASSERT_TRUE(host_of(ws)->status().dirty);
    edited_ = document_text(ws);
    ASSERT_NE(edited_.find('Z'), std::string::npos) << edited_;
  }
  std::string expected(const char* text) const { return std::string(text) == kEdited ? edited_ : text; }
  void advance(int64_t ms) {
    for (int64_t done = 0; done < ms; done += 100) {
      foreground().advance(framework::Millis(std::min<int64_t>(100, ms - done)));
      settle();
    }
  }
  // `n` periods of the window's wait ticker.
  void ticks(int n) { advance(1200 * n); }
  // The text the document holds in its session.
  static std::string document_text(Workspace* ws) {
    auto* host = ws->tabs_record().tabs.at(0).host.get();
    auto window = session_calls::window_query(host->session().context, host->revision(), 0, host->status().length);
    return window ? window->text : "<" + Workspace::error_text(window.error()) + ">";
  }
  // The message key of the prompt the window shows, none without one.
  static std::optional<std::string> prompt_message(Workspace* ws) {
    auto* view = dynamic_cast<dialogs::Confirmation*>(test::prompt_view(ws->window_handle()));
    if (!view || view->closing() || !view->secondary_prompt()) return std::nullopt;
    return std::string(view->secondary_prompt()->message.key());
  }
  static std::string toolbar(const char* key) {
    return std::string(i18n::toolbar_text(i18n::interface_language(), key));
  }
  static std::string app(const char* key) {
    return std::string(i18n::app_text(i18n::interface_language(), key));
  }
  // Rewrites the file in place with a text of another length, so that the identity differs
  // whatever the clock's resolution.
  void rewrite(const fs::path& path, const std::string& text) { dir_.write(path.filename().string(), text); }
  // The prompt goes away without a button, as with its close box.
  void close_prompt(Workspace* ws) {
    delete test::prompt_view(ws->window_handle());
    settle();
  }

  std::shared_ptr<CheckedSessions> sessions_ = std::make_shared<CheckedSessions>();
  std::string edited_;
  AnsweringSaveDialog save_dialog_;
  test::TempDir dir_{"kova-external"};
};

// ---- what a check finds and what the setting does with it ----

TEST_F(ExternalChangeTest, TheSettingHandlesAChangeOfACleanFileAndEverythingElseAsks) {
  enum class Disk { Rewrite, Delete };
  struct Case {
    const char* name;
    const char* setting;  // nullptr: the default
    bool modified;
    Disk disk;
    const char* prompt;   // the prompt's message, nullptr: none
    const char* document;  // the text the document then holds (the edit's "Z" included)
    const char* on_disk;   // nullptr: no file
    const char* notice = nullptr;  // the window notice's toolbar key
  } cases[] = {
      {"clean, default: reloaded", nullptr, false, Disk::Rewrite, nullptr, kNew, kNew},
      {"clean, reload", "reload-external", false, Disk::Rewrite, nullptr, kNew, kNew},
      {"clean, overwrite: the document's text goes back", "overwrite-external", false, Disk::Rewrite, nullptr, kOld,
       kOld},
      {"clean, ignore: kept with a notice", "ignore", false, Disk::Rewrite, nullptr, kOld, kNew,
       "externalChangeKeptCurrent"},
      {"clean, a value the setting does not know asks", "ask-later", false, Disk::Rewrite,
       "externalFileModifiedClean", kOld, kNew},
      {"modified, reload still asks", "reload-external", true, Disk::Rewrite, "externalFileModifiedDirty",
       kEdited, kNew},
      {"modified, overwrite still asks", "overwrite-external", true, Disk::Rewrite, "externalFileModifiedDirty",
       kEdited, kNew},
      {"deleted, clean, reload", "reload-external", false, Disk::Delete, "externalFileDeleted", kOld, nullptr},
      {"deleted, clean, ignore", "ignore", false, Disk::Delete, "externalFileDeleted", kOld, nullptr},
      {"deleted, clean, overwrite", "overwrite-external", false, Disk::Delete, "externalFileDeleted", kOld, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.setting) {
      use_settings({{"externalFileChangeBehavior", c.setting}});
    } else {
      use_settings(nlohmann::ordered_json::object());
    }
    auto* ws = window_with("a.md");
    const fs::path path = dir_ / "a.md";
    if (c.modified) make_modified(ws);
    ticks(2);
    ASSERT_FALSE(prompt_message(ws));
    if (c.disk == Disk::Rewrite) {
      rewrite(path, kNew);
    } else {
      fs::remove(path);
    }
    ticks(3);
    EXPECT_EQ(prompt_message(ws), c.prompt ? std::optional<std::string>(c.prompt) : std::nullopt);
    EXPECT_EQ(ws->tabs_record().tabs.size(), 1u);
    EXPECT_EQ(document_text(ws), expected(c.document));
    if (c.on_disk) {
      EXPECT_EQ(test::read_file(path), expected(c.on_disk));
    } else {
      EXPECT_FALSE(fs::exists(path));
    }
    EXPECT_EQ(primary_notice(ws), c.notice ? std::optional<std::string>(toolbar(c.notice)) : std::nullopt);
    // A version handled without asking is not handled again.
    if (!c.prompt) {
      ws->notices_record().notice_primary.reset();
      ws->forget_shown_notice();
      ticks(3);
      EXPECT_FALSE(prompt_message(ws));
      EXPECT_FALSE(primary_notice(ws));
      EXPECT_EQ(test::read_file(path), expected(c.on_disk));
    }
    close_all();
    fs::remove(path);
  }
}

TEST_F(ExternalChangeTest, AnUntitledDocumentIsNeverChecked) {
  auto* ws = open({});
  ws->opens().new_file();
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  bring_forward(ws);
  ticks(4);
  EXPECT_EQ(sessions_->identity_reads(), 0);
  close_all();
  // A document with a file is read on every tick, one read at a time.
  window_with("a.md");
  const int before = sessions_->identity_reads();
  ticks(4);
  EXPECT_EQ(sessions_->identity_reads() - before, 4);
}

TEST_F(ExternalChangeTest, IgnoreKeepsTheChangeRecordedUntilTheFileChangesAgain) {
  use_settings({{"externalFileChangeBehavior", "ignore"}, {"autoSaveEnabled", true}, {"autoSaveDelayMs", 300}});
  auto* ws = window_with("a.md");
  const fs::path path = dir_ / "a.md";
  rewrite(path, kNew);
  ticks(2);
  EXPECT_EQ(primary_notice(ws), toolbar("externalChangeKeptCurrent"));
  // Later ticks stay quiet.
  ws->notices_record().notice_primary.reset();
  ws->forget_shown_notice();
  ticks(3);
  EXPECT_FALSE(primary_notice(ws));
  EXPECT_FALSE(prompt_message(ws));
  // Autosave writes nothing over the other program's version.
  make_modified(ws);
  advance(2000);
  EXPECT_EQ(test::read_file(path), kNew);
  EXPECT_FALSE(ws->tabs_record().tabs[0].autosave_task.active());
  // Save puts the change to the user instead of writing.
  ws->save_steps().save_host_document(host_of(ws), false, false);
  settle();
  EXPECT_EQ(prompt_message(ws), "externalFileModifiedDirty");
  ASSERT_TRUE(answer_prompt_key(ws->window_handle(), "ignoreExternalChange"));
  ticks(2);
  EXPECT_EQ(test::read_file(path), kNew);
  EXPECT_FALSE(prompt_message(ws));
  // A further change is another version: asked again.
  rewrite(path, kThird);
  ticks(2);
  EXPECT_EQ(prompt_message(ws), "externalFileModifiedDirty");
  // The close box counts as Ignore: the same version stays quiet afterwards.
  close_prompt(ws);
  EXPECT_FALSE(ws->dialogs_record().dialog_open);
  ticks(3);
  EXPECT_FALSE(prompt_message(ws));
  EXPECT_EQ(test::read_file(path), kThird);
}

// ---- the prompt's answers ----

TEST_F(ExternalChangeTest, EachAnswerActsOnTheFileTheUserSaw) {
  struct Case {
    const char* name;
    bool deleted;         // the other program deleted the file, else rewrote it
    const char* answer;   // a button's key; nullptr: the close box
    const char* on_disk;  // nullptr: no file
    const char* document;  // nullptr: the tab is gone
    bool copy_written = false;  // b.md holds the document's text
  } cases[] = {
      {"reload", false, "reloadExternalShort", kNew, kNew},
      {"save as", false, "saveAs", kNew, kEdited, true},
      {"overwrite", false, "overwriteExternalShort", kEdited, kEdited},
      {"ignore", false, "ignoreExternalChange", kNew, kEdited},
      {"close box", false, nullptr, kNew, kEdited},
      {"deleted: save as", true, "saveAs", nullptr, kOld, true},
      {"deleted: recreate", true, "recreateOriginalFile", kOld, kOld},
      {"deleted: close and discard", true, "closeAndDiscard", nullptr, nullptr},
      {"deleted: keep temporarily", true, "keepTemporarily", nullptr, kOld},
      {"deleted: close box", true, nullptr, nullptr, kOld},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* ws = window_with("a.md");
    const fs::path path = dir_ / "a.md";
    const fs::path copy = dir_ / "b.md";
    save_dialog_.next.path = copy;
    // A rewrite under a clean document reloads by default; a modified one asks.
    if (!c.deleted) make_modified(ws);
    if (c.deleted) {
      fs::remove(path);
    } else {
      rewrite(path, kNew);
    }
    ticks(2);
    ASSERT_EQ(prompt_message(ws), c.deleted ? "externalFileDeleted" : "externalFileModifiedDirty");
    EXPECT_TRUE(ws->dialogs_record().dialog_open);
    if (c.answer) {
      ASSERT_TRUE(answer_prompt_key(ws->window_handle(), c.answer));
    } else {
      close_prompt(ws);
    }
    ticks(2);
    EXPECT_FALSE(ws->dialogs_record().dialog_open);
    EXPECT_FALSE(prompt_message(ws));
    if (c.on_disk) {
      ASSERT_TRUE(fs::exists(path));
      EXPECT_EQ(test::read_file(path), expected(c.on_disk));
    } else {
      EXPECT_FALSE(fs::exists(path));
    }
    if (c.document) {
      ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
      EXPECT_EQ(document_text(ws), expected(c.document));
    } else {
      EXPECT_TRUE(ws->tabs_record().tabs.empty());
    }
    EXPECT_EQ(fs::exists(copy), c.copy_written);
    if (c.copy_written) EXPECT_EQ(test::read_file(copy), expected(c.document));
    close_all();
    fs::remove(path);
    fs::remove(copy);
  }
}

TEST_F(ExternalChangeTest, AnEditWhileThePromptIsOpenDropsTheAnswerAndTheNextCheckAsksAgain) {
  auto* ws = window_with("a.md");
  const fs::path path = dir_ / "a.md";
  make_modified(ws);
  rewrite(path, kNew);
  ticks(2);
  ASSERT_EQ(prompt_message(ws), "externalFileModifiedDirty");
  // An edit reaches the document behind the prompt (typed keys stop at the prompt).
  const uint64_t before = host_of(ws)->revision();
  host_of(ws)->send_editor_command(host::cmd::InsertText{"Y"});
  advance(600);
  ASSERT_NE(host_of(ws)->revision(), before);
  ASSERT_TRUE(answer_prompt_key(ws->window_handle(), "overwriteExternalShort"));
  EXPECT_EQ(secondary_notice(ws), app("dialog.externalChanged"));
  EXPECT_EQ(test::read_file(path), kNew);
  EXPECT_TRUE(ws->external_change_state().external_changes.empty());
  ticks(2);
  EXPECT_EQ(prompt_message(ws), "externalFileModifiedDirty");
}

TEST_F(ExternalChangeTest, OverwriteAfterAFurtherChangeIsRefusedAndWritesNothing) {
  kova::test::LanguageScope chinese("zh-CN");  // the texts asserted are the zh-CN ones
  auto* ws = window_with("a.md");
  const fs::path path = dir_ / "a.md";
  make_modified(ws);
  rewrite(path, kNew);
  ticks(2);
  ASSERT_EQ(prompt_message(ws), "externalFileModifiedDirty");
  // Behind the prompt the file changes once more.
  rewrite(path, kThird);
  ASSERT_TRUE(answer_prompt_key(ws->window_handle(), "overwriteExternalShort"));
  advance(600);
  EXPECT_EQ(test::read_file(path), kThird);
  ASSERT_TRUE(secondary_notice(ws));
  EXPECT_NE(secondary_notice(ws)->find(external::kChangedAgain), std::string::npos) << *secondary_notice(ws);
  EXPECT_TRUE(host_of(ws)->status().dirty);
  // The entry stays, the next check sees another identity and asks.
  ticks(2);
  EXPECT_EQ(prompt_message(ws), "externalFileModifiedDirty");
}

TEST_F(ExternalChangeTest, AChangeDuringMiniModeIsAskedAfterItEndsAndOnceMoreAtTheNextCheck) {
  auto* ws = window_with("a.md");
  const fs::path path = dir_ / "a.md";
  make_modified(ws);
  ws->dialogs_record().mini_mode = true;
  rewrite(path, kNew);
  ticks(4);
  EXPECT_FALSE(prompt_message(ws));
  const std::string id = host_of(ws)->session().context.document_id;
  EXPECT_TRUE(ws->external_change_state().external_changes.count(id));
  EXPECT_TRUE(ws->external_change_state().deferred_external_changes.count(id));
  // Leaving Mini mode puts the change to the user.
  ws->dialogs_record().mini_mode = false;
  ws->prompt_pending_external_change(host_of(ws));
  settle();
  EXPECT_EQ(prompt_message(ws), "externalFileModifiedDirty");
  ASSERT_TRUE(answer_prompt_key(ws->window_handle(), "ignoreExternalChange"));
  // Still deferred: the next check counts the same version as new once more...
  ticks(1);
  EXPECT_EQ(prompt_message(ws), "externalFileModifiedDirty");
  ASSERT_TRUE(answer_prompt_key(ws->window_handle(), "ignoreExternalChange"));
  // ...and then it is seen.
  ticks(3);
  EXPECT_FALSE(prompt_message(ws));
  EXPECT_FALSE(ws->external_change_state().deferred_external_changes.count(id));
  EXPECT_EQ(test::read_file(path), kNew);
}

TEST_F(ExternalChangeTest, AReadFailureIsShownOncePerRunOfFailures) {
  auto* ws = window_with("a.md");
  const std::string failure = "stat failed: boom";
  const std::string shown = i18n::fill_placeholders(app("dialog.externalCheckFailed"), {{"error", failure}});
  int notices = 0;
  auto run_ticks = [&](int n) {
    for (int i = 0; i < n; ++i) {
      ticks(1);
      if (secondary_notice(ws) == shown) ++notices;
      ws->notices_record().notice_secondary.reset();
      ws->forget_shown_notice();
    }
  };
  sessions_->fail_identity_reads(failure);
  run_ticks(4);
  EXPECT_EQ(notices, 1);
  // A successful check ends the run; the next failure is shown again.
  sessions_->fail_identity_reads(std::nullopt);
  run_ticks(1);
  sessions_->fail_identity_reads(failure);
  run_ticks(3);
  EXPECT_EQ(notices, 2);
  EXPECT_FALSE(prompt_message(ws));
}

TEST_F(ExternalChangeTest, TwoWindowsKeepTheirOwnRecordsAndPrompts) {
  use_settings({{"externalFileChangeBehavior", "ignore"}});
  auto* first = window_with("a.md");
  make_modified(first);
  // The second window shows the same file under a second name (a hard link), so that the open is
  // not routed to the first window.
  fs::create_hard_link(dir_ / "a.md", dir_ / "same.md");
  auto* second = open({dir_ / "same.md"});
  settle();
  ASSERT_EQ(second->tabs_record().tabs.size(), 1u);
  rewrite(dir_ / "a.md", kNew);
  ASSERT_EQ(test::read_file(dir_ / "same.md"), kNew);
  bring_forward(second);
  ticks(2);
  EXPECT_EQ(primary_notice(second), toolbar("externalChangeKeptCurrent"));
  EXPECT_FALSE(prompt_message(second));
  EXPECT_EQ(second->external_change_state().external_changes.size(), 1u);
  EXPECT_TRUE(first->external_change_state().external_changes.empty());
  bring_forward(first);
  ticks(2);
  EXPECT_EQ(prompt_message(first), "externalFileModifiedDirty");
  EXPECT_FALSE(prompt_message(second));
  ASSERT_TRUE(answer_prompt_key(first->window_handle(), "overwriteExternalShort"));
  advance(600);
  EXPECT_EQ(test::read_file(dir_ / "a.md"), edited_);
  EXPECT_TRUE(first->external_change_state().external_changes.empty());
  // The second window's record is its own and stays.
  EXPECT_EQ(second->external_change_state().external_changes.size(), 1u);
  EXPECT_FALSE(prompt_message(second));
}

// ---- a document carried to another window ----

TEST_F(ExternalChangeTest, ADocumentMovedToAnotherWindowIsCheckedThereWithTheVersionsSeen) {
  struct Case {
    const char* name;
    const char* setting;
    bool seen_before;    // the change was met in the first window before the move
    const char* prompt;  // what the second window asks after a change, nullptr: nothing
    const char* notice;  // the second window's notice then (toolbar key), nullptr: none
  } cases[] = {
      {"a change after the move is asked about", "ask", false, "externalFileModifiedClean", nullptr},
      {"a change after the move is handled by the setting", "ignore", false, nullptr, "externalChangeKeptCurrent"},
      {"a version ignored before the move stays quiet, a later one is not", "ignore", true, nullptr,
       "externalChangeKeptCurrent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    use_settings({{"externalFileChangeBehavior", c.setting}});
    auto* source = open({dir_.write("a.md", kOld), dir_.write("c.md", kOld)});
    source->dialogs_record().save_dialog = &save_dialog_;
    settle();
    ASSERT_EQ(source->tabs_record().tabs.size(), 2u);
    source->activate_tab_by_id(source->tabs_record().tabs[0].tab_id);
    bring_forward(source);
    if (c.seen_before) {
      rewrite(dir_ / "a.md", kNew);
      ticks(2);
      ASSERT_EQ(primary_notice(source), toolbar("externalChangeKeptCurrent"));
    }
    auto* target = window_with("b.md");
    const uint64_t moved = source->tabs_record().tabs[0].tab_id;
    source->tab_drags().move_tab_to_window(source->tabs_record().groups[0], std::nullopt, &target->tab_drags(),
                                          workspace::TabDropSlot::append());
    settle();
    auto* host = target->tab_entity_by_id(moved);
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(target->active_document_host(), host);
    EXPECT_TRUE(source->external_change_state().external_changes.empty());
    EXPECT_EQ(document_transitions::has_pending_external_change(target->external_change_state(), host), c.seen_before);
    bring_forward(target);
    if (c.seen_before) {
      // The version seen before the move is not put to the user again.
      ticks(3);
      EXPECT_FALSE(primary_notice(target));
      EXPECT_FALSE(prompt_message(target));
      rewrite(dir_ / "a.md", kThird);
    } else {
      rewrite(dir_ / "a.md", kNew);
    }
    ticks(3);
    EXPECT_EQ(prompt_message(target), c.prompt ? std::optional<std::string>(c.prompt) : std::nullopt);
    EXPECT_EQ(primary_notice(target), c.notice ? std::optional<std::string>(toolbar(c.notice)) : std::nullopt);
    EXPECT_FALSE(prompt_message(source));
    if (c.prompt) close_prompt(target);
    close_all();
  }
}

// ---- a side-by-side close meets an unresolved change ----

TEST_F(ExternalChangeTest, SaveInAGroupCloseOpensTheExternalChangePromptAndEndsTheClose) {
  const fs::path left = dir_.write("left.md", kOld);
  const fs::path right = dir_.write("right.md", "# Right\n");
  auto* ws = open({left, right});
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 2u);
  auto& m = ws->tabs_record();
  m.groups = {comparison::ComparisonGroup{comparison::ComparisonGroup::Kind::Pair, m.tabs[0].tab_id,
                                          m.tabs[1].tab_id, m.tabs[0].tab_id, 0.5f}};
  ws->activate_tab(0, ++m.activation_generation, workspace::ActivateOptions{});
  bring_forward(ws);
  make_modified(ws);
  // The other program's version is seen and kept for later.
  rewrite(left, kNew);
  ticks(2);
  ASSERT_EQ(prompt_message(ws), "externalFileModifiedDirty");
  ASSERT_TRUE(answer_prompt_key(ws->window_handle(), "ignoreExternalChange"));
  ws->close_tab(0);
  settle();
  ASSERT_TRUE(ws->dialogs_record().close_prompts);
  ASSERT_TRUE(answer_prompt_key(ws->window_handle(), "dialog_save"));
  EXPECT_EQ(prompt_message(ws), "externalFileModifiedDirty");
  EXPECT_FALSE(ws->dialogs_record().close_prompts);
  EXPECT_EQ(m.tabs.size(), 2u);
  advance(1000);
  EXPECT_EQ(test::read_file(left), kNew);
}

TEST_F(ExternalChangeTest, ASaveAnswerAfterTheGroupCloseEndedOnlyClearsItsFlag) {
  const fs::path left = dir_.write("left.md", kOld);
  const fs::path right = dir_.write("right.md", "# Right\n");
  auto* ws = open({left, right});
  settle();

  ws->tabs_record().groups = {comparison::ComparisonGroup{comparison::ComparisonGroup::Kind::Pair, ws->tabs_record().tabs[0].tab_id,
                                          ws->tabs_record().tabs[1].tab_id, ws->tabs_record().tabs[0].tab_id, 0.5f}};
  ws->activate_tab(0, ++ws->tabs_record().activation_generation, workspace::ActivateOptions{});
  bring_forward(ws);
  make_modified(ws);
  ws->close_tab(0);
  settle();
  ASSERT_TRUE(ws->dialogs_record().close_prompt_open);
  // The close ends while its question is still open.
  ws->dismiss_application_dialog();
  ASSERT_FALSE(ws->dialogs_record().close_prompts);
  ASSERT_TRUE(answer_prompt_key(ws->window_handle(), "dialog_discard"));
  EXPECT_FALSE(ws->dialogs_record().close_prompt_open);
  EXPECT_EQ(ws->tabs_record().tabs.size(), 2u);
  EXPECT_TRUE(host_of(ws)->status().dirty);
  advance(1000);
  EXPECT_EQ(test::read_file(left), kOld);
}

// ---- the identity the check compares, against GNU stat ----

// `stat -c '%d %i %s %.9Y %.9Z'` of the path.
std::string gnu_stat(const fs::path& path) {
  const std::string command = "stat -c '%d %i %s %.9Y %.9Z' '" + path.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "<popen failed>";
  char buffer[256] = {};
  std::string out;
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  ::pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The identity's device, inode, size and times in stat's form.
std::string identity_as_stat(const records::BaselineIdentity& id) {
  auto nanos = [](uint64_t ns) {
    char text[64];
    std::snprintf(text, sizeof text, "%llu.%09llu", static_cast<unsigned long long>(ns / 1000000000ULL),
                  static_cast<unsigned long long>(ns % 1000000000ULL));
    return std::string(text);
  };
  std::string file_id = id.file_id.value_or("");          // "unix:<device>:<inode>"
  std::string change = id.change_stamp.value_or("");      // "unix-change:<ns>"
  if (file_id.rfind("unix:", 0) != 0 || change.rfind("unix-change:", 0) != 0) return "<unexpected form>";
  file_id = file_id.substr(5);
  const auto colon = file_id.find(':');
  const uint64_t ctime = std::stoull(change.substr(12));
  return file_id.substr(0, colon) + " " + file_id.substr(colon + 1) + " " + std::to_string(id.physical_len) + " " +
         nanos(id.modified_nanos) + " " + nanos(ctime);
}

TEST(FileIdentityTest, DeviceInodeSizeAndTimesEqualGnuStat) {
  test::TempDir dir("kova-identity");
  const fs::path path = dir.write("a.md", kOld);
  struct Case {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"written", [] {}},
      {"rewritten in place", [&] { dir.write("a.md", kNew); }},
      {"replaced by mv", [&] {
         dir.write("b.md", kThird);
         ASSERT_EQ(std::system(("mv '" + (dir / "b.md").string() + "' '" + path.string() + "'").c_str()), 0);
       }},
      {"touched", [&] {
         ASSERT_EQ(std::system(("touch -m -d '2021-03-04 05:06:07.123456789' '" + path.string() + "'").c_str()), 0);
       }},
  };
  std::string previous;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    auto id = external::file_identity_at(path);
    ASSERT_TRUE(id.ok());
    ASSERT_TRUE(id->has_value());
    EXPECT_EQ(identity_as_stat(**id), gnu_stat(path));
    // Each change is a new version for the check.
    const std::string fingerprint = external::identity_json(*id);
    EXPECT_NE(fingerprint, previous);
    previous = fingerprint;
  }
  // A missing file has no identity, which is not an error.
  fs::remove(path);
  auto gone = external::file_identity_at(path);
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(gone->has_value());
}

}  // namespace
