// Window layouts: the deferred and immediate saves of a window, and bringing a closed window's
// layout back.
#include <gtest/gtest.h>

#include "framework/app.h"
#include "session_stand_in.h"
#include "temp_dir.h"
#include "comparison/layout_store.h"
#include "workspace/workspace.h"
#include "counting_fixture.h"

using namespace kova;
namespace fs = std::filesystem;
using SavedMode = records::EditorMode;
using records::SavedDocument;
using records::SavedLayout;

namespace {

std::string layout_text(const LocalizedMessage& m) { return workspace::Workspace::render_message(m); }

class WindowLayoutTest : public test::CountingFixture {
 protected:
  workspace::LayoutStore& store() { return *framework::App::get().try_global<workspace::LayoutStore>(); }
  const SavedLayout* stored(uint64_t id) {
    for (const auto& l : store().book.windows) {
      if (l.id == id) return &l;
    }
    return nullptr;
  }
  // Asks the window to close and runs the close to its end.
  void close_window(workspace::Workspace* ws) {
    ws->model().close_window_requested = true;
    ws->request_close_window();
    settle();
  }
};

TEST_F(WindowLayoutTest, ChangesWithin160MsSaveOnce160MsAfterTheFirst) {
  auto* ws = open({file("a.md")});
  settle();
  ASSERT_EQ(ws->model().tabs.size(), 1u);
  foreground().advance(framework::Millis(200));
  settle();
  ASSERT_NE(stored(ws->model().layout_id), nullptr);  // the open's own save
  fs::remove(store().path);
  store().book.windows.clear();
  for (int i = 0; i < 10; ++i) {
    ws->schedule_layout_save();
    foreground().advance(framework::Millis(15));  // 150 ms in all
  }
  EXPECT_EQ(stored(ws->model().layout_id), nullptr);
  foreground().advance(framework::Millis(10));
  pump();
  ASSERT_NE(stored(ws->model().layout_id), nullptr);
  fs::remove(store().path);
  foreground().advance(framework::Millis(500));
  pump();
  EXPECT_FALSE(fs::exists(store().path));  // written once
}

TEST_F(WindowLayoutTest, NothingIsScheduledWhileAnApplicationDialogIsOpen) {
  auto* ws = open({});
  settle();
  ws->model().application_dialog = true;
  ws->schedule_layout_save();
  EXPECT_FALSE(ws->model().layout_save_task.active());
  // Dismissing the dialog schedules the save itself.
  ws->dismiss_application_dialog();
  EXPECT_TRUE(ws->model().layout_save_task.active());
}

TEST_F(WindowLayoutTest, ACapturedLayoutHoldsTheTabsGroupsActiveTabAndFolder) {
  const fs::path a = file("a.md");
  const fs::path b = file("b.md");
  auto* ws = open({a, b});
  settle();
  ASSERT_EQ(ws->model().tabs.size(), 2u);
  const SavedLayout l = ws->capture_saved_layout();
  EXPECT_EQ(l.id, ws->model().layout_id);
  ASSERT_EQ(l.documents.size(), 2u);
  const auto& tabs = ws->model().tabs;
  EXPECT_EQ(l.documents.at(tabs[0].tab_id).path, a);
  EXPECT_EQ(l.documents.at(tabs[1].tab_id).path, b);
  EXPECT_EQ(l.documents.at(tabs[0].tab_id).session, tabs[0].host->session().context.document_id);
  EXPECT_EQ(l.items, (std::vector<records::SavedLayoutItem>{tabs[0].tab_id, tabs[1].tab_id}));
  EXPECT_EQ(l.active, tabs[1].tab_id);
  EXPECT_EQ(l.folder, dir_.path());
}

TEST_F(WindowLayoutTest, AClosedWindowsLayoutComesBackInAnEmptyWindow) {
  const fs::path a = file("a.md");
  const fs::path b = file("b.md");
  const fs::path c = file("c.md");
  auto* first = open({a, b, c});
  settle();
  first->activate_tab(1, ++first->model().activation_generation, workspace::ActivateOptions{});
  settle();
  ASSERT_EQ(test::strip_of(first), (std::vector<std::string>{"a.md", "b.md*", "c.md"}));
  const uint64_t id = first->model().layout_id;
  close_window(first);
  ASSERT_NE(stored(id), nullptr);
  EXPECT_EQ(stored(id)->documents.size(), 3u);
  close_all();

  auto* next = open({});
  settle();
  EXPECT_TRUE(next->closed_layout_available());
  next->restore_saved_layout();
  settle();
  EXPECT_FALSE(next->model().home_shown);
  EXPECT_EQ(test::strip_of(next), (std::vector<std::string>{"a.md", "b.md*", "c.md"}));
  EXPECT_EQ(next->model().layout_id, id);
  EXPECT_EQ(next->model().explorer_root, dir_.path());
  EXPECT_TRUE(next->model().restore_pending.empty());
  // The layout is shown again: no other empty window offers it.
  EXPECT_FALSE(next->closed_layout_available());
  // Fresh tab ids.
  for (const auto& tab : next->model().tabs) EXPECT_EQ(stored(id)->documents.count(tab.tab_id), 0u);
}

TEST_F(WindowLayoutTest, RestoredTabsTakeTheirSavedEditorMode) {
  auto* first = open({file("a.md"), file("b.md")});
  settle();
  const uint64_t id = first->model().layout_id;
  close_window(first);
  close_all();
  // As a later generation of the window would have saved it: b in source mode.
  SavedLayout changed = *stored(id);
  std::next(changed.documents.begin())->second.mode = SavedMode::Source;
  ASSERT_FALSE(comparison::save_windows(store(), {changed}));
  auto* next = open({});
  settle();
  next->restore_saved_layout();
  settle();
  ASSERT_EQ(next->model().tabs.size(), 2u);
  EXPECT_EQ(next->model().tabs[0].editor_mode, 0);
  EXPECT_EQ(next->model().tabs[1].editor_mode, 1);
}

TEST_F(WindowLayoutTest, AMemberThatCannotComeBackIsLeftOutWithItsMessage) {
  const fs::path a = file("a.md");
  const fs::path b = file("b.md");
  auto* first = open({a, b});
  settle();
  close_window(first);
  close_all();
  fs::remove(b);
  auto* next = open({});
  settle();
  next->restore_saved_layout();
  settle();
  EXPECT_EQ(test::strip_of(next), (std::vector<std::string>{"a.md*"}));
  EXPECT_EQ(secondary_notice(next), layout_text(LocalizedMessage::make("layout.restoreFailed").with_arg("name", "b.md")));
}

TEST_F(WindowLayoutTest, AnUntitledDocumentDiscardedDuringAWindowCloseLeavesTheLayout) {
  auto* ws = open({file("a.md")});
  settle();
  ws->new_file();
  settle();
  ASSERT_EQ(ws->model().tabs.size(), 2u);
  const uint64_t untitled = ws->model().tabs[1].tab_id;
  const uint64_t kept = ws->model().tabs[0].tab_id;
  ws->save_layout_now();
  ASSERT_NE(stored(ws->model().layout_id), nullptr);
  EXPECT_EQ(stored(ws->model().layout_id)->documents.count(untitled), 1u);
  // While an application dialog is open, removed tabs update the stored layout directly.
  ws->model().application_dialog = true;
  ASSERT_TRUE(ws->close_tab_of_host(ws->model().tabs[1].host.get(), true));
  const SavedLayout* l = stored(ws->model().layout_id);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->documents.count(untitled), 0u);
  EXPECT_EQ(l->items, std::vector<records::SavedLayoutItem>{kept});
  ws->model().application_dialog = false;
}

TEST_F(WindowLayoutTest, WithoutAStoreASaveShowsTheDirectoryMessage) {
  auto* ws = open({});
  framework::App::get().remove_global<workspace::LayoutStore>();
  ws->save_layout_now();
  EXPECT_EQ(ws->model().notice_secondary, layout_text(LocalizedMessage::make("layout.directory")));
}

}  // namespace
