/*
 * Checks that the list of workspace action names, the action registry and the shortcut table
 * agree, so that no shortcut row sends a workspace action nobody registered.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "framework/actions.h"
#include "shortcuts/shortcut_table.h"
#include "shortcuts/workspace_actions.h"

namespace kova::shortcuts::test {
namespace {

TEST(WorkspaceActions, EveryNameIsRegisteredOnceAndEveryWorkspaceBindingHasOne) {
  framework::ActionRegistry registry;
  register_workspace_actions(registry);
  register_workspace_actions(registry);  // a second call keeps what is there
  const auto names = workspace_action_names();
  ASSERT_EQ(names.size(), kWorkspaceActionCount);
  // The set drops repeats, so a smaller size than the list's gives a duplicate away.
  const std::set<std::string_view> unique(names.begin(), names.end());
  EXPECT_EQ(unique.size(), names.size()) << "a repeated name";
  for (std::string_view name : names) {
    EXPECT_TRUE(name.starts_with("workspace::")) << name;
    EXPECT_TRUE(registry.contains(std::string(name))) << name;
  }
  EXPECT_TRUE(registry.contains("editor::Undo"));
  EXPECT_TRUE(registry.contains("editor::Redo"));
  // The two extra are editor::Undo and editor::Redo; the exact total also shows that the second
  // call added nothing.
  EXPECT_EQ(registry.names().size(), kWorkspaceActionCount + 2);
  // A shortcut row that sends a workspace action sends one that exists.
  for (const auto& row : commands()) {
    // Rows for other actions are passed over, since the list holds workspace names only.
    if (row.action.starts_with("workspace::")) {
      EXPECT_TRUE(unique.count(row.action)) << row.id;
    }
  }
}

}  // namespace
}  // namespace kova::shortcuts::test
