// The explorer without a window: a stand-in host answers what the explorer asks and records what
// it reports, over a real folder on the manual blocking pool.
#include <gtest/gtest.h>

#include <QPointF>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/text_field_view.h"
#include "drivers.h"
#include "explorer_panel/explorer.h"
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
  Explorer explorer_{state_, host_, nullptr};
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
  ASSERT_EQ(host_.notices.size(), 1u);
  EXPECT_EQ(host_.notices[0], explorer_panel::render_message(LocalizedMessage::make("tree.busy")));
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
  ASSERT_EQ(host_.notices.size(), 1u);
  EXPECT_EQ(host_.notices[0], explorer_panel::render_message(LocalizedMessage::make("tree.sessionUnavailable")));
  EXPECT_TRUE(fs::exists(dir_ / "n.md"));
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
    host_.notices.clear();
    state_.inline_edit.reset();
    explorer_.run_tree_action(c.action, c.target);
    EXPECT_EQ(!host_.notices.empty() && host_.notices.back() == busy, c.refused) << c.target;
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

}  // namespace
}  // namespace kova
