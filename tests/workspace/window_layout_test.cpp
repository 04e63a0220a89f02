// Window layouts: the deferred and immediate saves of a window, and bringing a closed window's
// layout back.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "framework/app.h"
#include "session_stand_in.h"
#include "temp_dir.h"
#include "app/startup_hooks.h"
#include "comparison/layout_store.h"
#include "comparison/recovery_catalog.h"
#include "document_host/document_host.h"
#include "viewport/scroll_state.h"
#include "workspace/workspace.h"
#include "counting_fixture.h"

using namespace kova;
namespace fs = std::filesystem;
using SavedMode = records::EditorMode;
using records::SavedDocument;
using records::SavedLayout;

namespace {

// Renders a message the same way the window does, so the tests can compare notices without
// spelling out their wording.
std::string layout_text(const LocalizedMessage& m) { return workspace::Workspace::render_message(m); }

class WindowLayoutTest : public test::CountingFixture {
 protected:
  // Dereferences the global directly, so a window must have been opened first, since the first
  // window makes the store. It must not be called once a test has removed the store.
  workspace::LayoutStore& store() { return *framework::App::get().try_global<workspace::LayoutStore>(); }
  // Returns a pointer into the store's own book, or nullptr when no window layout has that id.
  // Look the layout up again after a step that saves or removes layouts rather than keeping the
  // pointer.
  const SavedLayout* stored(uint64_t id) {
    for (const auto& l : store().book.windows) {
      if (l.id == id) return &l;
    }
    return nullptr;
  }
  // Asks the window to close and runs the close to its end.
  void close_window(workspace::Workspace* ws) {
    ws->dialogs_record().close_window_requested = true;
    ws->window_close().request_close_window();
    settle();
  }
};

// Pins the delay to the first change of a burst. A delay restarted by each call would run from the
// last one at 135 ms and save at 295 ms, which the check at 160 ms would catch.
TEST_F(WindowLayoutTest, ChangesWithin160MsSaveOnce160MsAfterTheFirst) {
  auto* ws = open({file("a.md")});
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  // 200 ms is past the 160 ms delay, so the save caused by opening the file is finished before the
  // counting starts.
  foreground().advance(framework::Millis(200));
  settle();
  ASSERT_NE(stored(ws->layout_restore_state().layout_id), nullptr);  // the open's own save
  // With the in-memory book emptied, stored() gives nullptr until a new save puts this window
  // back, which makes the moment of the save visible.
  store().book.windows.clear();
  const uint64_t writes = comparison::layout_writes_done(store());
  // The calls fall at 0, 15, 30 and so on up to 135 ms, and the last advance leaves the clock at
  // 150 ms, 10 ms short of the save.
  for (int i = 0; i < 10; ++i) {
    ws->schedule_layout_save();
    foreground().advance(framework::Millis(15));  // 150 ms in all
  }
  settle();
  EXPECT_EQ(stored(ws->layout_restore_state().layout_id), nullptr);
  foreground().advance(framework::Millis(10));
  settle();
  ASSERT_NE(stored(ws->layout_restore_state().layout_id), nullptr);
  // Long enough for a second save to show up in the write count, had one of the nine later calls
  // armed its own.
  foreground().advance(framework::Millis(500));
  settle();
  EXPECT_EQ(comparison::layout_writes_done(store()), writes + 1);  // written once
  // The file must parse back to a book equal to the one in memory, so the single write also
  // carried the whole state.
  auto on_disk = records::from_json<records::LayoutBook>(test::read_file(store().path));
  ASSERT_TRUE(on_disk.ok());
  EXPECT_EQ(*on_disk, store().book);
}

TEST_F(WindowLayoutTest, AWriteThatFailsOnThePoolIsShownInTheWindowThatSaved) {
  auto* ws = open({file("a.md")});
  settle();
  // The layouts file's folder turned into a file.
  const fs::path blocked = dir_.write("blocked", "x");
  // The parent of this path is now a regular file, so no file can be created under it and the
  // write has to fail.
  store().path = blocked / "kova-tab-layouts-v1.json";
  // Clears both the notice and the window's memory of what it has shown, so a notice seen below
  // can come only from this save.
  ws->notices_record().notice_secondary.reset();
  ws->forget_shown_notice();
  ws->save_layout_now();
  EXPECT_FALSE(secondary_notice(ws));  // the save itself returns at once
  settle();
  ASSERT_TRUE(secondary_notice(ws));
  EXPECT_FALSE(secondary_notice(ws)->empty());
}

TEST_F(WindowLayoutTest, NothingIsScheduledWhileAnApplicationDialogIsOpen) {
  auto* ws = open({});
  settle();
  ws->dialogs_record().application_dialog = true;
  // With the flag set, the call returns without arming the save task; the next check looks at the
  // task itself, so no clock is involved.
  ws->schedule_layout_save();
  EXPECT_FALSE(ws->layout_restore_state().layout_save_task.active());
  // Dismissing the dialog schedules the save itself.
  ws->dismiss_application_dialog();
  EXPECT_TRUE(ws->layout_restore_state().layout_save_task.active());
}

TEST_F(WindowLayoutTest, ACapturedLayoutHoldsTheTabsGroupsActiveTabAndFolder) {
  const fs::path a = file("a.md");
  const fs::path b = file("b.md");
  auto* ws = open({a, b});
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 2u);
  const SavedLayout l = ws->capture_saved_layout();
  EXPECT_EQ(l.id, ws->layout_restore_state().layout_id);
  ASSERT_EQ(l.documents.size(), 2u);
  const auto& tabs = ws->tabs_record().tabs;
  EXPECT_EQ(l.documents.at(tabs[0].tab_id).path, a);
  EXPECT_EQ(l.documents.at(tabs[1].tab_id).path, b);
  EXPECT_EQ(l.documents.at(tabs[0].tab_id).session, tabs[0].host->session().context.document_id);
  // A group with one tab is saved as the bare tab id, in strip order; two tabs side by side are
  // saved as a records::Pair instead.
  EXPECT_EQ(l.items, (std::vector<records::SavedLayoutItem>{tabs[0].tab_id, tabs[1].tab_id}));
  // The file opened last is the active one, hence the second tab.
  EXPECT_EQ(l.active, tabs[1].tab_id);
  EXPECT_EQ(l.folder, dir_.path());
}

// Follows one layout through its whole life: saved by the close, offered to an empty window,
// restored with one document open, then filled in group by group as the tabs are reached.
TEST_F(WindowLayoutTest, AClosedWindowsLayoutComesBackWithOnlyItsActiveGroupOpened) {
  const fs::path a = file("a.md");
  const fs::path b = file("b.md");
  const fs::path c = file("c.md");
  auto* first = open({a, b, c});
  settle();
  // Makes the middle tab active, so that after the restore there is a group still to be opened on
  // each side of it. The generation is raised before the call, so the activation carries the
  // newest number.
  first->activate_tab(1, ++first->tabs_record().activation_generation, workspace::ActivateOptions{});
  settle();
  // In the strip's text a star marks the active group, and "(pending)" a group whose document has
  // not been opened yet.
  ASSERT_EQ(test::strip_of(first), (std::vector<std::string>{"a.md", "b.md*", "c.md"}));
  const uint64_t id = first->layout_restore_state().layout_id;
  close_window(first);
  ASSERT_NE(stored(id), nullptr);
  EXPECT_EQ(stored(id)->documents.size(), 3u);
  close_all();

  auto* next = open({});
  settle();
  EXPECT_TRUE(next->closed_layout_available());
  next->restore_saved_layout();
  settle();
  EXPECT_FALSE(next->tabs_record().home_shown);
  // Every group is there at once; only the active one's document was opened.
  EXPECT_EQ(test::strip_of(next), (std::vector<std::string>{"a.md (pending)", "b.md*", "c.md (pending)"}));
  EXPECT_EQ(sessions_->open_documents().size(), 1u);
  // The two left are a.md and c.md; each leaves this collection when its document is opened.
  EXPECT_EQ(next->layout_restore_state().restore_pending.size(), 2u);
  // The window takes over the id of the layout it restored instead of keeping the one it started
  // with.
  EXPECT_EQ(next->layout_restore_state().layout_id, id);
  EXPECT_EQ(next->folder_record().explorer_root, dir_.path());
  ASSERT_TRUE(next->folder_record().explorer.tree);  // the folder is the explorer's again, not only a name
  // The layout is shown again: no other empty window offers it.
  EXPECT_FALSE(next->closed_layout_available());
  // Fresh tab ids.
  for (const auto& group : next->tabs_record().groups) EXPECT_EQ(stored(id)->documents.count(group.current_tab()), 0u);
  // A capture keeps the groups not opened yet.
  EXPECT_EQ(next->capture_saved_layout().documents.size(), 3u);
  // Clicking another group opens its document then.
  next->tab_strip_steps().on_tab_click(0, 1);
  settle();
  EXPECT_EQ(test::strip_of(next), (std::vector<std::string>{"a.md*", "b.md", "c.md (pending)"}));
  EXPECT_EQ(sessions_->open_documents().size(), 2u);
  // The next and previous tab commands open the groups they reach, too.
  next->activate_adjacent_tab(false);
  settle();
  // Going backwards from the first group wraps round to the last, so the step from a.md lands on
  // c.md and opens it.
  EXPECT_EQ(test::strip_of(next), (std::vector<std::string>{"a.md", "b.md", "c.md*"}));
  EXPECT_TRUE(next->layout_restore_state().restore_pending.empty());
}

// The layout keeps its id across restores, while its tabs get new ids each time, including the
// second time round.
TEST_F(WindowLayoutTest, ASecondRestoreOfOneLayoutTakesOtherIds) {
  auto* first = open({file("a.md"), file("b.md")});
  settle();
  const uint64_t id = first->layout_restore_state().layout_id;
  close_window(first);
  close_all();
  // Reading the groups rather than the tabs also covers groups still to be opened, which have an
  // id but no tab. One id per group is enough here because no group is a pair.
  auto ids_of = [](workspace::Workspace* ws) {
    std::set<uint64_t> ids;
    for (const auto& g : ws->tabs_record().groups) ids.insert(g.current_tab());
    return ids;
  };
  auto* one = open({});
  settle();
  one->restore_saved_layout();
  settle();
  const auto first_ids = ids_of(one);
  ASSERT_EQ(first_ids.size(), 2u);
  // This close saves the layout again from the restored window, so the second restore starts from
  // what the first one left behind.
  close_window(one);
  close_all();
  auto* two = open({});
  settle();
  two->restore_saved_layout();
  settle();
  EXPECT_EQ(two->layout_restore_state().layout_id, id);
  const auto second_ids = ids_of(two);
  ASSERT_EQ(second_ids.size(), 2u);
  for (uint64_t tab : second_ids) EXPECT_EQ(first_ids.count(tab), 0u);
}

TEST_F(WindowLayoutTest, RestoredTabsTakeTheirSavedEditorMode) {
  auto* first = open({file("a.md"), file("b.md")});
  settle();
  const uint64_t id = first->layout_restore_state().layout_id;
  close_window(first);
  close_all();
  // As a later generation of the window would have saved it: b in source mode.
  SavedLayout changed = *stored(id);
  // Picks b.md as the second entry in the order of the saved tab ids: it was opened after a.md and
  // so has the higher id.
  std::next(changed.documents.begin())->second.mode = SavedMode::Source;
  // The save returns an error message on failure and nothing on success, so ASSERT_FALSE here
  // means that it worked.
  ASSERT_FALSE(comparison::save_windows(store(), {changed}));
  auto* next = open({});
  settle();
  next->restore_saved_layout();
  settle();
  // b.md was active and is already open; this opens a.md as well, so that both modes can be
  // checked on real tabs.
  next->tab_strip_steps().on_tab_click(0, 1);
  settle();
  ASSERT_EQ(next->tabs_record().tabs.size(), 2u);
  for (const auto& tab : next->tabs_record().tabs) {
    const bool is_b = tab.host->display_title() == "b.md";
    // Source mode is 1 in the tab; a.md kept the mode it was saved with, which is 0.
    EXPECT_EQ(tab.editor_mode, is_b ? 1 : 0) << tab.host->display_title();
  }
}

TEST_F(WindowLayoutTest, AMemberThatCannotComeBackIsLeftOutWithItsMessage) {
  const fs::path a = file("a.md");
  const fs::path b = file("b.md");
  auto* first = open({a, b});
  settle();
  close_window(first);
  close_all();
  // The file goes after the layout was saved, so the layout still names b.md, and names it as the
  // active tab.
  fs::remove(b);
  auto* next = open({});
  settle();
  next->restore_saved_layout();
  settle();
  // b was the active group: it goes, and the first group is shown instead.
  EXPECT_EQ(test::strip_of(next), (std::vector<std::string>{"a.md*"}));
  // The message carries the file name alone, not its path.
  EXPECT_EQ(secondary_notice(next), layout_text(LocalizedMessage::make("layout.restoreFailed").with_arg("name", "b.md")));
}

// A saved layout put straight into the store: a pair (a dirty, b) and c, c active.
SavedLayout pair_layout(const fs::path& a, const fs::path& b, const fs::path& c) {
  SavedLayout l;
  l.id = 4242;
  l.documents[1] = SavedDocument{.path = a, .session = "s-a", .dirty = true};
  l.documents[2] = SavedDocument{.path = b, .session = "s-b"};
  l.documents[3] = SavedDocument{.path = c, .session = "s-c"};
  // The pair's values are left tab, right tab, focused tab and ratio: tabs 1 and 2 with 1 focused,
  // split at 0.3. The lone tab is written as uint64_t{3} so that it has the exact type of the
  // single-tab alternative.
  l.items = {records::Pair{1, 2, 1, 0.3f}, uint64_t{3}};
  l.active = 3;
  return l;
}

// A member marked dirty whose draft is not found must not quietly come back from disk without its
// unsaved text. It stays pending with a message while the file exists, and is dropped once the
// file is gone too.
TEST_F(WindowLayoutTest, ADirtyMemberWithoutADraftStaysWhileItsFileExistsThenLeavesItsPair) {
  const fs::path a = file("a.md");
  auto* ws = open({});
  settle();
  ASSERT_FALSE(comparison::save_windows(store(), {pair_layout(a, file("b.md"), file("c.md"))}));
  ws->restore_saved_layout();
  settle();
  // A pair takes one place in the strip, under the name of its focused member, so b.md does not
  // appear here.
  EXPECT_EQ(test::strip_of(ws), (std::vector<std::string>{"a.md (pending)", "c.md*"}));
  ASSERT_EQ(ws->tabs_record().groups.size(), 2u);
  EXPECT_EQ(ws->tabs_record().groups[0].kind, comparison::ComparisonGroup::Kind::Pair);
  EXPECT_FLOAT_EQ(ws->tabs_record().groups[0].ratio, 0.3f);
  const std::string failed = layout_text(LocalizedMessage::make("layout.restoreFailed").with_arg("name", "a.md"));
  // The second round shows that a failed attempt changes nothing: the group is still pending, can
  // be clicked again and gives the same message.
  for (int round = 0; round < 2; ++round) {
    ws->notices_record().notice_secondary.reset();
    ws->forget_shown_notice();
    ws->tab_strip_steps().on_tab_click(0, 1);
    settle();
    EXPECT_EQ(secondary_notice(ws), failed) << round;
    EXPECT_EQ(test::strip_of(ws), (std::vector<std::string>{"a.md (pending)", "c.md*"})) << round;
    // A failed attempt must also clear the target it was heading for, or the window would still
    // count as being on its way to that group.
    EXPECT_FALSE(ws->layout_restore_state().restore_target) << round;
  }
  // Gone from disk, it has nothing to come back from: b stays, alone, and is shown.
  fs::remove(a);
  ws->tab_strip_steps().on_tab_click(0, 1);
  settle();
  EXPECT_EQ(test::strip_of(ws), (std::vector<std::string>{"b.md*", "c.md"}));
  // With one member gone the pair turns into an ordinary single group rather than keeping an empty
  // side.
  EXPECT_EQ(ws->tabs_record().groups[0].kind, comparison::ComparisonGroup::Kind::Single);
  EXPECT_TRUE(ws->layout_restore_state().restore_pending.empty());
}

TEST_F(WindowLayoutTest, APairAtItsRatioComesBackWithTheActiveTab) {
  auto* ws = open({});
  settle();
  SavedLayout l = pair_layout(file("a.md"), file("b.md"), file("c.md"));
  // Without the dirty mark a.md can be read from disk, so the pair opens whole.
  l.documents[1].dirty = false;
  // The third value is now 2, so the right-hand member is the focused one and l.active has to name
  // the same tab.
  l.items = {records::Pair{1, 2, 2, 0.3f}, uint64_t{3}};
  l.active = 2;
  ASSERT_FALSE(comparison::save_windows(store(), {l}));
  ws->restore_saved_layout();
  settle();
  ASSERT_EQ(ws->tabs_record().groups.size(), 2u);
  const auto& pair = ws->tabs_record().groups[0];
  EXPECT_EQ(pair.kind, comparison::ComparisonGroup::Kind::Pair);
  EXPECT_FLOAT_EQ(pair.ratio, 0.3f);
  // Both members of the shown pair opened; the pair shows its saved active member focused.
  EXPECT_EQ(ws->tabs_record().tabs.size(), 2u);
  EXPECT_EQ(pair.focused, pair.right);
  ASSERT_LT(ws->tabs_record().active_tab, ws->tabs_record().tabs.size());
  EXPECT_EQ(ws->tabs_record().tabs[ws->tabs_record().active_tab].tab_id, pair.right);
  // The pair now goes by b.md, its focused member, although a.md is open beside it.
  EXPECT_EQ(test::strip_of(ws), (std::vector<std::string>{"b.md*", "c.md (pending)"}));
}

TEST_F(WindowLayoutTest, FreshIdsAreDrawnInTheOrderOfTheSavedIds) {
  auto* ws = open({});
  settle();
  SavedLayout l;
  l.id = 4343;
  // The ids are entered out of order, and the pair below puts 7 before 3, so neither the order of
  // entry nor that of the strip matches the order of the ids.
  l.documents[7] = SavedDocument{.path = file("c.md"), .session = "s-c"};
  l.documents[3] = SavedDocument{.path = file("a.md"), .session = "s-a"};
  l.documents[5] = SavedDocument{.path = file("b.md"), .session = "s-b"};
  l.items = {records::Pair{7, 3, 7, 0.5f}, uint64_t{5}};
  l.active = 5;
  ASSERT_FALSE(comparison::save_windows(store(), {l}));
  ws->restore_saved_layout();
  settle();
  const auto& groups = ws->tabs_record().groups;
  ASSERT_EQ(groups.size(), 2u);
  // The pair was saved as 7 and 3, so its left side is c.md and its right side a.md; a single
  // group keeps its tab in left. If a.md draws n, b.md must have n + 1 and c.md n + 2.
  const uint64_t c = groups[0].left, a = groups[0].right, b = groups[1].left;
  // Saved ids 3, 5, 7 take three consecutive draws in that order, whatever the strip's order.
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(c, a + 2);
}

// Opening a path that a pending group already holds must restore that group instead of adding a
// second tab for the same file.
TEST_F(WindowLayoutTest, OpeningAPendingMembersFileRestoresItsGroupInPlace) {
  const fs::path a = file("a.md");
  auto* first = open({a, file("b.md")});
  settle();
  close_window(first);
  close_all();
  auto* ws = open({});
  settle();
  ws->restore_saved_layout();
  settle();
  ASSERT_EQ(test::strip_of(ws), (std::vector<std::string>{"a.md (pending)", "b.md*"}));
  // A pending group already has its tab id, and the opened tab must take this very id, as the last
  // check compares.
  const uint64_t pending = ws->tabs_record().groups[0].current_tab();
  ws->open_paths({a});
  settle();
  EXPECT_EQ(test::strip_of(ws), (std::vector<std::string>{"a.md*", "b.md"}));
  ASSERT_EQ(ws->tabs_record().tabs.size(), 2u);
  EXPECT_EQ(ws->tabs_record().tabs[ws->tabs_record().active_tab].tab_id, pending);
}

TEST_F(WindowLayoutTest, ClosingAPendingGroupOpensItFirstThenClosesIt) {
  auto* first = open({file("a.md"), file("b.md")});
  settle();
  close_window(first);
  close_all();
  auto* ws = open({});
  settle();
  ws->restore_saved_layout();
  settle();
  ASSERT_EQ(test::strip_of(ws), (std::vector<std::string>{"a.md (pending)", "b.md*"}));
  // The group has no tab yet, so the close has to open its document before it can go through the
  // usual closing steps. Afterwards b.md is active again.
  ws->close_group_member(ws->tabs_record().groups[0]);
  settle();
  EXPECT_EQ(test::strip_of(ws), (std::vector<std::string>{"b.md*"}));
  EXPECT_TRUE(ws->layout_restore_state().restore_pending.empty());
}

TEST_F(WindowLayoutTest, TheTabAfterACloseOpensAGroupStillToBeRestored) {
  auto* first = open({file("a.md"), file("b.md"), file("c.md")});
  settle();
  activate(first, 1);
  close_window(first);
  close_all();
  auto* ws = open({});
  settle();
  ws->restore_saved_layout();
  settle();
  ASSERT_EQ(test::strip_of(ws), (std::vector<std::string>{"a.md (pending)", "b.md*", "c.md (pending)"}));
  // Closes b.md, which stands between two pending groups. The right-hand neighbour is chosen, and
  // since it has no document yet, choosing it must also open it.
  ws->close_tab(ws->tabs_record().active_tab);
  settle();
  EXPECT_EQ(test::strip_of(ws), (std::vector<std::string>{"a.md (pending)", "c.md*"}));
}

TEST_F(WindowLayoutTest, TheRestoreWaitsWhileEarlierLayoutsAreImported) {
  auto* first = open({file("a.md")});
  settle();
  close_window(first);
  close_all();
  auto* ws = open({});
  settle();
  // Set by hand to stand for an import still under way; no importer runs in this test, so the flag
  // is also cleared by hand at the end.
  store().legacy_pending = true;
  ws->restore_saved_layout();
  EXPECT_EQ(primary_notice(ws), layout_text(LocalizedMessage::make("layout.loading")));
  // The refusal leaves the window as it was, with no half-built groups and the home view still
  // showing.
  EXPECT_TRUE(ws->tabs_record().groups.empty());
  EXPECT_TRUE(ws->tabs_record().home_shown);
  store().legacy_pending = false;
}

// Runs a real import held open by a gate: the restore is refused while it lasts, its warning
// reaches the window when it ends, and the restore works when asked for again.
TEST_F(WindowLayoutTest, TheImportOfEarlierLayoutsHoldsTheRestoreThenTellsTheWindow) {
  auto& app = framework::App::get();
  const fs::path a = file("a.md");
  // The importer waits on this promise, so the test decides when the import ends. The shared
  // future can be copied along with the lambda that captures it.
  std::promise<void> go;
  std::shared_future<void> gate = go.get_future().share();
  // Must be in place before the first window opens, because that is when the import starts.
  app.set_global<comparison::LegacyLayoutImporter>(comparison::LegacyLayoutImporter{
      [gate, a](const fs::path&) -> comparison::LegacyImportResult {
        gate.wait();
        comparison::LegacyLayouts out;
        SavedLayout l;
        l.id = 77;
        l.documents[1] = SavedDocument{.path = a, .session = "earlier-a"};
        l.items = {uint64_t{1}};
        out.layouts.push_back(l);
        // A warning next to usable layouts means a partial import: the layouts are kept, and the
        // warning text goes into the message checked below.
        out.warning = "part of it";
        return out;
      }});
  auto* ws = open({});  // the first window makes the store, and the import starts
  settle();
  ASSERT_TRUE(store().legacy_pending);
  ws->restore_saved_layout();
  EXPECT_EQ(primary_notice(ws), layout_text(LocalizedMessage::make("layout.loading")));
  EXPECT_TRUE(ws->tabs_record().groups.empty());
  go.set_value();
  // The import finishes on another thread in real time, which advancing the test clock cannot
  // hurry. The loop settles and sleeps 5 ms up to 500 times, about 2.5 seconds of sleep at most,
  // and the next check reports a timeout.
  for (int i = 0; i < 500 && store().legacy_pending; ++i) {
    settle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(store().legacy_pending);
  EXPECT_TRUE(store().book.legacy_imported);
  EXPECT_EQ(secondary_notice(ws),
            layout_text(LocalizedMessage::make("layout.legacyPartial").with_arg("error", "part of it")));
  // The refused request was not remembered, so the restore has to be asked for a second time.
  ws->restore_saved_layout();
  settle();
  EXPECT_EQ(test::strip_of(ws), (std::vector<std::string>{"a.md*"}));
  app.remove_global<comparison::LegacyLayoutImporter>();
}

TEST_F(WindowLayoutTest, TheReadingPositionPrefersWhereThePaneIsHeading) {
  auto* ws = open({file("a.md")});
  settle();
  auto& tab = ws->tabs_record().tabs.at(0);
  auto& pane = tab.host->active_pane();
  // Puts the pane in the middle of an animated scroll towards byte 5 at fraction 0.7; the capture
  // must record that goal, not the place passed on the way.
  pane.scroll_state = viewport::ScrollState::animate(tab.host->revision(), 5, 0.7f, viewport::ScrollTarget::Offset, true);
  SavedDocument heading = ws->capture_saved_layout().documents.at(tab.tab_id);
  EXPECT_EQ(heading.byte, 5u);
  EXPECT_FLOAT_EQ(heading.fraction, 0.7f);
  // With no scroll under way, the capture falls back to the position on show. Its exact value
  // depends on the rendered text, so just the range of the fraction is checked.
  pane.scroll_state = viewport::ScrollState::idle();
  SavedDocument shown = ws->capture_saved_layout().documents.at(tab.tab_id);
  EXPECT_GE(shown.fraction, 0.0f);
  EXPECT_LE(shown.fraction, 1.0f);
}

TEST_F(WindowLayoutTest, AnUntitledDocumentDiscardedDuringAWindowCloseLeavesTheLayout) {
  auto* ws = open({file("a.md")});
  settle();
  ws->opens().new_file();
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 2u);
  const uint64_t untitled = ws->tabs_record().tabs[1].tab_id;
  const uint64_t kept = ws->tabs_record().tabs[0].tab_id;
  // Saves at once, so the untitled tab is known to be in the stored layout before it is removed.
  ws->save_layout_now();
  ASSERT_NE(stored(ws->layout_restore_state().layout_id), nullptr);
  EXPECT_EQ(stored(ws->layout_restore_state().layout_id)->documents.count(untitled), 1u);
  // While an application dialog is open, removed tabs update the stored layout directly.
  ws->dialogs_record().application_dialog = true;
  ASSERT_TRUE(ws->close_tab_of_host(ws->tabs_record().tabs[1].host.get(), true));
  // Looked up again with no settle or clock step after the close, which shows that the stored
  // layout changed during the call itself.
  const SavedLayout* l = stored(ws->layout_restore_state().layout_id);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->documents.count(untitled), 0u);
  // The tab must leave the strip items as well as the documents, or the layout would name a tab it
  // has no document for.
  EXPECT_EQ(l->items, std::vector<records::SavedLayoutItem>{kept});
  ws->dialogs_record().application_dialog = false;
}

TEST_F(WindowLayoutTest, WithoutAStoreASaveShowsTheDirectoryMessage) {
  auto* ws = open({});
  // From here on store() would dereference null, so the test reads the window's notice directly.
  framework::App::get().remove_global<workspace::LayoutStore>();
  ws->save_layout_now();
  EXPECT_EQ(ws->notices_record().notice_secondary, layout_text(LocalizedMessage::make("layout.directory")));
}

// Three layouts are stored: 10 has nothing unsaved, while 11 and 12 each hold a dirty document
// with a recovery entry. One restore request must bring back both of those, each in its own
// window, and leave 10 alone.
TEST_F(WindowLayoutTest, AfterACrashEveryWindowComesBackWithItsOwnFolder) {
  const fs::path sub = dir_.path() / "notes";
  fs::create_directories(sub);
  // Closed the ordinary way long ago: nothing unsaved, it stays on the shelf.
  SavedLayout old;
  old.id = 10;
  old.documents[1] = SavedDocument{.path = file("d.md"), .session = "s-d"};
  old.items = {uint64_t{1}};
  old.folder = dir_.path();
  // The two windows the crash left: one with a folder and unsaved typing, the newest without a
  // folder (its tab was dragged out) and with a clean and a typed-in document.
  SavedLayout first;
  first.id = 11;
  first.documents[1] = SavedDocument{.path = file("a.md"), .session = "s-a", .dirty = true};
  first.items = {uint64_t{1}};
  first.folder = sub;
  SavedLayout second;
  second.id = 12;
  second.documents[1] = SavedDocument{.path = file("b.md"), .session = "s-b"};
  second.documents[2] = SavedDocument{.path = file("c.md"), .session = "s-c", .dirty = true};
  second.items = {uint64_t{1}, uint64_t{2}};
  // The active tab is the clean b.md, so c.md with its unsaved text stays pending, and its
  // recovery entry is what ties this layout to the crash.
  second.active = 1;
  workspace::RecoveryCatalog catalog;
  catalog.loading = false;
  // The folder names equal the session names of the two dirty documents, which is how a layout is
  // matched to its recovery entry. There is none for s-d.
  for (const char* key : {"s-a", "s-c"}) {
    markdown_session::RecoveryEntry e;
    e.folder_name = key;
    catalog.entries.push_back(std::move(e));
  }
  framework::App::get().set_global<workspace::RecoveryCatalog>(std::move(catalog));
  StartupHooks hooks;
  // Restoring the second window needs a new window to put it in, and this hook supplies an empty
  // one through the fixture. Returning nullopt reports that no error occurred.
  hooks.open_window = [this]() -> std::optional<LocalizedMessage> {
    open({});
    return std::nullopt;
  };
  framework::App::get().set_global<StartupHooks>(std::move(hooks));

  auto* ws = open({});
  settle();
  ASSERT_FALSE(comparison::save_windows(store(), {old, first, second}));
  ws->restore_saved_layout();
  settle();
  auto windows = workspace::open_workspaces();
  // The hook captures this fixture, so it must be gone before the fixture is.
  framework::App::get().remove_global<StartupHooks>();
  // This window took the newest layout and keeps its having no folder, though b.md opened.
  EXPECT_EQ(ws->layout_restore_state().layout_id, 12u);
  EXPECT_EQ(test::strip_of(ws), (std::vector<std::string>{"b.md*", "c.md (pending)"}));
  EXPECT_FALSE(ws->folder_record().explorer_root);
  EXPECT_FALSE(ws->capture_saved_layout().folder);
  ASSERT_EQ(windows.size(), 2u);
  // Takes whichever window is not ws, so the test does not depend on the order in which the open
  // windows are listed.
  workspace::Workspace* other = windows[0] == ws ? windows[1].data() : windows[0].data();
  // The other window the crash left came back beside it, with its own folder.
  EXPECT_EQ(other->layout_restore_state().layout_id, 11u);
  EXPECT_FALSE(other->tabs_record().home_shown);
  // The folder comes from the layout, not from the document: a.md lies in the parent directory,
  // while the layout names the notes folder.
  EXPECT_EQ(other->folder_record().explorer_root, sub);
  // The window closed long ago waits for an empty window to ask for it.
  EXPECT_TRUE(comparison::is_open_layout(store(), 11) && comparison::is_open_layout(store(), 12));
  EXPECT_FALSE(comparison::is_open_layout(store(), 10));
  framework::App::get().remove_global<workspace::RecoveryCatalog>();
}

}  // namespace
