// The window's side of its drafts' prompts (comparison/recovery_prompt.h): its tabs, its opens
// and its session, answered from the workspace's record.
#include "common/path_form.h"
#include "document_host/document_host.h"
#include "document_host/background_tasks.h"
#include "workspace/lifecycle.h"
#include "workspace/session_root.h"
#include "workspace/workspace.h"

namespace kova::workspace {

class RecoveryHostAdapter final : public recovery::RecoveryHost {
 public:
  explicit RecoveryHostAdapter(Workspace& workspace) : ws_(workspace) {}

  QObject* owner() override { return &ws_; }
  framework::Window* prompt_window() override { return ws_.window_; }
  bool window_removed() const override { return ws_.model_.window_removed; }
  bool dialog_open() const override { return ws_.model_.dialog_open; }
  void set_dialog_open(bool open) override { ws_.model_.dialog_open = open; }
  bool window_shows_prompt() const override { return ws_.window_shows_prompt(); }
  bool opening() const override { return !ws_.model_.in_flight_opens.empty(); }
  bool may_offer_unasked() const override {
    const WorkspaceModel& m = ws_.model_;
    return !(m.window_removed || m.dialog_open || m.window_closing || m.close_prompts || m.application_dialog ||
             ws_.window_shows_prompt() || !m.in_flight_opens.empty() || m.pending_transition.pending() ||
             !m.open_queue.empty());
  }
  std::optional<framework::Instant> active_restored_at() const override {
    const WorkspaceModel& m = ws_.model_;
    if (m.active_tab >= m.tabs.size()) return std::nullopt;
    return m.tabs[m.active_tab].restored_at;
  }
  std::optional<std::filesystem::path> document_path(const host::DocumentHost& host) const override {
    return document_host_path(host);
  }
  std::optional<size_t> tab_showing(const std::filesystem::path& path) const override {
    const auto& tabs = ws_.model_.tabs;
    for (size_t i = 0; i < tabs.size(); ++i) {
      if (!tabs[i].host) continue;
      const auto shown = document_host_path(*tabs[i].host);
      if (shown && path_form::same(shown->string(), path.string())) return i;
    }
    return std::nullopt;
  }
  host::DocumentHost* tab_host(size_t index) override {
    return index < ws_.model_.tabs.size() ? ws_.model_.tabs[index].host.get() : nullptr;
  }
  void show_tab(size_t index) override {
    WorkspaceModel& m = ws_.model_;
    show_and_focus_window(ws_);
    if (m.home_shown || m.active_tab != index) ws_.activate_tab(index, ++m.activation_generation, ActivateOptions{});
  }
  void open_draft(recovery::DraftOpen how, const markdown_session::RecoveryEntry& entry,
                  host::DocumentHost* replaced) override {
    OpenTarget target{.kind = how == recovery::DraftOpen::DiskVersion ? OpenTargetKind::DiskVersion
                                                                      : OpenTargetKind::Draft,
                      .save_as = how == recovery::DraftOpen::SaveAs};
    target.recovery = entry;
    if (replaced) {
      target.host = QPointer<host::DocumentHost>(replaced);
      target.host_revision = replaced->status().revision;
    }
    const auto path = how == recovery::DraftOpen::SaveAs ? std::nullopt : entry.document_path;
    ws_.open_document(path, false, std::nullopt, target, ++ws_.model_.activation_generation);
  }
  std::optional<std::filesystem::path> session_folder() const override {
    if (!ws_.model_.session) return std::nullopt;
    return ws_.model_.session->folder;
  }
  recovery::DraftRemoval draft_removal() override {
    SessionContext ctx{ws_.model_.session->service, ws_.model_.label, {}};
    return [sessions = document_sessions(), ctx](const markdown_session::RecoveryEntry& entry) {
      return dismiss_recovery_task(sessions, ctx, entry);
    };
  }
  void set_prompt_wait(dialogs::DialogWait wait) override { ws_.prompt_wait_ = std::move(wait); }
  void process_open_queue() override { ws_.process_open_queue(); }
  void end_prompt_flow() override { ws_.model_.prompt_flow = false; }
  bool offer_in_another_window(const markdown_session::RecoveryEntry& entry) override {
    for (const auto& other : open_workspaces()) {
      if (other && other.data() != &ws_ && other->recovery().take_recovery_offer(entry)) return true;
    }
    return false;
  }
  std::optional<comparison::RecoveryListFn> recovery_listing() override {
    if (!ws_.model_.session) return std::nullopt;
    SessionContext ctx{ws_.model_.session->service, ws_.model_.label, {}};
    return comparison::RecoveryListFn([sessions = document_sessions(), ctx](std::shared_ptr<std::atomic<bool>> cancel) {
      return recovery_ui::list_recovery_task(sessions, ctx, std::move(cancel));
    });
  }

 private:
  Workspace& ws_;
};

std::unique_ptr<recovery::RecoveryHost> Workspace::make_recovery_host(Workspace& workspace) {
  return std::make_unique<RecoveryHostAdapter>(workspace);
}

}  // namespace kova::workspace
