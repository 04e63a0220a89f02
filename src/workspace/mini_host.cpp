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

// The record's cells and the frame's widgets Mini mode reads and writes.
struct MiniCells {
  TabsRecord& tab_state;
  DialogsRecord& dialogs;
  FolderRecord& folder;
  PopoversRecord& popovers;
  PanelsRecord& panels;
  // Read-only here: Mini mode asks whether opens are in flight, but starting and ending them stays
  // with the open flow.
  const document_transitions::RoutingRecord& routing;
  const document_transitions::ExternalChangeState& external_changes;
  framework::Model& record;  // its views brought up to date at once
  // A reference to the workspace's own pointer, as with the two rows below, so each call sees the
  // widget the workspace holds at that moment.
  workspace_surface::DocumentBody* const& document_body;
  framework::CollapsingRow* const& title_row;
  framework::CollapsingRow* const& tab_row;
};

// Holds no state of its own: each answer is read from the live record or passed on to the
// workspace, so the adapter must not outlive either.
class MiniHostAdapter final : public workspace_mini::MiniHost {
 public:
  MiniHostAdapter(MiniCells cells, Workspace& workspace) : cells_(cells), ws_(workspace) {}

  QWidget* root() override { return &ws_; }
  // Null while the workspace has no window, so callers must check the result.
  QWindow* native_window() override {
    framework::Window* window = ws_.window_handle();
    return window ? window->windowHandle() : nullptr;
  }
  std::optional<records::WindowPlacement> capture_placement() override {
    return window_placement::capture(ws_.window_handle());
  }
  QWidget* document_body() override { return cells_.document_body; }
  bool shows_pair() const override { return ws_.pairs().active_pair().has_value(); }
  // A load counts until `Workspace::after_load` ends it, so this stays true while the session of
  // an unused load is still being closed.
  bool opening() const override { return !cells_.routing.in_flight_opens.empty(); }
  bool has_pending_external_change(const host::DocumentHost* host) const override {
    return document_transitions::has_pending_external_change(cells_.external_changes, host);
  }
  void prompt_pending_external_change(host::DocumentHost* host) override {
    ws_.prompt_pending_external_change(host);
  }
  std::uint8_t editor_mode() const override { return active_tab().editor_mode; }
  // Only records the mode; the panes change through `arrange_panes`, so the two have to be kept in
  // step.
  void set_editor_mode(std::uint8_t mode) override { active_tab().editor_mode = mode; }
  host::EditStatus arrange_panes(host::DocumentHost& host, std::uint8_t mode) override {
    return ws_.editor_modes().arrange_panes(host, mode);
  }
  // The panes are the active tab's, so `host` has to be that tab's document; a tab without panes
  // ignores the call.
  void set_viewport_bounds(host::DocumentHost& host, std::optional<std::pair<float, float>> bounds) override {
    if (auto& panes = active_tab().panes) panes->set_viewport_bounds(host, bounds);
  }
  void set_mini_mode(bool active) override { cells_.dialogs.mini_mode = active; }
  void close_main_layout() override {
    // A single click in the folder tree opens its preview 250 ms later; stopping the task keeps
    // that open from firing once the main layout is gone.
    cells_.folder.open_task.stop();
    if (cells_.popovers.editor_popover) ws_.close_editor_popover(false);
    cells_.popovers.toolbar_popup.reset();
    if (cells_.popovers.find_bar) ws_.find_bar_steps().close();
    ws_.close_status_popups();
    cells_.panels.outline.settle();
    ws_.explorer().pause();
  }
  // Popups and the find bar closed by `close_main_layout` stay closed; only the outline and, when
  // a folder is open, the explorer are taken up again.
  void resume_main_layout() override {
    cells_.panels.outline.settle();
    if (cells_.folder.explorer_root) {
      ws_.explorer().reload_expanded_folders();
      ws_.explorer().ensure_folder_tree_loading();
    }
  }
  // Both rows get the same amount, so they collapse and return together.
  void set_rows_amount(float amount) override {
    cells_.title_row->set_amount(amount);
    cells_.tab_row->set_amount(amount);
  }
  void sync_now() override { cells_.record.sync_now(); }

 private:
  // Needs at least one tab and a valid `active_tab`, as the index is not checked.
  WorkspaceTab& active_tab() const { return cells_.tab_state.tabs[cells_.tab_state.active_tab]; }

  MiniCells cells_;
  Workspace& ws_;
};

std::unique_ptr<workspace_mini::MiniHost> Workspace::make_mini_host(Workspace& workspace) {
  WorkspaceModel& m = workspace.model_;
  // Every record cell is a view of the same model object, so a write through one is seen at once
  // by the rest of the workspace.
  MiniCells cells{.tab_state = m,
                  .dialogs = m,
                  .folder = m,
                  .popovers = m,
                  .panels = m,
                  .routing = m,
                  .external_changes = m,
                  .record = m,
                  .document_body = workspace.document_body_,
                  .title_row = workspace.title_row_,
                  .tab_row = workspace.tab_row_};
  return std::make_unique<MiniHostAdapter>(cells, workspace);
}

bool Workspace::ensure_not_in_mini() {
  return mini_->ensure_not_in_mini();
}

}  // namespace kova::workspace
