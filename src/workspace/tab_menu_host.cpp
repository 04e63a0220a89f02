// The window's side of its tab menu (comparison/tab_menu.h): the menu's record in the model, the
// guard that keeps it closed, and the closes its commands start.
#include "workspace/workspace.h"

namespace kova::workspace {

class TabMenuHostAdapter final : public comparison::TabMenuHost {
 public:
  explicit TabMenuHostAdapter(Workspace& workspace) : ws_(workspace), m_(workspace.model_) {}

  std::optional<comparison::TabMenu>& menu() override { return m_.tab_menu; }
  QWidget* root() override { return &ws_; }
  bool menu_blocked() const override {
    return ws_.window_shows_prompt() || m_.close_prompt_open || m_.close_prompts || m_.window_closing ||
           m_.application_dialog || m_.dialog_open || m_.mini_mode;
  }
  void close_hidden_tabs_menu() override { m_.hidden_tabs_menu_open = false; }
  bool reduced_motion() const override { return m_.reduced_motion; }
  void focus_active_editor() override { ws_.focus_active_editor(); }
  library::Library* library() const override { return m_.library.get(); }
  void close_group(const comparison::ComparisonGroup& snapshot) override { ws_.close_group_member(snapshot); }
  void close_groups(std::vector<uint64_t> first_tabs) override {
    m_.pending_group_closes.assign(first_tabs.begin(), first_tabs.end());
    ws_.folder_open().close_next_queued_member();
  }
  void move_to_new_window(const comparison::ComparisonGroup& group) override {
    ws_.tab_drags().move_tab_to_window(group, std::nullopt, nullptr, comparison::TabDropSlot::append());
  }

 private:
  Workspace& ws_;
  WorkspaceModel& m_;
};

std::unique_ptr<comparison::TabMenuHost> Workspace::make_tab_menu_host(Workspace& workspace) {
  return std::make_unique<TabMenuHostAdapter>(workspace);
}

}  // namespace kova::workspace
