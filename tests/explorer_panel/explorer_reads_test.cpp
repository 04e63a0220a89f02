// The explorer's reads, refresh, speed search and scrollbar over real folders, with a stand-in
// window: one read at a time on the manual blocking pool, stale results, the refresh tick, a
// failing folder, and the scrollbar's fade after a thumb drag.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "drivers.h"
#include "explorer_panel/explorer.h"
#include "stand_in_host.h"
#include "temp_dir.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
using explorer_panel::Explorer;
using test::StandInHost;

class ExplorerReadsTest : public ::testing::Test {
 protected:
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& r : *state_.tree->rows) out.push_back(r.node->name);
    return out;
  }
  void settle() { app_.run_until_idle(); }
  test::TestApp app_;
  StandInHost host_;
  explorer_panel::ExplorerState state_;
  Explorer explorer_{state_, host_.services, host_, nullptr, host_.motion()};
};

TEST_F(ExplorerReadsTest, RootListsAfterItsRead) {
  test::TempDir dir("kova-explorer");
  dir.write("b.md", "");
  dir.write("a/x.md", "");
  explorer_.set_root(dir.path());
  EXPECT_TRUE(state_.running_load);
  EXPECT_TRUE(state_.tree->is_loading(dir.path()));
  settle();
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b.md"}));
  EXPECT_FALSE(state_.running_load);
  EXPECT_EQ(host_.root, dir.path());
}

TEST_F(ExplorerReadsTest, StaleResultsAreDropped) {
  test::TempDir one("kova-explorer-one"), two("kova-explorer-two");
  one.write("old.md", "");
  two.write("new.md", "");
  explorer_.set_root(one.path());
  // A new root while the first read runs: its result is stale, the new root's read follows.
  explorer_.set_root(two.path());
  EXPECT_EQ(state_.load_count, 1u);
  settle();
  EXPECT_EQ(names(), (std::vector<std::string>{"new.md"}));
  EXPECT_EQ(state_.load_count, 2u);

  // A collapse during a read drops its listing and its mark.
  two.write("sub/deep.md", "");
  explorer_.reload_expanded_folders();
  settle();
  explorer_.toggle_tree_folder(two / "sub");
  ASSERT_TRUE(state_.running_load);
  explorer_.toggle_tree_folder(two / "sub");
  settle();
  EXPECT_FALSE(state_.tree->listing(two / "sub"));
  EXPECT_FALSE(state_.tree->pending.count(folder_tree::path_key(two / "sub")));
}

TEST_F(ExplorerReadsTest, ReadsRunOneAtATimeInClickOrder) {
  test::TempDir dir("kova-explorer-order");
  for (int i = 0; i < 10; ++i) dir.write("f" + std::to_string(i) + "/x.md", "");
  explorer_.set_root(dir.path());
  settle();
  std::vector<fs::path> clicked;
  for (int i : {3, 1, 4, 0, 5, 9, 2, 6, 8, 7}) {
    clicked.push_back(dir / ("f" + std::to_string(i)));
    explorer_.toggle_tree_folder(clicked.back());
  }
  ASSERT_TRUE(state_.running_load);
  EXPECT_EQ(state_.running_load->folder, clicked[0]);
  EXPECT_EQ(std::vector<fs::path>(state_.load_queue.begin(), state_.load_queue.end()),
            std::vector<fs::path>(clicked.begin() + 1, clicked.end()));
  // A forced reload of the running folder reads it again right after.
  const uint64_t before = state_.load_count;
  explorer_.queue_tree_load(clicked[0], true);
  settle();
  EXPECT_EQ(state_.load_count, before + 10);
  for (const auto& f : clicked) EXPECT_TRUE(state_.tree->listing(f)) << f;
}

TEST_F(ExplorerReadsTest, FailingFolderIsRetriedByTicksOnly) {
  test::TempDir dir("kova-explorer-fail");
  dir.write("gone/x.md", "");
  dir.write("ok.md", "");
  explorer_.set_root(dir.path());
  settle();
  // Its own ignore file is a FIFO: every read of the folder fails, and at once.
  ASSERT_EQ(::mkfifo((dir / "gone" / ".gitignore").c_str(), 0600), 0);
  explorer_.toggle_tree_folder(dir / "gone");
  settle();
  EXPECT_TRUE(state_.failed_folders.count(folder_tree::path_key(dir / "gone")));
  ASSERT_FALSE(host_.services.notices.empty());
  EXPECT_NE(host_.services.notices.back().text.find((dir / "gone").string()), std::string::npos);
  // Follow-ups of another read pass it over.
  const uint64_t before = state_.load_count;
  explorer_.queue_tree_load(dir.path(), true);
  settle();
  EXPECT_EQ(state_.load_count, before + 1);
  // The refresh tick forces every expanded folder, the failed one included.
  app_.advance(explorer_panel::kTreeRefreshPeriod);
  settle();
  EXPECT_EQ(state_.load_count, before + 3);
}

TEST_F(ExplorerReadsTest, TickPicksUpNewAndDeletedFiles) {
  test::TempDir dir("kova-explorer-tick");
  dir.write("a.md", "");
  explorer_.set_root(dir.path());
  settle();
  const auto rows = state_.tree->rows;
  app_.advance(explorer_panel::kTreeRefreshPeriod);
  settle();
  EXPECT_EQ(state_.tree->rows, rows);  // unchanged: no rebuild
  dir.write("b.md", "");
  fs::remove(dir / "a.md");
  app_.advance(explorer_panel::kTreeRefreshPeriod);
  settle();
  EXPECT_EQ(names(), (std::vector<std::string>{"b.md"}));
}

TEST_F(ExplorerReadsTest, SpeedSearchMatchesAndKeys) {
  test::TempDir dir("kova-explorer-search");
  dir.write("Alpha.md", "");
  dir.write("beta.md", "");
  dir.write("gamma alpha.md", "");
  dir.write("caf\xC3\xA9.md", "");
  dir.write("dir/inner-alpha.md", "");
  explorer_.set_root(dir.path());
  settle();
  auto& e = state_;
  struct Case {
    std::string text;
    size_t matches;
  };
  const std::vector<Case> cases = {
      {"ALPHA", 2}, {" ", 1}, {"cafe\xCC\x81", 1}, {"zzz", 0}, {"inner", 0},
  };
  for (const auto& c : cases) {
    explorer_.set_tree_search_text(c.text);
    settle();
    EXPECT_EQ(e.tree_search_matches.size(), c.matches) << c.text;
  }
  // Expanding the folder runs the search again over the new rows.
  explorer_.set_tree_search_text("inner");
  settle();
  explorer_.toggle_tree_folder(dir / "dir");
  settle();
  EXPECT_EQ(e.tree_search_matches.size(), 1u);

  // Up and Down wrap over the matches.
  explorer_.set_tree_search_text("a");
  settle();
  const size_t n = e.tree_search_matches.size();
  ASSERT_GT(n, 1u);
  EXPECT_TRUE(explorer_.handle_tree_search_key("up", {}));
  EXPECT_EQ(e.tree_search_index, n - 1);
  EXPECT_TRUE(explorer_.handle_tree_search_key("down", {}));
  EXPECT_EQ(e.tree_search_index, 0u);
  // With a query, Left, Right, Delete and F2 are the field's.
  for (const char* key : {"left", "right", "delete", "f2"}) EXPECT_FALSE(explorer_.handle_tree_search_key(key, {})) << key;
  explorer_.clear_tree_search();
  EXPECT_TRUE(e.tree_search_query.empty());
  EXPECT_TRUE(e.tree_cursor);  // the cursor stays on the last match

  // Without a query: Up from nothing selects the root, Down the first row.
  e.tree_cursor.reset();
  EXPECT_TRUE(explorer_.handle_tree_search_key("up", {}));
  EXPECT_EQ(e.tree_cursor, e.tree->root);
  EXPECT_FALSE(explorer_.handle_tree_search_key("delete", {}));  // never the root
  EXPECT_FALSE(explorer_.handle_tree_search_key("f2", {}));
  e.tree_cursor.reset();
  EXPECT_TRUE(explorer_.handle_tree_search_key("down", {}));
  EXPECT_EQ(e.tree_cursor, dir / "dir");
  // Right and Left toggle the cursor's folder.
  EXPECT_TRUE(explorer_.handle_tree_search_key("left", {}));
  EXPECT_FALSE(e.tree->expanded.count(folder_tree::path_key(dir / "dir")));
  EXPECT_TRUE(explorer_.handle_tree_search_key("right", {}));
  EXPECT_TRUE(e.tree->expanded.count(folder_tree::path_key(dir / "dir")));
  // Enter on the root only clears.
  e.tree_cursor = e.tree->root;
  explorer_.activate_tree_cursor();
  EXPECT_TRUE(e.tree->expanded.count(folder_tree::path_key(dir / "dir")));
}

TEST_F(ExplorerReadsTest, LateSearchResultIsIgnored) {
  test::TempDir dir("kova-explorer-late");
  dir.write("a/x.md", "");
  dir.write("ab.md", "");
  explorer_.set_root(dir.path());
  settle();
  const auto rows = state_.tree->rows;
  const uint64_t generation = state_.tree_generation;
  explorer_.toggle_tree_folder(dir / "a");  // new rows, new generation
  explorer_.apply_tree_search_matches(generation, rows, {0});
  EXPECT_TRUE(state_.tree_search_matches.empty());
}

TEST_F(ExplorerReadsTest, TheScrollbarDragEndsOnAMoveWithoutTheButton) {
  host_.reduced_motion = false;
  auto& bar = state_.scrollbar;
  // No drag: a move changes nothing.
  explorer_ui::scrollbar_drag_listener(explorer_, 40, false);
  EXPECT_FALSE(bar.visible);
  bar.thumb_drag = true;
  explorer_ui::scrollbar_drag_listener(explorer_, 40, true);
  EXPECT_TRUE(bar.thumb_drag);
  explorer_ui::scrollbar_drag_listener(explorer_, 40, false);
  EXPECT_FALSE(bar.thumb_drag);
  EXPECT_TRUE(bar.visible);
  app_.advance(framework::Millis(899));
  settle();
  EXPECT_TRUE(bar.visible);
  app_.advance(framework::Millis(2));
  settle();
  EXPECT_FALSE(bar.visible);
}

}  // namespace
}  // namespace kova
