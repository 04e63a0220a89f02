// Window layouts: the store's merge, trim and write rules, the normalisation of a saved layout,
// the deferred and immediate saves of a window, and bringing a closed window's layout back.
#include <gtest/gtest.h>

#include "framework/app.h"
#include "session_stand_in.h"
#include "temp_dir.h"
#include "workspace/layout_store.h"
#include "workspace/workspace.h"
#include "counting_fixture.h"

using namespace kova;
namespace fs = std::filesystem;
using SavedMode = records::EditorMode;
using LayoutPair = records::Pair;
using records::SavedDocument;
using records::SavedLayout;

namespace {

std::string layout_text(const LocalizedMessage& m) { return workspace::Workspace::render_message(m); }

SavedDocument saved_doc(std::optional<fs::path> path, std::string session, SavedMode mode = SavedMode::Semantic) {
  SavedDocument d;
  d.path = std::move(path);
  d.session = std::move(session);
  d.mode = mode;
  return d;
}

SavedLayout layout_with(uint64_t id, size_t documents) {
  SavedLayout l;
  l.id = id;
  for (uint64_t i = 1; i <= documents; ++i) {
    l.documents[i] = saved_doc(fs::path("/d/" + std::to_string(i) + ".md"), "s" + std::to_string(i));
    l.items.emplace_back(i);
  }
  return l;
}

class LayoutStoreTest : public ::testing::Test {
 protected:
  workspace::LayoutStore store() const {
    workspace::LayoutStore s;
    s.path = dir_ / "kova-tab-layouts-v1.json";
    return s;
  }
  records::LayoutBook on_disk(const workspace::LayoutStore& s) const {
    auto book = records::from_json<records::LayoutBook>(test::read_file(s.path));
    EXPECT_TRUE(book.ok());
    return book.ok() ? *book : records::LayoutBook{};
  }
  test::TempDir dir_{"kova-layouts"};
};

TEST_F(LayoutStoreTest, SavingMergesByIdAndWritesOnlyChanges) {
  auto s = store();
  ASSERT_FALSE(workspace::save_windows(s, {layout_with(1, 2), layout_with(2, 1)}));
  EXPECT_EQ(on_disk(s).windows.size(), 2u);
  // The same layouts again write nothing.
  fs::remove(s.path);
  ASSERT_FALSE(workspace::save_windows(s, {layout_with(2, 1)}));
  EXPECT_FALSE(fs::exists(s.path));
  // A changed layout moves to the end; one without items or folder only goes.
  ASSERT_FALSE(workspace::save_windows(s, {layout_with(1, 3)}));
  ASSERT_EQ(on_disk(s).windows.size(), 2u);
  EXPECT_EQ(on_disk(s).windows.back(), layout_with(1, 3));
  ASSERT_FALSE(workspace::save_windows(s, {layout_with(2, 0)}));
  EXPECT_EQ(on_disk(s).windows, std::vector<SavedLayout>{layout_with(1, 3)});
  EXPECT_EQ(s.book, on_disk(s));
}

TEST_F(LayoutStoreTest, RefusalsLeaveTheStoreAndTheFileAsTheyWere) {
  struct Case {
    const char* name;
    std::vector<SavedLayout> layouts;
    bool load_error;
    std::string message;
  } cases[] = {
      {"512 documents", {layout_with(9, workspace::kLayoutDocumentLimit)}, false, ""},
      {"513 documents",
       {layout_with(9, workspace::kLayoutDocumentLimit + 1)},
       false,
       layout_text(LocalizedMessage::make("layout.documentLimit").with_arg("count", "512"))},
      {"unreadable at start",
       {layout_with(9, 1)},
       true,
       layout_text(LocalizedMessage::with_cause("layout.readFailed", LocalizedMessage::make("layout.tooLarge")))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = store();
    ASSERT_FALSE(workspace::save_windows(s, {layout_with(1, 1)}));
    if (c.load_error) {
      s.load_error = LocalizedMessage::with_cause("layout.readFailed", LocalizedMessage::make("layout.tooLarge"));
    }
    const auto before = s.book;
    auto error = workspace::save_windows(s, c.layouts);
    EXPECT_EQ(error ? layout_text(*error) : "", c.message);
    if (!c.message.empty()) {
      EXPECT_EQ(s.book, before);
      EXPECT_EQ(on_disk(s), before);
    }
  }
}

TEST_F(LayoutStoreTest, OnlyTheOldestClosedLayoutsAreTrimmed) {
  auto s = store();
  QObject live;
  for (uint64_t id = 1; id <= 3; ++id) s.open[id] = &live;
  std::vector<SavedLayout> all;
  for (uint64_t id = 1; id <= 3 + workspace::kClosedLayoutLimit + 1; ++id) all.push_back(layout_with(id, 1));
  ASSERT_FALSE(workspace::save_windows(s, all));
  std::vector<uint64_t> ids;
  for (const auto& l : s.book.windows) ids.push_back(l.id);
  // Three open layouts and the newest sixteen closed ones: closed layout 4 went.
  ASSERT_EQ(ids.size(), 3 + workspace::kClosedLayoutLimit);
  EXPECT_EQ(std::vector<uint64_t>(ids.begin(), ids.begin() + 4), (std::vector<uint64_t>{1, 2, 3, 5}));
}

TEST_F(LayoutStoreTest, TheLatestClosedLayoutSkipsShownAndEmptyOnes) {
  auto s = store();
  QObject live;
  auto gone = std::make_unique<QObject>();
  SavedLayout folder_only;
  folder_only.id = 2;
  folder_only.folder = fs::path("/d");
  SavedLayout empty;
  empty.id = 5;
  s.book.windows = {layout_with(1, 1), folder_only, layout_with(3, 1), layout_with(4, 1), empty};
  s.open[4] = &live;
  s.open[3] = gone.get();
  gone.reset();  // a window that closed without unregistering counts as closed
  ASSERT_NE(workspace::latest_closed_layout(s), nullptr);
  EXPECT_EQ(workspace::latest_closed_layout(s)->id, 3u);
  s.open[3] = &live;
  EXPECT_EQ(workspace::latest_closed_layout(s)->id, 2u);
  s.book.windows.clear();
  EXPECT_EQ(workspace::latest_closed_layout(s), nullptr);
}

TEST(LayoutNormalizeTest, EveryDocumentInOneItem) {
  using Item = records::SavedLayoutItem;
  struct Case {
    const char* name;
    std::map<uint64_t, SavedDocument> documents;
    std::vector<Item> items;
    std::vector<Item> expected;
    std::vector<SavedMode> modes;  // of the remaining documents, by id
  } cases[] = {
      {"pair with a missing member",
       {{1, saved_doc("/d/a.md", "a")}},
       {LayoutPair{1, 2, 2, 0.5f}},
       {Item(uint64_t{1})},
       {SavedMode::Semantic}},
      {"same path twice: the smaller id stays",
       {{1, saved_doc("/d/a.md", "a")}, {2, saved_doc("/d/a.md", "b")}},
       {Item(uint64_t{2}), Item(uint64_t{1})},
       {Item(uint64_t{1})},
       {SavedMode::Semantic}},
      {"a txt member splits the pair",
       {{1, saved_doc("/d/a.md", "a")}, {2, saved_doc("/d/b.txt", "b")}},
       {LayoutPair{1, 2, 1, 0.5f}},
       {Item(uint64_t{1}), Item(uint64_t{2})},
       {SavedMode::Semantic, SavedMode::Semantic}},
      {"two untitled stay a pair; ratio clamped",
       {{1, saved_doc(std::nullopt, "a")}, {2, saved_doc(std::nullopt, "b")}},
       {LayoutPair{1, 2, 1, 0.1f}},
       {LayoutPair{1, 2, 1, 0.2f}},
       {SavedMode::Semantic, SavedMode::Semantic}},
      {"focused source member: both source",
       {{1, saved_doc("/d/a.md", "a", SavedMode::Split)}, {2, saved_doc("/d/b.md", "b", SavedMode::Source)}},
       {LayoutPair{1, 2, 2, 0.95f}},
       {LayoutPair{1, 2, 2, 0.8f}},
       {SavedMode::Source, SavedMode::Source}},
      {"focused split member: both semantic",
       {{1, saved_doc("/d/a.md", "a", SavedMode::Split)}, {2, saved_doc("/d/b.md", "b", SavedMode::Source)}},
       {LayoutPair{1, 2, 1, 0.5f}},
       {LayoutPair{1, 2, 1, 0.5f}},
       {SavedMode::Semantic, SavedMode::Semantic}},
      {"a document no item names becomes a single",
       {{1, saved_doc("/d/a.md", "a")}, {7, saved_doc("/d/b.md", "b")}},
       {Item(uint64_t{1})},
       {Item(uint64_t{1}), Item(uint64_t{7})},
       {SavedMode::Semantic, SavedMode::Semantic}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    SavedLayout l;
    l.documents = c.documents;
    l.items = c.items;
    workspace::normalize(l);
    EXPECT_EQ(l.items, c.expected);
    std::vector<SavedMode> modes;
    for (const auto& [id, d] : l.documents) modes.push_back(d.mode);
    EXPECT_EQ(modes, c.modes);
  }
}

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
  ASSERT_FALSE(workspace::save_windows(store(), {changed}));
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
