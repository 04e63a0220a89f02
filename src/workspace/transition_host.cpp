// The window's side of its transitions, of the open queue's routing and of the external-change
// checks: the readiness seam the transitions ask, what the routing and the checks read and change
// of the window, and the window's entries into the queue and the routing
// (document_transitions/routing.h, document_transitions/external_change.h).
#include "document_host/document_host.h"
#include "document_transitions/open_routing.h"
#include "document_transitions/routing.h"
#include "framework/app.h"
#include "framework/window.h"
#include "workspace/background.h"
#include "workspace/lifecycle.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace fs = std::filesystem;

// ---- the transitions' seam ----

QObject* Workspace::transition_owner() { return this; }
QWidget* Workspace::transition_window() const { return window_; }
PendingTransitionSlot& Workspace::transition_slot() { return model_.pending_transition; }
bool Workspace::holds_host(const host::DocumentHost& host) const { return tab_of(&host).has_value(); }
void Workspace::give_up_application_dialog() { dismiss_application_dialog(); }

void Workspace::transition_refused(std::optional<EditWindowError> error) {
  if (error) model_.notice_secondary = error_text(*error);
  model_.application_dialog = false;
  model_.notify();
}

void Workspace::composition_failed(std::string notice) {
  model_.notice_secondary = std::move(notice);
  dismiss_application_dialog();
  model_.notify();
}

void Workspace::transition_resumed() {
  advance_folder_open();
  process_open_queue();
}

// ---- what the routing asks of the window ----

std::vector<document_transitions::RoutingHost*> Workspace::routing_windows() {
  std::vector<document_transitions::RoutingHost*> out;
  for (const auto& other : open_workspaces()) {
    if (other) out.push_back(other.data());
  }
  return out;
}

void Workspace::show_and_focus() { show_and_focus_window(*this); }

OpenQueueBlockers Workspace::queue_blockers() const {
  OpenQueueBlockers b;
  b.open_in_flight = !model_.in_flight_opens.empty();
  b.pending_transition = model_.pending_transition.pending();
  b.dialog_open = model_.dialog_open;
  b.prompt_shown = window_shows_prompt();
  b.window_closing = model_.window_closing;
  b.application_dialog = model_.application_dialog;
  b.path_check_running = requests_ && requests_->path_checks_running();
  b.folder_open_pending = model_.pending_folder_open.has_value();
  return b;
}

void Workspace::dismiss_close_question() {
  prompt_wait_ = {};
  if (window_) window_->dismiss_prompt();
  dismiss_application_dialog();
}

void Workspace::open_untitled(std::optional<std::string> link_target, uint64_t sequence) {
  open_document(std::nullopt, false, std::move(link_target), OpenTarget{}, sequence);
}

// ---- the window's entries into the queue and the routing ----

bool Workspace::enqueue_open_request(OpenRequest request) {
  return document_transitions::enqueue_open_request(*this, std::move(request));
}

void Workspace::process_open_queue() { document_transitions::process_open_queue(*this); }

bool Workspace::find_window_with_document(const OpenRequest& request) {
  if (!request.path) return false;
  return find_window_with_document(request, {document_transitions::request_absolute(*request.path)});
}

bool Workspace::find_window_with_document(const OpenRequest& request, const std::vector<fs::path>& forms) {
  return document_transitions::find_window_with_document(*this, request, forms);
}

bool Workspace::accept_open_if_present(const OpenRequest& request, const std::vector<fs::path>& paths, bool newest) {
  return document_transitions::accept_open_if_present(*this, request, paths, newest);
}

bool Workspace::offer_to_other_windows(const fs::path& path) {
  return document_transitions::offer_to_other_windows(*this, path);
}

}  // namespace kova::workspace

namespace kova::workspace {

// ---- what the external-change checks ask of the window ----

framework::Task<document_transitions::ExternalCheckResult> Workspace::check_file_identity(
    const host::DocumentHost& host) {
  return framework::spawn_blocking(
      [sessions = document_sessions(), ctx = host.session().context](const framework::CancelToken&) {
        return application_dialogs::file_identity_task(sessions, ctx);
      });
}

void Workspace::hold_document_writes(const host::DocumentHost& host) {
  std::erase_if(model_.queued_saves, [&host](const QueuedSave& q) { return q.host.data() == &host; });
  if (auto at = tab_of(&host)) model_.tabs[*at].autosave_task.stop();
}

void Workspace::reload_document(host::DocumentHost& host, const ExternalChangeRecord& record) {
  open_document(fs::path(record.path), false, std::nullopt,
                OpenTarget{.kind = OpenTargetKind::Reload, .host = QPointer<host::DocumentHost>(&host),
                           .host_revision = record.change.revision},
                ++model_.activation_generation);
}

void Workspace::on_mini_mode_ended() {
  model_.mini_mode = false;
  if (host::DocumentHost* host = active_document_host()) prompt_pending_external_change(host);
}

}  // namespace kova::workspace
