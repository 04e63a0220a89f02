// Saving from a window: the waiting save per host, the table-of-contents wait, save-as, the
// close prompt's save, auto-save timing and the external-change records, on documents that
// open in the session service itself so that saves reach the file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "document_host/document_host.h"
#include "document_session/service.h"
#include "document_session/structure_calls.h"
#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "framework/actions.h"
#include "framework/dispatch.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "platform/save_dialog.h"
#include "subprocess.h"
#include "temp_dir.h"
#include "workspace/workspace.h"
#include "workspace_fixture.h"

using namespace kova;
namespace fs = std::filesystem;
using workspace::QueuedSave;
using workspace::Workspace;

namespace {

// Answers every save-as prompt with `answer` and counts the prompts.
class ScriptedSaveDialog final : public platform::SaveDialog {
 public:
  void prompt(const fs::path&, const std::string&, std::function<void(platform::SaveDialogAnswer)> answer) override {
    ++prompts;
    answer(next);
  }
  platform::SaveDialogAnswer next;
  int prompts = 0;
};

class SaveTest : public test::WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    framework::App::get().start();
  }

  // A window showing `name` (written with `text`), every startup job done.
  Workspace* window_with(const std::string& name, const std::string& text = "# Title\n") {
    auto* ws = open({dir_.write(name, text)});
    ws->dialogs_record().save_dialog = &dialog_;
    settle();
    EXPECT_EQ(ws->tabs_record().tabs.size(), 1u);
    advance(6000);
    return ws;
  }
  host::DocumentHost* host_of(Workspace* ws) { return ws->tabs_record().tabs.at(0).host.get(); }
  // Types into the document and lets the edit reach the session, but no timer run: the table
  // of contents is then behind the document.
  void type_committed(Workspace* ws, const QString& text) {
    test::type_text(ws->tabs_record().tabs.at(0).view.get(), text);
    settle();
  }
  void advance(int64_t ms) {
    for (int64_t done = 0; done < ms; done += 100) {
      foreground().advance(framework::Millis(std::min<int64_t>(100, ms - done)));
      settle();
    }
  }
  bool toc_behind(Workspace* ws) {
    auto* host = host_of(ws);
    return host->toc_state().toc_settled_revision != host->revision();
  }

  ScriptedSaveDialog dialog_;
  test::TempDir dir_{"kova-save"};
};

// ---- the waiting save ----

TEST_F(SaveTest, AWaitingSaveKeepsTheNewestExplicitTarget) {
  struct Call {
    const char* path;  // nullptr: in place
    bool after_close_prompt;
  };
  struct Case {
    const char* name;
    std::vector<Call> calls;
    const char* path;  // the queued target; nullptr: the document's own
    bool after_close_prompt;
  } cases[] = {
      {"in place twice adds the close flag", {{nullptr, false}, {nullptr, true}}, nullptr, true},
      {"save as replaces an in-place save", {{nullptr, false}, {"b.md", false}}, "b.md", false},
      {"in place never replaces a save as", {{"b.md", false}, {nullptr, false}}, "b.md", false},
      {"the later save as wins", {{"b.md", false}, {"c.md", false}}, "c.md", false},
      {"close flags add up across kinds", {{"b.md", true}, {nullptr, false}}, "b.md", true},
  };
  for (const auto& c : cases) {
    auto* ws = window_with("a.md");
    auto* host = host_of(ws);
    const fs::path own = dir_ / "a.md";
    type_committed(ws, "x");
    ASSERT_TRUE(toc_behind(ws)) << c.name;
    for (const auto& call : c.calls) {
      if (call.path)
        ws->save_steps().start_save(host, dir_ / call.path, false, call.after_close_prompt);
      else
        ws->save_steps().start_save(host, own, true, call.after_close_prompt);
    }
    ASSERT_EQ(ws->dialogs_record().queued_saves.size(), 1u) << c.name;
    const QueuedSave& q = ws->dialogs_record().queued_saves[0];
    EXPECT_EQ(q.path, c.path ? dir_ / c.path : own) << c.name;
    EXPECT_EQ(q.save_in_place, c.path == nullptr) << c.name;
    EXPECT_EQ(q.after_close_prompt, c.after_close_prompt) << c.name;
    EXPECT_EQ(q.host.data(), host) << c.name;
    close_all();
  }
}

TEST_F(SaveTest, SaveAsBeforeTheWaitingSaveRanWritesTheChosenFile) {
  auto* ws = window_with("a.md");
  auto* host = host_of(ws);
  type_committed(ws, "x");
  ASSERT_TRUE(toc_behind(ws));
  ws->save_steps().start_save(host, dir_ / "a.md", true, false);
  ws->save_steps().start_save(host, dir_ / "b.md", false, false);
  advance(2000);
  EXPECT_TRUE(ws->dialogs_record().queued_saves.empty());
  EXPECT_EQ(test::read_file(dir_ / "a.md"), "# Title\n");
  ASSERT_TRUE(fs::exists(dir_ / "b.md"));
  EXPECT_NE(test::read_file(dir_ / "b.md").find('x'), std::string::npos) << test::read_file(dir_ / "b.md");
  EXPECT_EQ(host->status().path, std::optional<std::string>((dir_ / "b.md").string()));
  EXPECT_FALSE(host->status().dirty);
}

TEST_F(SaveTest, AStaleTableOfContentsIsRefreshedBeforeTheSave) {
  auto* ws = window_with("a.md");
  type_committed(ws, "x");
  ASSERT_TRUE(toc_behind(ws));
  ws->save_steps().save_host_document(host_of(ws), false, false);
  EXPECT_EQ(ws->dialogs_record().queued_saves.size(), 1u);
  EXPECT_EQ(test::read_file(dir_ / "a.md"), "# Title\n");
  // The refresh was asked for at once: no delay has to pass.
  settle();
  EXPECT_TRUE(ws->dialogs_record().queued_saves.empty());
  EXPECT_FALSE(toc_behind(ws));
  EXPECT_NE(test::read_file(dir_ / "a.md").find('x'), std::string::npos);
}

TEST_F(SaveTest, ASaveWhileTheIndexIsBuildingWritesTheTextWithoutWaitingForIt) {
  struct Case {
    const char* name;
    const char* text;
    const char* warning;  // how the table of contents settles; nullptr: without a word
  } cases[] = {
      {"no table of contents", "# Title\n\n", nullptr},
      // Left as it is, with the index's own word, not after waiting for the index and giving up.
      {"a table of contents and over a megabyte to index", "<!-- toc -->\n<!-- /toc -->\n\n# Title\n\n", "结构索引尚未完成"},
  };
  // Enough text after the table that the index is far from done when the save comes.
  std::string rest;
  while (rest.size() < (1u << 20) + 4096) rest += "A paragraph of some words to read.\n\n";
  for (const auto& c : cases) {
    const std::string text = c.text + rest;
    auto* ws = window_with("a.md", text);
    auto* host = host_of(ws);
    const session_calls::SessionContext ctx = host->session().context;
    auto& index = markdown_session::structure_index_of(*ctx.service);
    // From now on the index worker stops before each step until released.
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    int held = 0;
    index.shared().step_probe = [&] {
      std::unique_lock lock(m);
      ++held;
      cv.wait(lock, [&] { return released; });
    };
    auto release = [&] {
      {
        std::lock_guard lock(m);
        released = true;
      }
      cv.notify_all();
    };
    std::vector<std::optional<std::string>> settled;
    QObject::connect(host, &host::DocumentHost::host_event, [&](const host::HostEvent& e) {
      if (const auto* t = std::get_if<host::hev::TocSettled>(&e)) settled.push_back(t->warning);
    });
    type_committed(ws, "x");
    // A structure request of the new revision queues its build, which the worker holds.
    auto id = session_calls::ensure_structure(ctx, host->revision());
    ASSERT_TRUE(id.ok()) << c.name << ": " << id.error().message;
    for (int i = 0; i < 500 && [&] { std::lock_guard lock(m); return held == 0; }(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ws->save_steps().save_host_document(host, false, false);
    settle();
    EXPECT_TRUE(ws->dialogs_record().queued_saves.empty()) << c.name;
    // The file holds the text with the typed letter, wherever the caret stood.
    const std::string saved = test::read_file(dir_ / "a.md");
    std::string without = saved;
    std::erase(without, 'x');
    EXPECT_EQ(saved.size(), text.size() + 1) << c.name;
    EXPECT_EQ(without, text) << c.name;
    EXPECT_FALSE(host->status().dirty) << c.name;
    ASSERT_FALSE(settled.empty()) << c.name;
    if (c.warning)
      EXPECT_NE(settled.back().value_or("").find(c.warning), std::string::npos) << c.name << ": " << settled.back().value_or("");
    else
      EXPECT_EQ(settled.back(), std::nullopt) << c.name;
    structure_index::StructureQuery status;
    status.kind = structure_index::StructureQuery::Kind::GenerationStatus;
    EXPECT_EQ(session_calls::query_structure(ctx, *id, status)->state, "building") << c.name;
    // Released, the index of the saved revision completes.
    release();
    index.wait_idle();
    index.shared().step_probe = nullptr;
    auto page = session_calls::query_structure(ctx, *id, status);
    ASSERT_TRUE(page.ok()) << c.name << ": " << page.error().message;
    EXPECT_EQ(page->state, "ready") << c.name;
    close_all();
  }
}

TEST_F(SaveTest, ABlockedHostWithACurrentTableRefusesAtOnce) {
  auto* ws = window_with("a.md");
  auto* host = host_of(ws);
  type_committed(ws, "x");
  advance(2000);
  ASSERT_FALSE(toc_behind(ws));
  host->primary().projection().marked = true;  // a selection gesture holds the view
  ws->save_steps().save_host_document(host, false, false);
  settle();
  // No table-of-contents event will come, so nothing may wait for one.
  EXPECT_TRUE(ws->dialogs_record().queued_saves.empty());
  EXPECT_EQ(secondary_notice(ws),
            i18n::edit_error_text(i18n::interface_language(), EditWindowError::busy()));
  host->primary().projection().marked = false;
}

TEST_F(SaveTest, ASaveHeldByAnUnconfirmedEditSaysSo) {
  const std::string blocked(i18n::toolbar_text(i18n::interface_language(), "save_blocked"));
  struct Case {
    const char* name;
    bool contents_behind;  // typed and not settled: the save would wait for the contents
    bool draft_open;       // an object form is open in a view (this pane or the other)
    bool awaiting;         // an edit of a view is on its way to the host
    bool command;          // Ctrl+S; else the save road itself (auto-save, the close prompt)
    bool writes;
  } cases[] = {
      {"an object form open while the contents are behind", true, true, false, false, false},
      {"an edit on its way to the host", false, false, true, true, false},
      {"nothing held", true, false, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* ws = window_with("a.md");
    auto* host = host_of(ws);
    type_committed(ws, "x");
    if (!c.contents_behind) advance(2000);
    ASSERT_EQ(toc_behind(ws), c.contents_behind);
    auto& p = host->primary().projection();
    p.object_draft_open = c.draft_open;
    if (c.awaiting) p.awaiting_host = "edit";
    ws->notices_record().notice_primary.reset();
    ws->notices_record().notice_secondary.reset();
    if (c.command) ws->save_active_document(host, false);
    else ws->save_steps().save_host_document(host, false, false);
    settle();
    const std::optional<std::string> said = primary_notice(ws);
    const bool written = test::read_file(dir_ / "a.md") != "# Title\n";
    p.object_draft_open = false;
    p.awaiting_host.reset();
    // A save that will not run does not wait unseen for the form to close.
    EXPECT_TRUE(ws->dialogs_record().queued_saves.empty() || c.writes);
    advance(2000);
    EXPECT_EQ(written || test::read_file(dir_ / "a.md") != "# Title\n", c.writes);
    EXPECT_EQ(said, c.writes ? std::nullopt : std::optional<std::string>(blocked));
    close_all();
    dir_.write("a.md", "# Title\n");
  }
}

// ---- save, save as and the close prompt's save ----

TEST_F(SaveTest, SaveAsAndUntitledDocumentsAskForAPath) {
  struct Case {
    const char* name;
    bool untitled;
    bool save_as;
    const char* answer;  // nullptr: cancelled
    bool written;
  } cases[] = {
      {"untitled save asks, cancel writes nothing", true, false, nullptr, false},
      {"untitled save writes the chosen file", true, false, "new.md", true},
      {"save as on a file writes the chosen file", false, true, "copy.md", true},
      {"save as cancelled writes nothing", false, true, nullptr, false},
  };
  for (const auto& c : cases) {
    Workspace* ws = nullptr;
    if (c.untitled) {
      ws = open({});
      ws->dialogs_record().save_dialog = &dialog_;
      ws->opens().new_file();
      settle();
      ASSERT_EQ(ws->tabs_record().tabs.size(), 1u) << c.name;
    } else {
      ws = window_with("a.md");
    }
    const int before = dialog_.prompts;
    dialog_.next = platform::SaveDialogAnswer{};
    if (c.answer) dialog_.next.path = dir_ / c.answer;
    ws->dialogs_record().application_dialog = true;
    ws->save_steps().save_host_document(host_of(ws), c.save_as, false);
    advance(1000);
    EXPECT_EQ(dialog_.prompts, before + 1) << c.name;
    EXPECT_EQ(c.answer && fs::exists(dir_ / c.answer), c.written) << c.name;
    if (!c.answer) EXPECT_FALSE(ws->dialogs_record().application_dialog) << c.name;
    EXPECT_EQ(ws->tabs_record().tabs.size(), 1u) << c.name;
    if (c.answer) fs::remove(dir_ / c.answer);
    close_all();
  }
}

TEST_F(SaveTest, APendingExternalChangeStopsSaveButNotSaveAs) {
  auto* ws = window_with("a.md");
  auto* host = host_of(ws);
  type_committed(ws, "x");
  advance(2000);
  ASSERT_TRUE(host->status().dirty);
  workspace::ExternalChangeRecord record;
  record.path = *host->status().path;
  ws->external_change_state().external_changes[host->session().context.document_id] = record;
  ASSERT_TRUE(document_transitions::has_pending_external_change(ws->external_change_state(), host));
  ws->save_steps().save_host_document(host, false, false);
  advance(1000);
  EXPECT_EQ(test::read_file(dir_ / "a.md"), "# Title\n");
  EXPECT_EQ(dialog_.prompts, 0);
  dialog_.next.path = dir_ / "b.md";
  ws->save_steps().save_host_document(host, true, false);
  advance(1000);
  EXPECT_EQ(dialog_.prompts, 1);
  EXPECT_TRUE(fs::exists(dir_ / "b.md"));
  // The save made the record obsolete; a later check of the old generation is stale.
  EXPECT_TRUE(ws->external_change_state().external_changes.empty());
  EXPECT_GE(ws->external_change_state().external_check_generation, 1u);
}

TEST_F(SaveTest, ACloseSaveThatFailsKeepsTheTab) {
  auto* ws = window_with("a.md");
  auto* host = host_of(ws);
  type_committed(ws, "x");
  advance(2000);
  ws->dialogs_record().application_dialog = true;
  ws->save_steps().start_save(host, dir_ / "missing-folder" / "deeper" / "b.md", false, true);
  advance(1000);
  EXPECT_EQ(ws->tabs_record().tabs.size(), 1u);
  EXPECT_FALSE(ws->dialogs_record().application_dialog);
  EXPECT_TRUE(host->status().dirty);
  // It says so, naming the document.
  const auto notice = secondary_notice(ws);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->rfind(i18n::fill_placeholders(i18n::app_text(i18n::interface_language(),
                                                                                   "save.failed"),
                                                          {{"error", "a.md"}}),
                          0),
            0u)
      << *notice;
}

TEST_F(SaveTest, AFailedSaveSaysWhyInTheInterfaceLanguage) {
  i18n::set_interface_language("en-US");
  auto* ws = window_with("a.md");
  auto* host = host_of(ws);
  type_committed(ws, "x");
  advance(2000);
  // The folder cannot hold the file: a file is in the way.
  const fs::path blocked = dir_.write("not-a-folder", "x") / "b.md";
  ws->save_steps().start_save(host, blocked, false, false);
  advance(1000);
  i18n::set_interface_language("zh-CN");
  const auto notice = secondary_notice(ws);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->rfind("Could not save: a.md: ", 0), 0u) << *notice;
  // No Chinese session text reaches an English reader (CJK ideographs lead with 0xE4 to 0xE9).
  EXPECT_TRUE(std::none_of(notice->begin(), notice->end(),
                           [](char c) { return static_cast<unsigned char>(c) >= 0xE4 && static_cast<unsigned char>(c) <= 0xE9; }))
      << *notice;
  EXPECT_TRUE(host->status().dirty);
  EXPECT_EQ(ws->tabs_record().tabs.size(), 1u);
}

// A failure of the file writer reads by its keys in the interface language: a read-only file
// refuses to be replaced, in the writer's own words, in the language.
TEST_F(SaveTest, AWriterFailureReadsByItsKeysInTheLanguage) {
  const fs::path locked = dir_.write("locked.md", "old\n");
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  for (const char* language : {"en-US", "ja-JP"}) {
    SCOPED_TRACE(language);
    i18n::set_interface_language(language);
    auto* ws = window_with("a.md");
    auto* host = host_of(ws);
    type_committed(ws, "x");
    advance(2000);
    ws->save_steps().start_save(host, locked, false, false);
    advance(1000);
    i18n::set_interface_language("zh-CN");
    const auto notice = secondary_notice(ws);
    ASSERT_TRUE(notice);
    const std::string reason = i18n::fill_placeholders(
        i18n::app_text(language, "document.replaceFailed"),
        {{"reason", std::string(i18n::app_text(language, "app.targetReadOnly"))}});
    const std::string why = i18n::fill_placeholders(i18n::app_text(language, "document.failure"),
                                                    {{"name", "a.md"}, {"reason", reason}});
    EXPECT_EQ(*notice, i18n::fill_placeholders(i18n::app_text(language, "save.failed"), {{"error", why}}));
    if (std::string_view(language) == "en-US")
      EXPECT_EQ(*notice, "Could not save: a.md: Could not replace the file: The target file is read-only; your edits are kept");
    EXPECT_TRUE(host->status().dirty);
    close_all();
  }
  EXPECT_EQ(test::read_file(locked), "old\n");
  ::chmod(locked.c_str(), 0644);
}

TEST_F(SaveTest, ACloseSaveClosesTheTabUnlessNewEditsArrived) {
  for (bool edit_during_save : {false, true}) {
    auto* ws = window_with("a.md");
    auto* host = host_of(ws);
    type_committed(ws, "x");
    advance(2000);
    ws->save_steps().save_host_document(host, false, true);
    // Runs the pool until the file is written; the completion has not run yet.
    for (int i = 0; i < 100 && test::read_file(dir_ / "a.md").find('x') == std::string::npos; ++i) {
      test::process_events();
      blocking().run_until_idle();
      if (test::read_file(dir_ / "a.md").find('x') != std::string::npos) break;
      foreground().run_until_idle();
    }
    // New input on its way from the view when the save comes back.
    if (edit_during_save) host->primary().projection().awaiting_host = std::string("edit on its way");
    advance(2000);
    EXPECT_EQ(ws->tabs_record().tabs.size(), edit_during_save ? 1u : 0u) << edit_during_save;
    if (edit_during_save)
      EXPECT_EQ(primary_notice(ws),
                Workspace::render_message(LocalizedMessage::make("workspace.saveChanged")));
    EXPECT_NE(test::read_file(dir_ / "a.md").find('x'), std::string::npos);
    if (edit_during_save) host->primary().projection().awaiting_host.reset();
    close_all();
  }
}

// ---- auto-save ----

TEST_F(SaveTest, AutoSaveWaitsItsClampedDelayAfterTheLastEdit) {
  struct Case {
    int64_t setting;
    int64_t waits;
  } cases[] = {{100, 300}, {90000, 60000}, {1000, 1000}};
  for (const auto& c : cases) {
    use_settings({{"autoSaveEnabled", true}, {"autoSaveDelayMs", c.setting}});
    auto* ws = window_with("a.md");
    type_committed(ws, "x");
    advance(c.waits - 100);
    EXPECT_EQ(test::read_file(dir_ / "a.md"), "# Title\n") << c.setting;
    advance(200);
    EXPECT_NE(test::read_file(dir_ / "a.md").find('x'), std::string::npos) << c.setting;
    close_all();
    dir_.write("a.md", "# Title\n");
  }
}

TEST_F(SaveTest, ContinuousTypingSavesOnceAfterThePause) {
  use_settings({{"autoSaveEnabled", true}, {"autoSaveDelayMs", 1000}});
  auto* ws = window_with("a.md");
  for (const char* key : {"a", "b", "c", "d", "e"}) {
    type_committed(ws, key);
    advance(500);
    EXPECT_EQ(test::read_file(dir_ / "a.md"), "# Title\n") << key;
  }
  advance(600);
  EXPECT_NE(test::read_file(dir_ / "a.md").find("abcde"), std::string::npos) << test::read_file(dir_ / "a.md");
}

TEST_F(SaveTest, AutoSaveSkipsUnchangedUntitledAndExternallyChangedDocuments) {
  use_settings({{"autoSaveEnabled", true}, {"autoSaveDelayMs", 300}});
  auto* ws = window_with("a.md");
  auto* host = host_of(ws);
  const auto written = fs::last_write_time(dir_ / "a.md");
  // A revision without changes: the timer runs but nothing is rewritten.
  ws->save_steps().schedule_auto_save(host);
  EXPECT_TRUE(ws->tabs_record().tabs[0].autosave_task.active());
  advance(1000);
  EXPECT_EQ(fs::last_write_time(dir_ / "a.md"), written);
  // A pending change on disk: no timer at all.
  workspace::ExternalChangeRecord record;
  record.path = *host->status().path;
  ws->external_change_state().external_changes[host->session().context.document_id] = record;
  ws->save_steps().schedule_auto_save(host);
  EXPECT_FALSE(ws->tabs_record().tabs[0].autosave_task.active());
  close_all();
  // Untitled: never.
  auto* untitled = open({});
  untitled->opens().new_file();
  settle();
  ASSERT_EQ(untitled->tabs_record().tabs.size(), 1u);
  untitled->save_steps().schedule_auto_save(host_of(untitled));
  EXPECT_FALSE(untitled->tabs_record().tabs[0].autosave_task.active());
}

}  // namespace

namespace {

TEST_F(SaveTest, WaitsOfAGoneTabOrWindowNeverContinue) {
  use_settings({{"autoSaveEnabled", true}, {"autoSaveDelayMs", 300}});
  // The auto-save of a tab closed before its delay.
  auto* ws = window_with("a.md");
  type_committed(ws, "x");
  ASSERT_TRUE(ws->tabs_record().tabs[0].autosave_task.active());
  ASSERT_TRUE(ws->close_tab_of_host(host_of(ws), true));
  advance(1000);
  EXPECT_EQ(test::read_file(dir_ / "a.md"), "# Title\n");
  close_all();
  // A save whose window closed while it ran: the outcome is dropped without touching the window.
  ws = window_with("b.md");
  type_committed(ws, "y");
  advance(200);
  ws->save_steps().save_host_document(host_of(ws), false, false);
  test::process_events();
  blocking().run_until_idle();
  close_all();
  settle();
  SUCCEED();
}

}  // namespace

namespace {

TEST_F(SaveTest, TheSaveActionsWriteTheActiveDocument) {
  struct Case {
    const char* action;
    bool home_shown;
    const char* written;  // nullptr: nothing written
  } cases[] = {
      {"workspace::Save", false, "a.md"},
      {"workspace::SaveAs", false, "chosen.md"},
      {"workspace::Save", true, nullptr},
  };
  for (const auto& c : cases) {
    auto* ws = window_with("a.md");
    type_committed(ws, "x");
    advance(2000);
    dialog_.next.path = dir_ / "chosen.md";
    ws->tabs_record().home_shown = c.home_shown;
    framework::dispatch_action(ws->tabs_record().tabs[0].view.get(), framework::Action{c.action, nullptr});
    advance(1000);
    const bool a_written = test::read_file(dir_ / "a.md") != "# Title\n";
    EXPECT_EQ(a_written, c.written && std::string(c.written) == "a.md") << c.action;
    EXPECT_EQ(fs::exists(dir_ / "chosen.md"), c.written && std::string(c.written) == "chosen.md") << c.action;
    close_all();
    fs::remove(dir_ / "chosen.md");
  }
}

}  // namespace

namespace {

// What a kill right after the save came back would leave: the disk as it is at that moment.
TEST_F(SaveTest, WhenTheSaveComesBackTheFileIsFinalAndNoSaveIntentIsLeft) {
  auto* ws = window_with("a.md");
  auto* host = host_of(ws);
  type_committed(ws, "x");
  advance(2000);
  const fs::path recovery = ws->identity().session->folder / host->session().context.document_id;
  ASSERT_TRUE(fs::exists(recovery));
  bool dirty_when_back = true;
  QObject::connect(host, &host::DocumentHost::host_event, host, [&] { dirty_when_back = host->status().dirty; });
  // The save records its intent before it replaces the file.
  bool intent_seen = false;
  markdown_session::set_save_stage_observer([&](markdown_session::SaveStage stage) {
    if (stage == markdown_session::SaveStage::AfterIntent) intent_seen = fs::exists(recovery / "pending-save.json");
  });
  ws->save_steps().save_host_document(host, false, false);
  // The pool runs until the file is written; the completion has not run yet.
  for (int i = 0; i < 100 && test::read_file(dir_ / "a.md").find('x') == std::string::npos; ++i) {
    test::process_events();
    blocking().run_until_idle();
    if (test::read_file(dir_ / "a.md").find('x') != std::string::npos) break;
    foreground().run_until_idle();
  }
  EXPECT_NE(test::read_file(dir_ / "a.md").find('x'), std::string::npos);
  EXPECT_FALSE(fs::exists(recovery / "pending-save.json"));
  markdown_session::set_save_stage_observer(nullptr);
  EXPECT_TRUE(intent_seen);
  settle();
  EXPECT_FALSE(dirty_when_back);
  EXPECT_FALSE(fs::exists(recovery / "pending-save.json"));
}

}  // namespace

namespace {

TEST_F(SaveTest, SaveDuringACompositionWritesOnceItHasEnded) {
  auto* ws = window_with("a.md");
  auto* host = host_of(ws);
  type_committed(ws, "x");
  advance(2000);
  ASSERT_TRUE(host->status().dirty);
  // The input method keeps its composition open in the focused view.
  auto* view = ws->tabs_record().tabs[0].view.get();
  ws->window_handle()->activateWindow();
  view->setFocus();
  test::process_events();
  view->projection().marked = true;
  framework::set_composing(view, true);
  ws->save_active_document(host, false);
  advance(2000);
  EXPECT_EQ(test::read_file(dir_ / "a.md"), "# Title\n");
  EXPECT_TRUE(host->status().dirty);
  // The composition ends: the waiting save goes on by itself.
  framework::set_composing(view, false);
  view->projection().marked = false;
  ws->resume_pending_transition();
  advance(2000);
  EXPECT_NE(test::read_file(dir_ / "a.md").find('x'), std::string::npos);
  EXPECT_FALSE(host->status().dirty);
}

}  // namespace

namespace {

constexpr const char* kCrashFolderVariable = "KOVA_SAVE_CRASH_DIR";
constexpr const char* kCrashTyped = "crash-safe";
constexpr const char* kCrashOriginal = "# Title\n";

// The child of the crash test below: it saves a typed edit through the window and kills itself
// with SIGKILL as soon as the save's completion has run, before anything else can.
TEST_F(SaveTest, CrashChildDiesRightAfterTheSaveCompletion) {
  const char* folder = std::getenv(kCrashFolderVariable);
  if (!folder) GTEST_SKIP() << "runs only as the crash test's child process";
  auto* ws = open({fs::path(folder) / "a.md"});
  ws->dialogs_record().save_dialog = &dialog_;
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  advance(6000);
  auto* host = host_of(ws);
  type_committed(ws, kCrashTyped);
  ASSERT_TRUE(host->status().dirty);
  const fs::path recovery = ws->identity().session->folder / host->session().context.document_id;
  std::printf("recovery=%s\ndata=%s\n", recovery.c_str(), std::getenv("KOVA_DATA_DIR"));
  std::fflush(stdout);
  fs::remove_all(dir_.path());  // a kill leaves no leftover of this process's own
  ws->save_steps().save_host_document(host, false, false);
  for (int i = 0; i < 1000; ++i) {
    test::process_events();
    blocking().run_until_idle();
    foreground().run_until_idle();
    if (!host->session().saving && !host->status().dirty) ::kill(::getpid(), SIGKILL);
  }
  FAIL() << "the save never came back";
}

std::string line_value(const std::string& out, const std::string& name) {
  const size_t at = out.find(name + "=");
  if (at == std::string::npos) return {};
  const size_t from = at + name.size() + 1;
  return out.substr(from, out.find('\n', from) - from);
}

TEST(SaveCrash, AKillRightAfterTheSaveCompletionLeavesTheSavedTextAndNoIntent) {
  test::TempDir dir("kova-save-crash");
  dir.write("a.md", kCrashOriginal);
  test::ProcessOptions options;
  options.env[kCrashFolderVariable] = dir.path().string();
  options.env["QT_QPA_PLATFORM"] = "offscreen";
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  auto child = test::run_process(self, {"--gtest_filter=SaveTest.CrashChildDiesRightAfterTheSaveCompletion"}, options);
  const fs::path recovery = line_value(child.out, "recovery");
  const fs::path data = line_value(child.out, "data");
  EXPECT_EQ(child.signal, SIGKILL) << child.out << child.err;
  // The saved text: the original with the typed word at the caret.
  std::string text = test::read_file(dir / "a.md");
  const size_t typed = text.find(kCrashTyped);
  ASSERT_NE(typed, std::string::npos) << text;
  EXPECT_EQ(text.erase(typed, std::strlen(kCrashTyped)), kCrashOriginal);
  ASSERT_FALSE(recovery.empty());
  EXPECT_TRUE(fs::exists(recovery));  // the kill left the recovery folder
  EXPECT_FALSE(fs::exists(recovery / "pending-save.json"));
  // The child's own data folder outlives its kill.
  if (!data.empty() && data.filename() == "com.kova.desktop") fs::remove_all(data.parent_path());
}

}  // namespace
