// The window's side of Kova Mini: what the controller in workspace_panels/mini_mode.h asks of the
// window, answered from the workspace's record and frame.
#include <QWindow>

#include "app/window_placement.h"
#include "document_host/document_host.h"
#include "framework/window.h"
#include "window_panes/pane_viewport.h"
#include "workspace/frame.h"
#include "workspace/workspace.h"

namespace kova::workspace {

class MiniHostAdapter final : public workspace_mini::MiniHost {
 public:
  explicit MiniHostAdapter(Workspace& workspace) : ws_(workspace) {}

  QWidget* root() override { return &ws_; }
  QWindow* native_window() override { return ws_.window_ ? ws_.window_->windowHandle() : nullptr; }
  std::optional<records::WindowPlacement> capture_placement() override {
    return window_placement::capture(ws_.window_);
  }
  QWidget* document_body() override { return ws_.document_body_; }
  bool home_shown() const override { return ws_.model_.home_shown; }
  bool shows_pair() const override { return ws_.pairs().active_pair().has_value(); }
  bool window_removed() const override { return ws_.model_.window_removed; }
  bool window_closing() const override { return ws_.model_.window_closing; }
  bool opening() const override { return !ws_.model_.in_flight_opens.empty(); }
  bool reduced_motion() const override { return ws_.model_.reduced_motion; }
  bool has_pending_external_change(const host::DocumentHost* host) const override {
    return document_transitions::has_pending_external_change(ws_.model_, host);
  }
  void prompt_pending_external_change(host::DocumentHost* host) override {
    ws_.prompt_pending_external_change(host);
  }
  std::uint8_t editor_mode() const override { return active_tab().editor_mode; }
  void set_editor_mode(std::uint8_t mode) override { active_tab().editor_mode = mode; }
  host::EditStatus arrange_panes(host::DocumentHost& host, std::uint8_t mode) override {
    return ws_.editor_modes().arrange_panes(host, mode);
  }
  void set_viewport_bounds(host::DocumentHost& host, std::optional<std::pair<float, float>> bounds) override {
    if (auto& panes = active_tab().panes) panes->set_viewport_bounds(host, bounds);
  }
  void set_mini_mode(bool active) override { ws_.model_.mini_mode = active; }
  void close_main_layout() override {
    WorkspaceModel& m = ws_.model_;
    m.open_task.stop();
    if (m.editor_popover) ws_.close_editor_popover(false);
    m.toolbar_popup.reset();
    if (m.find_bar) ws_.find_bar_steps().close();
    ws_.close_status_popups();
    m.outline.settle();
    ws_.explorer_->pause();
  }
  void resume_main_layout() override {
    ws_.model_.outline.settle();
    if (ws_.model_.explorer_root) {
      ws_.explorer_->reload_expanded_folders();
      ws_.explorer_->ensure_folder_tree_loading();
    }
  }
  void set_rows_amount(float amount) override {
    ws_.title_row_->set_amount(amount);
    ws_.tab_row_->set_amount(amount);
  }
  void sync_now() override { ws_.model_.sync_now(); }

 private:
  WorkspaceTab& active_tab() const { return ws_.model_.tabs[ws_.model_.active_tab]; }

  Workspace& ws_;
};

std::unique_ptr<workspace_mini::MiniHost> Workspace::make_mini_host(Workspace& workspace) {
  return std::make_unique<MiniHostAdapter>(workspace);
}

bool Workspace::ensure_not_in_mini() {
  return mini_->ensure_not_in_mini();
}

}  // namespace kova::workspace
