// The explorer without a window: a stand-in host answers what the explorer asks and records what
// it reports, over a real folder on the manual blocking pool.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointF>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/text_field_view.h"
#include "drivers.h"
#include "explorer_panel/explorer.h"
#include "explorer_panel/file_actions.h"
#include "framework/app.h"
#include "library/library.h"
#include "stand_in_host.h"
#include "temp_dir.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
using explorer_panel::Explorer;
using explorer_panel::TreeAction;
using test::StandInHost;

class ExplorerSeamTest : public ::testing::Test {
 protected:
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& r : *state_.tree->rows) out.push_back(r.node->name);
    return out;
  }
  test::TestApp app_;
  test::TempDir dir_{"kova-explorer-seam"};
  StandInHost host_;  // outlives the state: its widget parents the inline field
  explorer_panel::ExplorerState state_;
  Explorer explorer_{state_, host_.services, host_, nullptr, host_.motion()};
};

TEST_F(ExplorerSeamTest, TheRootReadsOnlyWhileTheHostShowsTheTree) {
  dir_.write("b.md", "");
  dir_.write("a/x.md", "");
  host_.on_screen = false;
  explorer_.set_root(dir_.path());
  EXPECT_EQ(host_.root, dir_.path());
  EXPECT_EQ(host_.fresh_roots, 1);
  app_.run_until_idle();
  EXPECT_EQ(state_.load_count, 0u);  // off screen: queued, not read
  host_.on_screen = true;
  explorer_.follow_on_screen();
  app_.run_until_idle();
  EXPECT_GT(state_.load_count, 0u);
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b.md"}));
  EXPECT_GT(host_.rows_changed, 0);
}

TEST_F(ExplorerSeamTest, ActionsThatTheWindowOwnsGoToTheHost) {
  dir_.write("n.md", "");
  explorer_.set_root(dir_.path());
  app_.run_until_idle();
  const fs::path file = dir_ / "n.md";
  explorer_.run_tree_action(TreeAction::Preview, file);
  explorer_.run_tree_action(TreeAction::Pin, file);
  EXPECT_EQ(host_.opened, (std::vector<std::pair<fs::path, bool>>{{file, true}, {file, false}}));
  explorer_.run_tree_action(TreeAction::Favorite, dir_.path());
  explorer_.run_tree_action(TreeAction::Unfavorite, dir_.path());
  EXPECT_EQ(host_.favourites, (std::vector<std::pair<fs::path, bool>>{{dir_.path(), true}, {dir_.path(), false}}));
  explorer_.open_tree_context_menu(file, false, false, 10, 20);
  EXPECT_EQ(host_.menu_target, file);
  explorer_.run_tree_action(TreeAction::Delete, file);
  EXPECT_EQ(host_.deleted, std::vector<fs::path>{file});
  // A path under a running operation refuses every action, the delete included.
  state_.busy_paths.push_back(dir_.path());
  explorer_.run_tree_action(TreeAction::Delete, file);
  EXPECT_EQ(host_.deleted.size(), 1u);
  ASSERT_EQ(host_.services.notices.size(), 1u);
  EXPECT_EQ(host_.services.notices[0].text, explorer_panel::render_message(LocalizedMessage::make("tree.busy")));
}

TEST_F(ExplorerSeamTest, ARenameWithoutTheSessionSaysSoAndHoldsNothing) {
  dir_.write("n.md", "");
  explorer_.set_root(dir_.path());
  app_.run_until_idle();
  explorer_.begin_inline_edit(explorer_actions::InlineEditKind::Rename, dir_ / "n.md");
  ASSERT_TRUE(state_.inline_edit);
  state_.inline_edit->field->field().set_text("m.md");
  explorer_.commit_inline_edit();
  EXPECT_FALSE(state_.inline_edit);
  EXPECT_TRUE(state_.busy_paths.empty());
  ASSERT_EQ(host_.services.notices.size(), 1u);
  EXPECT_EQ(host_.services.notices[0].text, explorer_panel::render_message(LocalizedMessage::make("tree.sessionUnavailable")));
  EXPECT_TRUE(fs::exists(dir_ / "n.md"));
}

// Return in a rename's field hands the keyboard back to the tree on the renamed row, shown as
// its cursor: the next typed letter goes somewhere the user sees.
TEST_F(ExplorerSeamTest, ARenameConfirmedFromTheKeyboardLeavesTheCursorOnItsRow) {
  dir_.write("a.md", "");
  dir_.write("n.md", "");
  explorer_.set_root(dir_.path());
  app_.run_until_idle();
  host_.widget.show();
  state_.tree_cursor.reset();
  explorer_.begin_inline_edit(explorer_actions::InlineEditKind::Rename, dir_ / "n.md");
  ASSERT_TRUE(state_.inline_edit);
  QApplication::setActiveWindow(&host_.widget);
  app_.run_until_idle();
  ASSERT_TRUE(state_.inline_edit->field->hasFocus());
  explorer_.commit_inline_edit();
  EXPECT_FALSE(state_.inline_edit);
  EXPECT_TRUE(state_.focus_requested);
  EXPECT_EQ(state_.tree_cursor, dir_ / "n.md");
  EXPECT_TRUE(state_.tree_cursor_shown);
}

TEST_F(ExplorerSeamTest, TheBusyRuleComparesWholeComponents) {
  dir_.write("notes/a.md", "a");
  dir_.write("notes-old/b.md", "b");
  const fs::path root = fs::canonical(dir_.path());
  explorer_.set_root(root);
  app_.run_until_idle();
  state_.busy_paths = {root / "notes" / "a.md"};
  const std::string busy = explorer_panel::render_message(LocalizedMessage::make("tree.busy"));
  struct Case {
    TreeAction action;
    fs::path target;
    bool refused;
  } cases[] = {
      {TreeAction::Rename, root / "notes", true},       {TreeAction::CopyPath, root / "notes", true},
      {TreeAction::Delete, root / "notes" / "a.md", true}, {TreeAction::Rename, root / "notes" / "a.md", true},
      {TreeAction::Refresh, root, true},                {TreeAction::Rename, root / "notes-old", false},
      {TreeAction::CopyPath, root / "notes-old", false},
  };
  for (const auto& c : cases) {
    host_.services.notices.clear();
    state_.inline_edit.reset();
    explorer_.run_tree_action(c.action, c.target);
    EXPECT_EQ(!host_.services.notices.empty() && host_.services.notices.back().text == busy, c.refused) << c.target;
  }
  // Opening a path under a busy one is refused too.
  EXPECT_TRUE(explorer_.holds(root / "notes" / "a.md"));
  EXPECT_FALSE(explorer_.holds(root / "notes"));
}

TEST_F(ExplorerSeamTest, ReducedMotionLeavesNoChevronMotionBehind) {
  dir_.write("a/x.md", "");
  explorer_.set_root(dir_.path());
  app_.run_until_idle();
  host_.reduced_motion = false;
  explorer_.toggle_tree_folder(dir_ / "a");
  ASSERT_TRUE(state_.chevron_motion);
  EXPECT_EQ(state_.chevron_motion->to, 0.0f);  // expanding turns the chevron down
  // The setting turns on while that motion runs: the next toggle snaps, whatever ran before.
  host_.reduced_motion = true;
  explorer_.toggle_tree_folder(dir_ / "a");
  EXPECT_FALSE(state_.chevron_motion);
  explorer_.toggle_tree_folder(dir_ / "a");
  EXPECT_FALSE(state_.chevron_motion);
}

TEST_F(ExplorerSeamTest, TheTreeViewShowsTheRowsTheExpandedFoldersAndACreateEditor) {
  dir_.write("a/x.md", "");
  dir_.write("b.md", "");
  EXPECT_FALSE(explorer_.tree_view().root);  // no tree yet
  explorer_.set_root(dir_.path());
  app_.run_until_idle();
  explorer_.toggle_tree_folder(dir_ / "a");
  app_.run_until_idle();
  state_.scroll_offset = -12;
  state_.viewport_height = 300;
  auto view = explorer_.tree_view();
  EXPECT_EQ(view.root, dir_.path());
  std::vector<std::pair<uint32_t, fs::path>> rows;
  std::vector<bool> folders;
  for (const auto& r : view.rows) {
    rows.emplace_back(r.depth, r.path);
    folders.push_back(r.directory);
  }
  EXPECT_EQ(rows, (std::vector<std::pair<uint32_t, fs::path>>{{1, dir_ / "a"}, {2, dir_ / "a" / "x.md"}, {1, dir_ / "b.md"}}));
  EXPECT_EQ(folders, (std::vector<bool>{true, false, false}));
  EXPECT_TRUE(view.expanded.count(dir_ / "a"));
  EXPECT_EQ(view.scroll_offset, -12);
  EXPECT_EQ(view.viewport_height, 300);
  EXPECT_FALSE(view.inline_editor);
  // Its scroll asks the list for the row on the next frame.
  view.scroll_to(2);
  EXPECT_EQ(state_.scroll_request, 2u);
  // A create editor adds a row under its folder; a rename editor adds none.
  explorer_.begin_inline_edit(explorer_actions::InlineEditKind::NewFile, dir_ / "a");
  ASSERT_TRUE(explorer_.tree_view().inline_editor);
  EXPECT_EQ(explorer_.tree_view().inline_editor->parent, dir_ / "a");
  explorer_.begin_inline_edit(explorer_actions::InlineEditKind::Rename, dir_ / "b.md");
  EXPECT_FALSE(explorer_.tree_view().inline_editor);
}

TEST_F(ExplorerSeamTest, ClosingTheRootDropsTheTreeItsReadsAndItsSearch) {
  dir_.write("a/x.md", "");
  dir_.write("ab.md", "");
  explorer_.set_root(dir_.path());
  app_.run_until_idle();
  explorer_.set_tree_search_text("a");
  app_.run_until_idle();
  ASSERT_FALSE(state_.tree_search_matches.empty());
  explorer_.toggle_tree_folder(dir_ / "a");
  ASSERT_TRUE(state_.running_load);
  const auto cancel = state_.running_load->cancel;
  const uint64_t generation = state_.explorer_generation;
  const uint64_t loads = state_.load_count;
  state_.scroll_offset = -30;
  state_.tree_cursor = dir_ / "ab.md";
  ASSERT_TRUE(state_.refresh_task.active());
  explorer_.close_root();
  EXPECT_FALSE(state_.refresh_task.active());
  EXPECT_FALSE(state_.tree);
  EXPECT_FALSE(state_.running_load);
  EXPECT_TRUE(cancel->load());
  EXPECT_TRUE(state_.load_queue.empty());
  EXPECT_TRUE(state_.tree_search_text.empty());
  EXPECT_TRUE(state_.tree_search_matches.empty());
  EXPECT_FALSE(state_.tree_cursor);
  EXPECT_EQ(state_.scroll_offset, 0);
  EXPECT_GT(state_.explorer_generation, generation);
  EXPECT_FALSE(explorer_.tree_view().root);
  // Nothing reads it again: the running read comes back to no tree, the refresh has stopped.
  app_.run_until_idle();
  app_.advance(explorer_panel::kTreeRefreshPeriod);
  app_.run_until_idle();
  EXPECT_FALSE(state_.tree);
  EXPECT_EQ(state_.load_count, loads);
}

TEST_F(ExplorerSeamTest, MovedPathsReachTheLibraryAndEveryWindowPastAFailingOne) {
  auto requests = std::make_shared<std::vector<library::LibraryRequest>>();
  framework::App::get().set_global<std::shared_ptr<library::Library>>(std::make_shared<library::Library>(
      [requests](const library::LibraryRequest& r) {
        requests->push_back(r);
        return library::RequestOutcome{};
      },
      app_.blocking(), app_.foreground()));
  StandInHost other_host;
  explorer_panel::ExplorerState other_state;
  Explorer other{other_state, other_host.services, other_host, nullptr, other_host.motion()};
  test::StandInWindow first(explorer_), failing(other), last(other);
  state_.tree_cursor = dir_ / "notes" / "a.md";
  other_state.tree_hover = dir_ / "notes";
  first.favourites = {folder_tree::path_key(dir_ / "notes"), folder_tree::path_key(dir_ / "kept")};
  failing.fail_moves = true;
  const std::vector<explorer_actions::PathChange> changes{{dir_ / "notes", dir_ / "ideas"}};

  ::testing::internal::CaptureStderr();
  explorer_panel::sync_moved_paths({&first, &failing, &last}, changes, {});
  const std::string log = ::testing::internal::GetCapturedStderr();
  app_.run_until_idle();
  EXPECT_NE(log.find("[FileTree]"), std::string::npos);
  EXPECT_EQ(first.moved.size(), 1u);
  EXPECT_EQ(last.moved.size(), 1u);
  EXPECT_EQ(state_.tree_cursor, dir_ / "ideas" / "a.md");
  EXPECT_EQ(other_state.tree_hover, dir_ / "ideas");
  EXPECT_EQ(first.favourites,
            (std::set<std::string>{folder_tree::path_key(dir_ / "ideas"), folder_tree::path_key(dir_ / "kept")}));
  ASSERT_EQ(requests->size(), 1u);
  EXPECT_EQ(requests->front().kind, library::LibraryRequest::Kind::RemapMovedPaths);
  ASSERT_EQ(requests->front().moves.size(), 1u);
  EXPECT_EQ(requests->front().moves.front().from, dir_ / "notes");

  // Without changes neither the library nor a window hears of it.
  explorer_panel::sync_moved_paths({&first, &last}, {},
                                   {LocalizedMessage::make("session.renamedUnreadable")});
  app_.run_until_idle();
  EXPECT_EQ(first.moved.size(), 1u);
  EXPECT_EQ(requests->size(), 1u);
}

TEST_F(ExplorerSeamTest, ARevealEndsTheSearchAndReadsDownToItsFolder) {
  dir_.write("a/b/c/x.md", "");
  dir_.write("ab.md", "");
  explorer_.set_root(dir_.path());
  app_.run_until_idle();
  explorer_.set_tree_search_text("ab");
  app_.run_until_idle();
  ASSERT_FALSE(state_.tree_search_matches.empty());
  const uint64_t before = state_.load_count;
  explorer_.reveal_folder(dir_ / "a" / "b" / "c");
  EXPECT_TRUE(state_.tree_search_text.empty());
  EXPECT_TRUE(state_.tree_search_matches.empty());
  app_.run_until_idle();
  EXPECT_EQ(state_.reveal.kind, explorer_panel::TreeReveal::Kind::Shown);
  EXPECT_EQ(state_.reveal.target, dir_ / "a" / "b" / "c");
  EXPECT_GE(state_.load_count, before + 2);  // a, then b
  EXPECT_TRUE(state_.tree->is_expanded_visible(dir_ / "a" / "b"));

  // A missing folder ends the reveal with the notice once its parent was read again.
  host_.services.notices.clear();
  explorer_.reveal_folder(dir_ / "a" / "missing");
  app_.run_until_idle();
  EXPECT_EQ(state_.reveal.kind, explorer_panel::TreeReveal::Kind::None);
  ASSERT_EQ(host_.services.notices.size(), 1u);
  EXPECT_NE(host_.services.notices.back().text.find("missing"), std::string::npos);
}

}  // namespace
}  // namespace kova
