// The window's side of an explorer delete: the document check over its rounds (loads, restore
// entries, compositions, documents that never settle), the workspace re-check and the lock of an
// affected document; on windows whose documents open through the counting stand-in.
#include <gtest/gtest.h>

#include <QApplication>

#include "document_host/document_host.h"
#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "framework/dispatch.h"
#include "explorer_panel/explorer_steps.h"
#include "comparison/recovery_catalog.h"
#include "workspace/workspace.h"
#include "counting_fixture.h"
#include "../explorer_panel/delete_answer.h"

using namespace kova;
namespace fs = std::filesystem;
using explorer_panel::DeleteCheck;
using workspace::Workspace;

namespace {

using kova::test::answer_of;

class DeleteGuardTest : public test::CountingFixture {
 protected:
  void SetUp() override {
    CountingFixture::SetUp();
    framework::App::get().start();  // the key dispatcher tracks compositions
  }
  // Opens the named files of the fixture's folder as tabs in the given order, so host_at(ws, 0) is
  // the first name. Notices from opening are dropped so that they cannot be mistaken for the
  // delete's own.
  Workspace* guard_window(const std::vector<std::string>& names) {
    std::vector<fs::path> paths;
    for (const auto& n : names) paths.push_back(file(n));
    auto* ws = open(paths);
    settle();
    EXPECT_EQ(ws->tabs_record().tabs.size(), names.size());
    forget_notices(ws);
    return ws;
  }
  // The recovery catalogue, listed, with drafts for these keys (and their paths).
  void use_catalog(std::vector<std::pair<std::string, fs::path>> drafts, bool loading = false) {
    // Builds a whole new catalogue and installs it in place of the previous one, so no draft from
    // an earlier case remains. With loading set it stands for a listing that has not finished.
    workspace::RecoveryCatalog catalog;
    catalog.loading = loading;
    for (auto& [key, path] : drafts) {
      markdown_session::RecoveryEntry e;
      e.folder_name = key;
      e.document_path = path;
      catalog.entries.push_back(std::move(e));
    }
    framework::App::get().set_global<workspace::RecoveryCatalog>(std::move(catalog));
  }
  DeleteCheck check(Workspace* ws, const std::string& target) {
    // Runs one round of the check. Passing the same forced_ each time lets a later round know
    // which restores an earlier one already asked for.
    return ws->explorer_window().check_documents_before_delete(dir_ / target, forced_);
  }
  host::DocumentHost* host_at(Workspace* ws, size_t i) { return ws->tabs_record().tabs.at(i).host.get(); }
  // Must be kept between the rounds of one delete and emptied before the next.
  std::set<uint64_t> forced_;
};

TEST_F(DeleteGuardTest, AFolderWhoseDocumentStillLoadsWaitsForTheLoad) {
  auto* ws = guard_window({"b.md"});
  ws->opens().request_open_path(file("notes/a.md"), false, std::nullopt);
  // Runs the pool and the event loop just until the open is in flight. A full settle here would
  // finish the load, and the waiting state would be missed.
  for (int i = 0; i < 3 && ws->routing_record().in_flight_opens.empty(); ++i) {
    blocking().run_until_idle();
    pump();
  }
  ASSERT_EQ(ws->routing_record().in_flight_opens.size(), 1u);
  // A document that is still loading has no tab yet, so the check has to look at the opens in
  // flight as well. It waits instead of refusing, because the load will end by itself.
  EXPECT_EQ(answer_of(check(ws, "notes")), "not yet");
  EXPECT_EQ(answer_of(check(ws, "notes2")), "ready");  // a sibling sharing the letters
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 2u);
  EXPECT_EQ(answer_of(check(ws, "notes")), "ready");
}

// Entries waiting to be restored are documents the user has not seen in this session, and a draft
// may hold their only changes. Each row runs two rounds. A draft that is listed and has its group
// is restored first. A draft flag without a draft refuses, and a clean entry does not stand in the
// way.
TEST_F(DeleteGuardTest, RestoreEntriesUnderTheTarget) {
  struct Case {
    const char* name;
    bool catalogued;  // the draft is in the catalogue
    bool loading;     // the catalogue is still being listed
    bool dirty;       // the entry's draft flag
    bool grouped;     // a saved group holds the entry's tab
    const char* first;
    const char* second;  // the next round, the same forced set
  } cases[] = {
      {"no draft, flag set", false, false, true, true, "tree.deleteDraftUnavailable", "tree.deleteDraftUnavailable"},
      {"no draft, clean", false, false, false, true, "ready", "ready"},
      {"catalogue not ready", false, true, false, true, "app.raw", "app.raw"},
      {"a draft restores first, then refuses", true, false, true, true, "not yet", "tree.deleteDraftUnavailable"},
      {"a draft without its group", true, false, true, false, "tree.deleteChanged", "tree.deleteChanged"},
  };
  for (const auto& c : cases) {
    auto* ws = guard_window({"b.md"});

    // Cleared for each case but not between its two rounds: the second answer depends on what the
    // first round put in the set.
    forced_.clear();
    use_catalog(c.catalogued ? std::vector<std::pair<std::string, fs::path>>{{"draft-1", dir_ / "notes/a.md"}}
                             : std::vector<std::pair<std::string, fs::path>>{},
                c.loading);
    // The entry is planted under tab id 901, and the group below refers to the same id. Leaving
    // the group out gives the last row, a draft that has no place to be restored to.
    ws->layout_restore_state().restore_pending[901] = records::SavedDocument{.path = dir_ / "notes/a.md", .session = "draft-1", .dirty = c.dirty};
    if (c.grouped) ws->tabs_record().groups.push_back(comparison::ComparisonGroup::single(901));
    ws->layout_restore_state().restore_member = 999;  // another member still opens: the forced restore waits behind it
    EXPECT_EQ(answer_of(check(ws, "notes")), c.first) << c.name;
    // In the fourth row the first round requests the restore and answers "not yet". Member 999
    // keeps it from running, so this round finds the same entry still pending after it was forced
    // and refuses instead of waiting again.
    EXPECT_EQ(answer_of(check(ws, "notes")), c.second) << c.name;
    if (c.catalogued && c.grouped) {
      // Applies to the fourth row alone. It shows that the wait was backed by a real restore
      // request for tab 901.
      ASSERT_TRUE(ws->layout_restore_state().restore_target) << c.name;
      EXPECT_EQ(ws->layout_restore_state().restore_target->tab_id, 901u) << c.name;
    }
    // The entry, group, target and member were planted by hand, so they are taken out by hand
    // before the window closes and the next case opens its own.
    ws->layout_restore_state().restore_pending.clear();
    comparison::detach_tab(ws->tabs_record().groups, 901);
    ws->layout_restore_state().restore_target.reset();
    ws->layout_restore_state().parked_request = {};
    ws->layout_restore_state().restore_member.reset();
    close_all();
  }
}

// Plays the caller's loop by hand: check, pass the answer through the time limit, advance one
// round, repeat. The busy document inside the target keeps every round at "not yet" until the
// limit turns that into a refusal.
TEST_F(DeleteGuardTest, ADocumentThatNeverSettlesStopsTheDeleteAfterThirtySeconds) {
  auto* ws = guard_window({"notes/a.md", "notes2/b.md"});
  host_at(ws, 0)->session().busy = true;  // never settles
  host_at(ws, 1)->session().busy = true;  // outside the target: never asked
  const auto started = foreground().clock().now();
  DeleteCheck answer;
  size_t rounds = 0;
  for (;;) {
    ++rounds;
    // The check itself knows nothing of time. The limit is applied here, from the start of the
    // first round.
    answer = explorer_delete::settle_round_answer(check(ws, "notes"), started, foreground().clock().now());
    if (answer.kind != DeleteCheck::Kind::NotYet) break;
    foreground().advance(explorer_panel::kDeleteCheckRound);
    settle();
  }
  EXPECT_EQ(answer_of(answer), "tree.deleteInputPending");
  const auto elapsed = foreground().clock().now() - started;
  EXPECT_GE(elapsed, framework::Millis(30000));
  // The limit is noticed at the first round on or after 30 seconds, so the overshoot stays below
  // one round.
  EXPECT_LT(elapsed, framework::Millis(30000) + explorer_panel::kDeleteCheckRound);
  // Round n is asked at (n - 1) * 32 ms. The division gives 937, and 937 * 32 = 29984 is still too
  // early, so the refusal comes at 938 * 32 = 30016, which is round 939.
  EXPECT_EQ(rounds, 30000 / 32 + 2);
  // The flags were set by hand and no work will clear them, so they are reset before the windows
  // are closed.
  host_at(ws, 0)->session().busy = false;
  host_at(ws, 1)->session().busy = false;
  (void)ws->dialogs_record().pending_transition.take();
}

// The limit is inclusive: 29999 ms still waits and 30000 ms refuses. It applies to "not yet"
// alone. A ready answer or a refusal passes through unchanged however late it arrives, and the
// refusal keeps its own message.
TEST_F(DeleteGuardTest, SettledAnswersAreNotTurnedIntoRefusals) {
  const auto t0 = framework::Instant{};
  struct Case {
    DeleteCheck answer;
    int64_t ms;
    const char* expected;
  } cases[] = {
      {DeleteCheck::not_yet(), 29999, "not yet"},
      {DeleteCheck::not_yet(), 30000, "tree.deleteInputPending"},
      {DeleteCheck::ready(), 40000, "ready"},
      {DeleteCheck::refused(LocalizedMessage::make("tree.deleteChanged")), 40000, "tree.deleteChanged"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer_of(explorer_delete::settle_round_answer(c.answer, t0, t0 + framework::Millis(c.ms))), c.expected)
        << c.ms;
  }
}

TEST_F(DeleteGuardTest, TheWorkspaceRecheckComparesTheRootByComponents) {
  auto* ws = guard_window({"notes/a.md"});
  fs::create_directories(dir_ / "root/sub");
  ws->explorer().set_root(dir_ / "root");
  settle();
  // What the question was asked about: the window's generation, its root and the target. The rows
  // below change either this record or the window, and the recheck has to tell a real change from
  // another spelling.
  explorer_panel::DeleteContext ctx{ws->dialogs_record().generation, dir_ / "root", dir_ / "root/sub"};
  struct Case {
    const char* name;
    std::function<void()> change;
    bool changed;
  } cases[] = {
      {"as confirmed", [] {}, false},
      {"the root spelled otherwise", [&] { ctx.root = dir_.path() / "./root/"; }, false},
      {"the generation moved", [&] { ++ws->dialogs_record().generation; }, true},
      {"the window closes", [&] { ws->dialogs_record().window_closing = true; }, true},
      {"the root renamed meanwhile",
       [&] {
         // The folder moves on disk and the window is told, so its root follows to the new name
         // while the record still holds the old one.
         fs::rename(dir_ / "root", dir_ / "root-renamed");
         ws->upkeep().on_tree_rename_finished({{dir_ / "root", dir_ / "root-renamed"}}, {});
       },
       true},
  };
  for (const auto& c : cases) {
    c.change();
    auto refusal = explorer_delete::recheck_workspace(ws->explorer_window(), ctx);
    EXPECT_EQ(refusal.has_value(), c.changed) << c.name;
    if (refusal) EXPECT_EQ(refusal->key(), "tree.deleteChanged") << c.name;
    // The document check refuses for the same reasons, so a round that runs after the window has
    // changed does not go on to look at its documents.
    if (c.changed) EXPECT_EQ(answer_of(explorer_delete::check_window_documents(ws->explorer_window(), ctx)), "tree.deleteChanged") << c.name;
    // Puts back what the second and third changes touched, so that each row fails for its own
    // reason.
    ws->dialogs_record().generation = ctx.generation;
    ws->dialogs_record().window_closing = false;
  }
}

// "notes2" begins with the letters of "notes" but is a different path component. A plain text
// prefix test would hold the delete back for the busy sibling and would later close its tab as
// well.
TEST_F(DeleteGuardTest, ASiblingSharingTheLettersIsUntouched) {
  auto* ws = guard_window({"notes2/a.md", "notes/b.md"});
  host_at(ws, 0)->session().busy = true;
  EXPECT_EQ(answer_of(check(ws, "notes")), "ready");
  host_at(ws, 0)->session().busy = false;
  // Nothing is deleted on disk here. The report of the removed folder is enough to close the tab
  // inside it.
  ws->upkeep().forget_removed_paths(explorer_panel::RemovedPaths{dir_ / "notes", {}, true});
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  EXPECT_EQ(fs::path(*host_at(ws, 0)->status().path), dir_ / "notes2/a.md");
}

// A busy host gets more rounds, but a view whose input still waits for its host is refused in the
// first one. Once the mark is gone the next check passes, so the refusal leaves nothing behind.
TEST_F(DeleteGuardTest, AViewAwaitingItsHostRefusesAtOnce) {
  auto* ws = guard_window({"notes/a.md"});
  auto* view = ws->tabs_record().tabs[0].view.get();
  view->projection().awaiting_host = std::string("x");
  EXPECT_EQ(answer_of(check(ws, "notes")), "tree.deleteInputPending");
  view->projection().awaiting_host.reset();
  EXPECT_EQ(answer_of(check(ws, "notes")), "ready");
}

// Each row starts from a record that matches the open document and then changes the record or the
// document, as could happen between the question and the removal. The lock is granted only if
// host, revision and path still agree and no input is pending. A "." in the path makes no
// difference.
TEST_F(DeleteGuardTest, LockingAnAffectedDocument) {
  struct Case {
    const char* name;
    std::function<void(Workspace*, explorer_panel::AffectedDocument&)> change;
    const char* expected;  // "locked" or the refusal key
  } cases[] = {
      {"as confirmed", [](Workspace*, explorer_panel::AffectedDocument&) {}, "locked"},
      {"the host is gone", [](Workspace*, explorer_panel::AffectedDocument& d) { d.host = nullptr; }, "tree.deleteChanged"},
      {"no revision recorded", [](Workspace*, explorer_panel::AffectedDocument& d) { d.revision.reset(); }, "tree.deleteChanged"},
      {"another revision", [](Workspace*, explorer_panel::AffectedDocument& d) { *d.revision += 1; }, "tree.deleteChanged"},
      {"another path", [](Workspace*, explorer_panel::AffectedDocument& d) { d.path = *d.path / "x"; }, "tree.deleteChanged"},
      {"the same path spelled otherwise",
       [](Workspace*, explorer_panel::AffectedDocument& d) { d.path = d.path->parent_path() / "." / d.path->filename(); }, "locked"},
      {"busy", [](Workspace* ws, explorer_panel::AffectedDocument&) { ws->tabs_record().tabs[0].host->session().busy = true; },
       "tree.deleteChanged"},
      {"unsaved input the choice does not cover",
       [](Workspace* ws, explorer_panel::AffectedDocument&) { ws->tabs_record().tabs[0].view->projection().awaiting_host = "x"; },
       "tree.deleteChanged"},
  };
  for (const auto& c : cases) {
    auto* ws = guard_window({"notes/a.md"});
    auto* host = host_at(ws, 0);
    // The record as taken at the question. The final false says that the user's choice does not
    // cover unsaved changes.
    explorer_panel::AffectedDocument doc{host, host->revision(), fs::path(*host->status().path), false};
    c.change(ws, doc);
    auto locked = explorer_delete::lock_document_for_delete(ws->explorer_window(), doc);
    EXPECT_EQ(locked ? std::string("locked") : std::string(locked.error().key()), c.expected) << c.name;
    if (locked) {
      EXPECT_TRUE(host->session().locked) << c.name;
      EXPECT_TRUE(ws->tabs_record().tabs[0].view->projection().read_only || host->session().locked) << c.name;
    }
    // The busy and pending-input rows leave their marks on the live document, so they are cleared
    // before the window closes.
    host->session().busy = false;
    ws->tabs_record().tabs[0].view->projection().awaiting_host.reset();
    close_all();
  }
}

TEST_F(DeleteGuardTest, ADirtyDocumentLocksOnlyWhenTheChoiceCoversItsChanges) {
  // Scripted before the window opens, because the document has to be dirty from its first load.
  sessions_->script(file("notes/a.md"), {.dirty = true});
  auto* ws = guard_window({"notes/a.md"});
  auto* host = host_at(ws, 0);
  ASSERT_TRUE(host->has_unsaved_input());
  explorer_panel::AffectedDocument doc{host, host->revision(), fs::path(*host->status().path), false};
  auto refused = explorer_delete::lock_document_for_delete(ws->explorer_window(), doc);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().key(), "tree.deleteChanged");
  // A refused lock must not leave the document half locked, since the delete stops and the user
  // goes on editing.
  EXPECT_FALSE(host->session().locked);
  // The record is otherwise the same, with the same revision and path. The different result can
  // therefore come from the choice alone.
  doc.choice_covers_changes = true;
  auto locked = explorer_delete::lock_document_for_delete(ws->explorer_window(), doc);
  ASSERT_TRUE(locked);
  EXPECT_TRUE(host->session().locked);
  // Locked: nothing may edit it any more.
  EXPECT_FALSE(host->edit_blocker(false));
}

// On the real session service, where a completed composition commits.
class DeleteCompositionTest : public test::WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    framework::App::get().start();
  }
  test::TempDir dir_{"kova-delete-compose"};
};

TEST_F(DeleteCompositionTest, AnOpenCompositionIsCompletedAndTheNextRoundPasses) {
  auto* ws = open({dir_.write("notes/a.md", "# A\n")});
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  auto* view = ws->tabs_record().tabs[0].view.get();
  // Input method events go to the focused view, so the window is activated and the view focused
  // before the composition starts.
  ws->window_handle()->activateWindow();
  view->setFocus();
  pump();
  test::compose(view, "ni");
  view->projection().marked = true;
  std::set<uint64_t> forced;
  // This first round does more than look: it asks for the open composition to be completed and
  // leaves a pending transition. The answer is "not yet", because the committed text still has to
  // reach the document.
  const auto first = ws->explorer_window().check_documents_before_delete(dir_ / "notes", forced);
  EXPECT_EQ(answer_of(first), "not yet");
  EXPECT_TRUE(ws->dialogs_record().pending_transition.pending());
  // The next rounds, 32 ms apart, until the committed text settles.
  for (int round = 0; round < 10 && answer_of(ws->explorer_window().check_documents_before_delete(dir_ / "notes", forced)) != "ready";
       ++round) {
    // The loop condition is itself the next check, so the clock and the queues move between two
    // checks. Ten rounds allow 320 ms for the commit.
    foreground().advance(explorer_panel::kDeleteCheckRound);
    settle();
  }
  // A transition left pending would mean that the delete went ahead of the text it had asked for.
  EXPECT_FALSE(ws->dialogs_record().pending_transition.pending());
  EXPECT_EQ(answer_of(ws->explorer_window().check_documents_before_delete(dir_ / "notes", forced)), "ready");
  EXPECT_TRUE(ws->tabs_record().tabs[0].host->status().dirty);  // the composed text was committed
}

}  // namespace
