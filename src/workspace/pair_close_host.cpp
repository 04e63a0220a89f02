// The window's side of closing a side-by-side pair (comparison/pair_close.h).
#include "document_host/document_host.h"
#include "workspace/workspace.h"

namespace kova::workspace {

// The record's cells a pair close reads and writes.
struct PairCloseHostCells {
  // Read-only here: tabs leave the record through the workspace's own calls, never through this
  // reference.
  const TabsRecord& tab_state;
  document_transitions::ExternalChangeState& external_changes;
};

// Translates the pair close's questions and steps into calls on one workspace. It holds references
// to the workspace and its record, so it must not outlive them.
class PairCloseHostAdapter final : public comparison::PairCloseHost {
 public:
  using AskBeforeClose = std::function<void(host::DocumentHost&, std::function<void(dialogs::CloseChoice)>)>;
  PairCloseHostAdapter(PairCloseHostCells cells, Workspace& workspace, AskBeforeClose ask)
      : cells_(cells), ws_(workspace), ask_(std::move(ask)) {}

  bool window_shows_prompt() const override { return ws_.window_shows_prompt(); }
  bool ready_to_close(host::DocumentHost& host, std::function<void()> again) override {
    // Only Ready counts as yes; any other answer reads as false, and `again` has been handed to
    // the workspace along with the question.
    return ws_.check_readiness(host, std::move(again), {TransitionKind::Closing, false, true}) == Readiness::Ready;
  }
  void ask_before_close(host::DocumentHost& host, std::function<void(dialogs::CloseChoice)> answer) override {
    ask_(host, std::move(answer));
  }
  void save_before_close(host::DocumentHost& host) override { ws_.save_steps().save_host_document(&host, false, true); }
  void dismiss_application_dialog() override { ws_.dismiss_application_dialog(); }
  // Gives the error's text on failure and an empty optional on success. Both members go to the
  // sessions in one close_group call, and no tab is touched here; that is left to
  // remove_closed_tabs.
  std::optional<std::string> close_documents(const std::vector<comparison::ClosingMember>& closing) override {
    std::vector<DocumentSessions::GroupClose> members;
    for (const auto& [host, discard] : closing) members.push_back({host->session().context, discard});
    if (auto closed = document_sessions()->close_group(members); !closed) return Workspace::error_text(closed.error());
    return std::nullopt;
  }
  void remove_closed_tabs(const std::vector<comparison::ClosingMember>& closing, size_t position) override {
    // Read before the loop, because the record is live and removing entries changes it. With 3
    // tabs and active_tab 3 there is no active tab, so previous_id is 0 and had_active tells that
    // apart from a real id.
    const bool had_active = cells_.tab_state.active_tab < cells_.tab_state.tabs.size();
    const uint64_t previous_id = had_active ? cells_.tab_state.tabs[cells_.tab_state.active_tab].tab_id : 0;
    for (const auto& [host, discard] : closing) {
      document_transitions::forget_external_change(cells_.external_changes, host);
      (void)ws_.remove_tab_entry(host, discard);
    }
    ws_.close_status_popups();
    // Runs after every closed entry is gone, so the choice is made among the tabs that remain.
    ws_.select_tab_after_close(had_active, previous_id, position);
  }

 private:
  PairCloseHostCells cells_;
  Workspace& ws_;
  AskBeforeClose ask_;
};

std::unique_ptr<comparison::PairCloseHost> Workspace::make_pair_close_host(Workspace& workspace) {
  WorkspaceModel& m = workspace.model_;
  // Both cells refer to the same model, so later changes to the tabs are seen without copying.
  PairCloseHostCells cells{.tab_state = m, .external_changes = m};
  return std::make_unique<PairCloseHostAdapter>(
      cells, workspace, [&workspace](host::DocumentHost& host, std::function<void(dialogs::CloseChoice)> answer) {
        workspace.ask_before_close(host, std::move(answer));
      });
}

}  // namespace kova::workspace
