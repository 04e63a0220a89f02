// The window's side of the external-change checks: the state they keep in the window's record,
// the file identity read on the pool, and the answers carried out on the window's tabs.
#include "workspace/external_change_host.h"

#include "document_host/document_host.h"
#include "framework/app.h"
#include "framework/window.h"
#include "document_host/background_tasks.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace fs = std::filesystem;

document_transitions::ExternalChangeState& ExternalChangeHost::external_state() { return cells_.state; }
QObject* ExternalChangeHost::transition_owner() { return &ws_; }
framework::Window* ExternalChangeHost::window_handle() const { return ws_.window_handle(); }
std::vector<host::DocumentHost*> ExternalChangeHost::document_hosts() const {
  return ws_.explorer_host().document_hosts();
}
bool ExternalChangeHost::holds_host(const host::DocumentHost& host) const { return ws_.tab_of(&host).has_value(); }
bool ExternalChangeHost::window_shows_prompt() const { return ws_.window_shows_prompt(); }
bool ExternalChangeHost::workspace_question_open() const {
  return cells_.dialogs.dialog_open;
}
// The flag is the window's shared dialog flag: while it is set, folder_open_idle() is false and a
// request to open a folder is dropped.
void ExternalChangeHost::set_workspace_question_open(bool open) {
  cells_.dialogs.dialog_open = open;
}

// Either one is enough: an open still in flight, or a transition waiting on a document. A folder
// open waits on the same two conditions.
bool ExternalChangeHost::opens_pending() const {
  return !cells_.routing.in_flight_opens.empty() || cells_.dialogs.pending_transition.pending();
}

bool ExternalChangeHost::mini_mode() const {
  return cells_.dialogs.mini_mode;
}
void ExternalChangeHost::give_up_application_dialog() { ws_.dismiss_application_dialog(); }

framework::Task<document_transitions::ExternalCheckResult> ExternalChangeHost::check_file_identity(
    const host::DocumentHost& host) {
  // The work runs on the pool, so it captures the shared sessions and the context instead of the
  // host reference, which may not outlive the wait.
  return framework::spawn_blocking(
      [sessions = document_sessions(), ctx = host.session().context](const framework::CancelToken&) {
        return application_dialogs::file_identity_task(sessions, ctx);
      });
}

void ExternalChangeHost::hold_document_writes(const host::DocumentHost& host) {
  // Matched by the host's address, so saves queued for other documents stay in the queue.
  std::erase_if(cells_.dialogs.queued_saves, [&host](const QueuedSave& q) { return q.host.data() == &host; });
  // A host without a tab in this window has no autosave to stop here.
  if (auto at = ws_.tab_of(&host)) cells_.tab_state.tabs[*at].autosave_task.stop();
}

void ExternalChangeHost::reload_document(host::DocumentHost& host, const ExternalChangeRecord& record) {
  // The target carries the recorded revision and a QPointer, which turns null if the host is
  // destroyed first. The generation is raised before it is passed: at 7, the open gets 8 and 8
  // stays stored.
  ws_.open_document(fs::path(record.path), false, std::nullopt,
                    OpenTarget{.kind = OpenTargetKind::Reload,
                               .host = QPointer<host::DocumentHost>(&host),
                               .host_revision = record.change.revision},
                    ++cells_.tab_state.activation_generation);
}

void ExternalChangeHost::save_document_as(host::DocumentHost& host) { ws_.save_steps().save_host_document(&host, true, false); }
void ExternalChangeHost::discard_document(host::DocumentHost& host) { ws_.close_tab_of_host(&host, true); }

std::shared_ptr<host::DocumentSessions> ExternalChangeHost::document_sessions() const {
  // The qualifier is needed: a plain document_sessions() would find this member first and recurse
  // without end.
  return workspace::document_sessions();
}
void ExternalChangeHost::file_rewritten() { ws_.explorer().reload_expanded_folders(); }

// ---- the window's entries into the checks ----

ExternalChangeCells Workspace::external_change_cells() {
  // Each cell is a reference into the one model_, so a change made through the host is at once
  // visible to the window's other steps.
  return {.tab_state = model_, .dialogs = model_, .routing = model_, .state = model_};
}

bool Workspace::prompt_pending_external_change(host::DocumentHost* host) {
  // The namespace picks the free function over this member of the same name; external_change_host_
  // must already be set.
  return document_transitions::prompt_pending_external_change(*external_change_host_, host);
}

}  // namespace kova::workspace
