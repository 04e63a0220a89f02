// The window's side of its tab menu (comparison/tab_menu.h): the menu's record in the model, the
// guard that keeps it closed, and the closes its commands start.
#include "workspace/workspace.h"

namespace kova::workspace {

// The record's cells the tab menu reads and writes.
struct TabMenuHostCells {
  const IdentityRecord& identity;
  DialogsRecord& dialogs;
};

class TabMenuHostAdapter final : public comparison::TabMenuHost {
 public:
  TabMenuHostAdapter(TabMenuHostCells cells, Workspace& workspace) : cells_(cells), ws_(workspace) {}

  QWidget* root() override { return &ws_; }
  bool menu_blocked() const override {
    return ws_.window_shows_prompt() || cells_.dialogs.close_prompt_open || cells_.dialogs.close_prompts ||
           cells_.dialogs.window_closing || cells_.dialogs.application_dialog || cells_.dialogs.dialog_open ||
           cells_.dialogs.mini_mode;
  }
  library::Library* library() const override { return cells_.identity.library.get(); }
  void close_group(const comparison::ComparisonGroup& snapshot) override { ws_.close_group_member(snapshot); }
  void close_groups(std::vector<uint64_t> first_tabs) override {
    cells_.dialogs.pending_group_closes.assign(first_tabs.begin(), first_tabs.end());
    ws_.folder_open().close_next_queued_member();
  }
  void move_to_new_window(const comparison::ComparisonGroup& group) override {
    ws_.tab_drags().move_tab_to_window(group, std::nullopt, nullptr, comparison::TabDropSlot::append());
  }

 private:
  TabMenuHostCells cells_;
  Workspace& ws_;
};

std::unique_ptr<comparison::TabMenuHost> Workspace::make_tab_menu_host(Workspace& workspace) {
  WorkspaceModel& m = workspace.model_;
  TabMenuHostCells cells{.identity = m, .dialogs = m};
  return std::make_unique<TabMenuHostAdapter>(cells, workspace);
}

}  // namespace kova::workspace
