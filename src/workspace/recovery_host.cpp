// The window's side of its drafts' prompts (comparison/recovery_prompt.h): its tabs, its opens
// and its session, answered from the workspace's record.
#include "common/path_form.h"
#include "document_host/document_host.h"
#include "document_host/background_tasks.h"
#include "workspace/lifecycle.h"
#include "workspace/session_root.h"
#include "workspace/workspace.h"

namespace kova::workspace {

// The record's cells the drafts' prompts read and write.
struct RecoveryCells {
  // The identity is only read; the other cells are changed as prompts open, tabs are shown and
  // drafts are opened.
  const IdentityRecord& identity;
  TabsRecord& tab_state;
  DialogsRecord& dialogs;
  document_transitions::RoutingRecord& routing;
  dialogs::DialogWait& prompt_wait;
};

// Answers from live references into the workspace and its model, so it must not outlive the
// workspace.
class RecoveryHostAdapter final : public recovery::RecoveryHost {
 public:
  RecoveryHostAdapter(RecoveryCells cells, Workspace& workspace) : cells_(cells), ws_(workspace) {}

  QObject* owner() override { return &ws_; }
  framework::Window* prompt_window() override { return ws_.window_handle(); }
  bool window_shows_prompt() const override { return ws_.window_shows_prompt(); }
  bool opening() const override { return !cells_.routing.in_flight_opens.empty(); }
  // Stricter than opening(): a closing window, any dialog or prompt, a pending transition or a
  // queued open also rules out an offer the user did not ask for.
  bool may_offer_unasked() const override {
    const RecoveryCells& m = cells_;
    return !(m.dialogs.window_removed || m.dialogs.dialog_open || m.dialogs.window_closing ||
             m.dialogs.close_prompts || m.dialogs.application_dialog || ws_.window_shows_prompt() ||
             !m.routing.in_flight_opens.empty() || m.dialogs.pending_transition.pending() ||
             !m.routing.open_queue.empty());
  }
  std::optional<framework::Instant> active_restored_at() const override {
    const RecoveryCells& m = cells_;
    // An index past the last tab gives no time, the same answer as a tab that never had a draft
    // restored.
    if (m.tab_state.active_tab >= m.tab_state.tabs.size()) return std::nullopt;
    return m.tab_state.tabs[m.tab_state.active_tab].restored_at;
  }
  std::optional<std::filesystem::path> document_path(const host::DocumentHost& host) const override {
    return document_host_path(host);
  }
  // Returns the first tab whose document has this path, compared by path_form::same and not by
  // plain string equality. Tabs without a host or a path are passed over.
  std::optional<size_t> tab_showing(const std::filesystem::path& path) const override {
    const auto& tabs = cells_.tab_state.tabs;
    for (size_t i = 0; i < tabs.size(); ++i) {
      if (!tabs[i].host) continue;
      const auto shown = document_host_path(*tabs[i].host);
      if (shown && path_form::same(shown->string(), path.string())) return i;
    }
    return std::nullopt;
  }
  // An index kept from an earlier lookup may be past the end once tabs have closed; it then yields
  // null.
  host::DocumentHost* tab_host(size_t index) override {
    return index < cells_.tab_state.tabs.size() ? cells_.tab_state.tabs[index].host.get() : nullptr;
  }
  void show_tab(size_t index) override {
    RecoveryCells& m = cells_;
    show_and_focus_window(ws_);
    // The index alone is not enough: with home shown and active_tab already 2, showing tab 2 must
    // still activate it to bring the document into view. The generation rises only when an
    // activation really takes place.
    if (m.tab_state.home_shown || m.tab_state.active_tab != index)
      ws_.activate_tab(index, ++m.tab_state.activation_generation, ActivateOptions{});
  }
  // Turns the user's choice into an open target that carries a copy of the draft. DiskVersion gets
  // its own kind; other choices open as Draft, with SaveAs setting the save_as flag.
  void open_draft(recovery::DraftOpen how, const markdown_session::RecoveryEntry& entry,
                  host::DocumentHost* replaced) override {
    OpenTarget target{.kind = how == recovery::DraftOpen::DiskVersion ? OpenTargetKind::DiskVersion
                                                                      : OpenTargetKind::Draft,
                      .save_as = how == recovery::DraftOpen::SaveAs};
    target.recovery = entry;
    if (replaced) {
      target.host = QPointer<host::DocumentHost>(replaced);
      // The revision is recorded with the host, so the target states which state of the document
      // it was meant to replace.
      target.host_revision = replaced->status().revision;
    }
    // Saving as a new file passes no path, so the open is not tied to the draft's original
    // document.
    const auto path = how == recovery::DraftOpen::SaveAs ? std::nullopt : entry.document_path;
    ws_.open_document(path, false, std::nullopt, target, ++cells_.tab_state.activation_generation);
  }
  std::optional<std::filesystem::path> session_folder() const override {
    if (!cells_.identity.session) return std::nullopt;
    return cells_.identity.session->folder;
  }
  recovery::DraftRemoval draft_removal() override {
    SessionContext ctx{cells_.identity.session->service, cells_.identity.label, {}};
    // The returned function captures the sessions and context by value and not the adapter, so it
    // can be run without touching the window.
    return [sessions = document_sessions(), ctx](const markdown_session::RecoveryEntry& entry) {
      return dismiss_recovery_task(sessions, ctx, entry);
    };
  }
  // Stored in the workspace's own prompt_wait_, the cell that other prompts of this window use
  // too, so a new wait replaces the one before.
  void set_prompt_wait(dialogs::DialogWait wait) override { cells_.prompt_wait = std::move(wait); }
  void process_open_queue() override { ws_.process_open_queue(); }
  void end_prompt_flow() override { cells_.routing.prompt_flow = false; }
  // Asks the other workspaces in turn and stops at the first that takes the draft, so it is
  // offered in one window at most. This window is skipped, and so are those destroyed during the
  // loop.
  bool offer_in_another_window(const markdown_session::RecoveryEntry& entry) override {
    for (const auto& other : open_workspaces()) {
      if (other && other.data() != &ws_ && other->recovery().take_recovery_offer(entry)) return true;
    }
    return false;
  }
  std::optional<comparison::RecoveryListFn> recovery_listing() override {
    // No session means no listing function at all, which the caller can tell apart from a listing
    // that finds nothing.
    if (!cells_.identity.session) return std::nullopt;
    SessionContext ctx{cells_.identity.session->service, cells_.identity.label, {}};
    // The cancel flag comes with each call, so one listing can be stopped without affecting
    // another made from the same function.
    return comparison::RecoveryListFn([sessions = document_sessions(), ctx](std::shared_ptr<std::atomic<bool>> cancel) {
      return recovery_ui::list_recovery_task(sessions, ctx, std::move(cancel));
    });
  }

 private:
  RecoveryCells cells_;
  Workspace& ws_;
};

std::unique_ptr<recovery::RecoveryHost> Workspace::make_recovery_host(Workspace& workspace) {
  WorkspaceModel& m = workspace.model_;
  // One model serves as four records, and the wait is bound separately because it lives in the
  // workspace itself.
  RecoveryCells cells{
      .identity = m, .tab_state = m, .dialogs = m, .routing = m, .prompt_wait = workspace.prompt_wait_};
  return std::make_unique<RecoveryHostAdapter>(cells, workspace);
}

}  // namespace kova::workspace
