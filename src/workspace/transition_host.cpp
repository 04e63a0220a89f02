// The window's side of its transitions and of the open queue's routing: the readiness seam the
// transitions ask, what the request road and the routing read and change of the window
// (document_transitions/routing.h), and the window's entries into the queue and the routing.
#include "workspace/transition_host.h"

#include "document_host/document_host.h"
#include "document_transitions/open_routing.h"
#include "document_transitions/routing.h"
#include "framework/app.h"
#include "framework/window.h"
#include "document_host/background_tasks.h"
#include "workspace/lifecycle.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace fs = std::filesystem;

// ---- the transitions' seam ----

QObject* TransitionHost::transition_owner() { return &ws_; }
QWidget* TransitionHost::transition_window() const { return ws_.window_handle(); }
// Handed out by reference, so a transition parked or cleared through it changes the window's own
// record.
PendingTransitionSlot& TransitionHost::transition_slot() {
  return cells_.dialogs.pending_transition;
}
bool TransitionHost::holds_host(const host::DocumentHost& host) const { return ws_.tab_of(&host).has_value(); }
void TransitionHost::give_up_application_dialog() { ws_.dismiss_application_dialog(); }

// Without an error no notice is shown, yet the application_dialog flag is still cleared.
// queue_blockers reports that flag, so a refusal that left it set would keep being reported as a
// blocker of the open queue.
void TransitionHost::transition_refused(std::optional<EditWindowError> error) {
  if (error) services_.notice(framework::Notice::Secondary, Workspace::error_text(*error));
  cells_.dialogs.application_dialog = false;
  services_.redraw();
}

void TransitionHost::composition_failed(std::string notice) {
  services_.notice(framework::Notice::Secondary, std::move(notice));
  ws_.dismiss_application_dialog();
  services_.redraw();
}

// The pending folder open goes first because queue_blockers counts it as a blocker: if advancing
// it clears pending_folder_open, the queue run that follows already sees the window without it.
void TransitionHost::transition_resumed() {
  ws_.folder_open().advance_folder_open();
  ws_.process_open_queue();
}

// ---- what the request road asks of the window ----

std::optional<fs::path> TransitionHost::active_document_folder() const {
  // With the home view shown there is no active document for this purpose, even if tabs are still
  // open behind it.
  const host::DocumentHost* host = ws_.home_shown() ? nullptr : ws_.active_document_host();
  if (!host || !host->status().path) return std::nullopt;
  const fs::path file(*host->status().path);
  // A bare name such as "a.md" has no parent, and parent_path() would give an empty path; callers
  // get nullopt instead.
  if (!file.has_parent_path()) return std::nullopt;
  return file.parent_path();
}
std::optional<fs::path> TransitionHost::explorer_root() const {
  return cells_.folder.explorer_root;
}
// This value is not kept in the window's cells: it is what start_open_dialog_task stores through
// remember_open_folder.
std::optional<fs::path> TransitionHost::last_open_folder() const {
  return document_transitions::remembered_open_folder();
}
bool TransitionHost::home_shown() const { return ws_.home_shown(); }
bool TransitionHost::explorer_holds(const fs::path& path) const { return ws_.explorer().holds(path); }
bool TransitionHost::file_preview_enabled() const { return ws_.file_preview_enabled(); }

void TransitionHost::request_open_folder(const fs::path& folder, const OpenRequest& request) {
  ws_.folder_open().request_open_folder(folder, request);
}

bool TransitionHost::continue_layout_restore(const fs::path& path, const std::optional<std::string>& link_target) {
  // The pending member's group comes back in place; the link is followed once it is shown.
  return comparison::continue_layout_restore(ws_.layout_host(), path, link_target);
}

// Walks the tabs from the left and returns the first match; tabs without a host or without a path
// are skipped but still count in the index. With tabs [no host, /n/a.md, /n/b.md], asking for
// /n/b.md gives 2.
std::optional<size_t> TransitionHost::tab_showing(const fs::path& path) const {
  const auto& tabs = cells_.tab_state.tabs;
  for (size_t i = 0; i < tabs.size(); ++i) {
    if (!tabs[i].host) continue;
    // path::compare works on the path's elements and never asks the disk, so /n/x/../a.md does not
    // match a tab showing /n/a.md.
    if (auto shown = document_host_path(*tabs[i].host); shown && shown->compare(path) == 0) return i;
  }
  return std::nullopt;
}

// An index past the last tab changes nothing but the redraw, so a tab closed in the meantime does
// no harm here.
void TransitionHost::end_tab_preview(size_t index) {
  if (index < cells_.tab_state.tabs.size()) cells_.tab_state.tabs[index].preview = false;
  services_.redraw();
}

void TransitionHost::activate_tab(size_t index, uint64_t sequence, const std::optional<std::string>& link_target) {
  ws_.activate_tab(index, sequence, ActivateOptions{.link_target = link_target});
}

void TransitionHost::open_document(PathOpen open) { ws_.open_document(std::move(open)); }
void TransitionHost::path_check_finished() { ws_.process_open_queue(); }

void TransitionHost::start_open_dialog_task(framework::OneShotReceiver<std::vector<fs::path>> answer, bool flag) {
  // The receiver's readiness callback runs where the dialog answers: come back to the UI
  // thread before touching the workspace.
  auto receiver = std::make_shared<framework::OneShotReceiver<std::vector<fs::path>>>(std::move(answer));
  QPointer<Workspace> weak(&ws_);
  // The host is a part of its workspace: alive while `weak` is.
  receiver->on_ready([this, weak, receiver, flag] {
    framework::foreground_executor().post([this, weak, receiver, flag] {
      auto paths = receiver->take();
      // `weak` is tested before any use of cells_, since this host ends with its workspace. A
      // missing or empty answer stops here and leaves the remembered folder, the held-back open
      // and the queue untouched.
      if (!weak || !paths || paths->empty()) return;
      // Must come before the loop, which moves the paths out of the vector.
      document_transitions::remember_open_folder(paths->front());
      cells_.folder.open_task.stop();
      cells_.routing.held_back_open.reset();
      // All paths are queued in the order of the answer before the queue is processed once; two
      // picked files make two requests, each with the same `flag`.
      for (auto& path : *paths) {
        weak->enqueue_open_request(OpenRequest{.path = std::move(path), .require_file = flag, .from_open_dialog = true});
      }
      weak->process_open_queue();
    });
  });
}

// ---- what the routing asks of the window ----

document_transitions::RoutingRecord& TransitionHost::routing() { return cells_.routing; }
const document_transitions::RoutingRecord& TransitionHost::routing() const { return cells_.routing; }
uint64_t& TransitionHost::activation_generation() {
  return cells_.tab_state.activation_generation;
}

// The pointers are borrowed from the workspaces that own the hosts: use the list at once and don't
// keep it, as a window may close later.
std::vector<document_transitions::RoutingHost*> TransitionHost::routing_windows() {
  std::vector<document_transitions::RoutingHost*> out;
  for (const auto& other : open_workspaces()) {
    if (other) out.push_back(&other->transition_host());
  }
  return out;
}

framework::Window* TransitionHost::window_handle() const { return ws_.window_handle(); }
void TransitionHost::show_and_focus() { show_and_focus_window(ws_); }

// A snapshot taken at the call: the prompt is asked of the window, the other fields are read from
// the record. Take a new one after anything that may open a dialog or start a close.
OpenQueueBlockers TransitionHost::queue_blockers() const {
  OpenQueueBlockers b;
  b.dialog_open = cells_.dialogs.dialog_open;
  b.prompt_shown = ws_.window_shows_prompt();
  b.window_closing = cells_.dialogs.window_closing;
  b.application_dialog = cells_.dialogs.application_dialog;
  b.folder_open_pending = cells_.folder.pending_folder_open.has_value();
  return b;
}

// The wait set up with the question is replaced first, so it is no longer the window's current
// wait when the prompt goes. A window without a handle skips only the prompt step.
void TransitionHost::dismiss_close_question() {
  cells_.prompt_wait = {};
  if (auto* window = ws_.window_handle()) window->dismiss_prompt();
  ws_.dismiss_application_dialog();
}

void TransitionHost::set_prompt_wait(dialogs::DialogWait wait) { cells_.prompt_wait = std::move(wait); }
size_t TransitionHost::tab_count() const {
  return cells_.tab_state.tabs.size();
}

// The missing path is what makes the document untitled; the link target and sequence travel on as
// they do for other opens.
void TransitionHost::open_untitled(std::optional<std::string> link_target, uint64_t sequence) {
  ws_.open_document(std::nullopt, false, std::move(link_target), OpenTarget{}, sequence);
}

document_transitions::PathLookupFn TransitionHost::route_lookup() const { return cells_.route_lookup; }
// The cell refers to the workspace's unique_ptr, not to the object in it, so requests made after
// this host are still found. Until then the result is null; ownership stays with the workspace.
OpenPathRequests* TransitionHost::path_requests() { return cells_.requests.get(); }
std::set<std::string>& TransitionHost::favorite_folders() {
  return cells_.library_state.favorite_folders;
}

bool TransitionHost::offer_folder_elsewhere(const fs::path& folder, bool activate) {
  return ws_.folder_open().find_window_with_folder(folder, std::nullopt, activate) != nullptr;
}

std::optional<uint64_t> TransitionHost::is_restoring_path(const fs::path& path) const {
  return comparison::is_restoring_path(cells_.layout, path);
}

// ---- the window's entries into the queue and the routing ----

TransitionCells Workspace::transition_cells() {
  // Six of the members are bound to model_, each reference taking its own part of that one record.
  // Nothing is copied, so the host's writes are the window's state. The initialisers must keep the
  // order in which TransitionCells declares its members.
  return {.tab_state = model_,
          .dialogs = model_,
          .folder = model_,
          .library_state = model_,
          .routing = model_,
          .layout = model_,
          .prompt_wait = prompt_wait_,
          .route_lookup = route_lookup_,
          .requests = requests_};
}

void Workspace::show_and_focus() { show_and_focus_window(*this); }

// Queueing and processing are separate calls, which lets start_open_dialog_task add several
// requests before one process_open_queue.
bool Workspace::enqueue_open_request(OpenRequest request) {
  return document_transitions::enqueue_open_request(*transition_host_, std::move(request));
}

void Workspace::process_open_queue() { document_transitions::process_open_queue(*transition_host_); }

}  // namespace kova::workspace
