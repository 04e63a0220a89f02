// The window's side of closing a side-by-side pair (comparison/pair_close.h).
#include "document_host/document_host.h"
#include "workspace/workspace.h"

namespace kova::workspace {

class PairCloseHostAdapter final : public comparison::PairCloseHost {
 public:
  explicit PairCloseHostAdapter(Workspace& workspace) : ws_(workspace) {}

  std::optional<comparison::ComparisonClose>& record() override { return ws_.model_.comparison_close; }
  bool group_close_running() const override { return ws_.model_.close_prompts; }
  void set_group_close_running(bool running) override { ws_.model_.close_prompts = running; }
  void set_close_prompt_open(bool open) override { ws_.model_.close_prompt_open = open; }
  bool window_shows_prompt() const override { return ws_.window_shows_prompt(); }
  bool ready_to_close(host::DocumentHost& host, std::function<void()> again) override {
    return ws_.check_readiness(host, std::move(again), {TransitionKind::Closing, false, true}) == Readiness::Ready;
  }
  void ask_before_close(host::DocumentHost& host, std::function<void(dialogs::CloseChoice)> answer) override {
    ws_.ask_before_close(host, std::move(answer));
  }
  void save_before_close(host::DocumentHost& host) override { ws_.save_steps().save_host_document(&host, false, true); }
  void dismiss_application_dialog() override { ws_.dismiss_application_dialog(); }
  std::optional<std::string> close_documents(const std::vector<comparison::ClosingMember>& closing) override {
    std::vector<DocumentSessions::GroupClose> members;
    for (const auto& [host, discard] : closing) members.push_back({host->session().context, discard});
    if (auto closed = document_sessions()->close_group(members); !closed) return Workspace::error_text(closed.error());
    return std::nullopt;
  }
  void remove_closed_tabs(const std::vector<comparison::ClosingMember>& closing, size_t position) override {
    const WorkspaceModel& m = ws_.model_;
    const bool had_active = m.active_tab < m.tabs.size();
    const uint64_t previous_id = had_active ? m.tabs[m.active_tab].tab_id : 0;
    for (const auto& [host, discard] : closing) {
      document_transitions::forget_external_change(ws_.model_, host);
      (void)ws_.remove_tab_entry(host, discard);
    }
    ws_.close_status_popups();
    ws_.select_tab_after_close(had_active, previous_id, position);
  }

 private:
  Workspace& ws_;
};

std::unique_ptr<comparison::PairCloseHost> Workspace::make_pair_close_host(Workspace& workspace) {
  return std::make_unique<PairCloseHostAdapter>(workspace);
}

}  // namespace kova::workspace
