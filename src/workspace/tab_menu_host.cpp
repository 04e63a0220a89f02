// The window's side of its tab menu (comparison/tab_menu.h): the menu's record in the model, the
// guard that keeps it closed, and the closes its commands start.
#include "workspace/workspace.h"

namespace kova::workspace {

// The record's cells the tab menu reads and writes.
struct TabMenuCells {
  std::optional<comparison::TabMenu>& menu;
  const bool& close_prompt_open;
  const bool& close_prompts;
  const bool& window_closing;
  const bool& application_dialog;
  const bool& dialog_open;
  const bool& mini_mode;
  bool& hidden_tabs_menu_open;
  const bool& reduced_motion;
  const std::shared_ptr<library::Library>& library;
  std::deque<uint64_t>& pending_group_closes;
};

class TabMenuHostAdapter final : public comparison::TabMenuHost {
 public:
  TabMenuHostAdapter(TabMenuCells cells, Workspace& workspace) : cells_(cells), ws_(workspace) {}

  std::optional<comparison::TabMenu>& menu() override { return cells_.menu; }
  QWidget* root() override { return &ws_; }
  bool menu_blocked() const override {
    return ws_.window_shows_prompt() || cells_.close_prompt_open || cells_.close_prompts ||
           cells_.window_closing || cells_.application_dialog || cells_.dialog_open || cells_.mini_mode;
  }
  void close_hidden_tabs_menu() override { cells_.hidden_tabs_menu_open = false; }
  bool reduced_motion() const override { return cells_.reduced_motion; }
  library::Library* library() const override { return cells_.library.get(); }
  void close_group(const comparison::ComparisonGroup& snapshot) override { ws_.close_group_member(snapshot); }
  void close_groups(std::vector<uint64_t> first_tabs) override {
    cells_.pending_group_closes.assign(first_tabs.begin(), first_tabs.end());
    ws_.folder_open().close_next_queued_member();
  }
  void move_to_new_window(const comparison::ComparisonGroup& group) override {
    ws_.tab_drags().move_tab_to_window(group, std::nullopt, nullptr, comparison::TabDropSlot::append());
  }

 private:
  TabMenuCells cells_;
  Workspace& ws_;
};

std::unique_ptr<comparison::TabMenuHost> Workspace::make_tab_menu_host(Workspace& workspace) {
  WorkspaceModel& m = workspace.model_;
  TabMenuCells cells{m.tab_menu,       m.close_prompt_open,     m.close_prompts,
                     m.window_closing, m.application_dialog,    m.dialog_open,
                     m.mini_mode,      m.hidden_tabs_menu_open, m.reduced_motion,
                     m.library,        m.pending_group_closes};
  return std::make_unique<TabMenuHostAdapter>(cells, workspace);
}

}  // namespace kova::workspace
