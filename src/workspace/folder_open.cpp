// A folder becomes the window's workspace: the request (or the window that already shows the
// folder takes it), the advance through its waits and checks, the batch close of the tabs, the
// finish that makes the folder the root and brings back its saved tabs, and the entry points that
// queue open requests for the home screen and for dropped files.
#include "workspace/folder_open.h"

#include <variant>

#include "app/settings.h"
#include "document_host/document_host.h"
#include "folder_explorer/explorer_actions.h"
#include "folder_explorer/folder_tree.h"
#include "framework/app.h"
#include "framework/task.h"
#include "home/home.h"
#include "comparison/layout_store.h"
#include "workspace/lifecycle.h"
#include "comparison/recovery_catalog.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace fs = std::filesystem;

namespace {

bool folder_open_is_directory(const fs::path& path) {
  const document_transitions::PathLookup found = document_transitions::look_up_requested_path(path);
  return found.metadata_read && found.directory;
}

bool folder_open_same_folder(const fs::path& a, const fs::path& b) {
  return folder_tree::path_key(a) == folder_tree::path_key(b);
}

bool folder_open_sidebar_hidden() {
  const auto* s = installed_settings();
  return s && !s->sidebar_visible;
}

// The newest saved layout of `folder` that no live window shows.
std::optional<records::SavedLayout> folder_open_saved_layout(const fs::path& folder) {
  const auto* store = framework::App::get().try_global<LayoutStore>();
  if (!store) return std::nullopt;
  for (auto it = store->book.windows.rbegin(); it != store->book.windows.rend(); ++it) {
    if (!it->folder || !folder_open_same_folder(*it->folder, folder)) continue;
    if (auto shown = store->open.find(it->id); shown != store->open.end() && !shown->second.isNull()) continue;
    return *it;
  }
  return std::nullopt;
}

void folder_open_record_shortcut(const WorkspaceModel& model, const fs::path& folder) {
  if (!model.library) return;
  model.library->enqueue_request(
      library::LibraryRequest{.kind = library::LibraryRequest::Kind::AddFolderShortcut, .path = folder.string()});
}

}  // namespace

FolderOpenLookup look_up_folder_open(const fs::path& folder, const std::optional<fs::path>& reveal_folder) {
  FolderOpenLookup out;
  out.folder_ok = folder_open_is_directory(folder);
  if (reveal_folder) out.reveal_ok = folder_open_is_directory(*reveal_folder);
  return out;
}

// ---- the request ----

void Workspace::request_open_folder(const fs::path& folder, const OpenRequest& request) {
  fs::path target = folder;
  std::optional<fs::path> reveal;
  if (request.favorite_folder && model_.explorer_root) {
    // A favourite inside this window's folder is revealed there; the call may name the root
    // and carry the favourite as the request's path.
    const bool names_root = folder_open_same_folder(folder, *model_.explorer_root) && request.path;
    const fs::path favourite = names_root ? *request.path : folder;
    if (folder_tree::is_at_or_below(favourite, *model_.explorer_root)) {
      target = *model_.explorer_root;
      reveal = favourite;
    }
  }
  if (find_window_with_folder(target, reveal, true)) return;
  request_open_folder(target, std::move(reveal));
}

bool Workspace::folder_open_idle() const {
  return !window_shows_prompt() && !model_.close_prompts && !model_.close_prompt_open && !model_.window_closing &&
         !model_.pending_folder_open && !model_.dialog_open && !model_.application_dialog;
}

void Workspace::request_open_folder(const fs::path& folder, std::optional<fs::path> reveal_folder) {
  // 1, 4. A busy window, a second request among them, drops it without a word.
  if (!folder_open_idle()) return;
  // 2. Already this window's workspace.
  if (model_.explorer_root && folder_open_same_folder(*model_.explorer_root, folder)) {
    folder_open_record_shortcut(model_, folder);
    show_folder_workspace();
    if (reveal_folder) reveal_folder_in_explorer(*reveal_folder);
    if (!model_.open_queue.empty()) hand_over_to_open_queue();
    return;
  }
  // 3.
  model_.pending_folder_open = PendingFolderOpen{folder, std::move(reveal_folder), false, ++model_.folder_open_counter};
  start_recovery_scan();
  advance_folder_open();
}

void Workspace::hand_over_to_open_queue() {
  model_.explorer.reveal = {};
  // The newest waiting request wins the activation of its tab.
  model_.open_queue.renumber_newest(++model_.activation_generation);
  process_open_queue();
}

void Workspace::drop_waiting_folder_open() {
  if (!model_.pending_folder_open || model_.pending_folder_open->closing_tabs) return;
  model_.pending_folder_open.reset();
  model_.folder_open_check.cancel();
}

// ---- the advance ----

bool Workspace::folder_open_waits() const {
  const auto* catalog = framework::App::get().try_global<RecoveryCatalog>();
  return !model_.in_flight_opens.empty() || model_.pending_transition.pending() || window_shows_prompt() ||
         (catalog && catalog->loading);
}

void Workspace::advance_folder_open() {
  if (!model_.pending_folder_open || model_.pending_folder_open->closing_tabs) return;
  if (folder_open_waits() || model_.folder_open_check.valid()) return;
  // The folders are read on the pool like every requested path; the open goes on with the answer.
  const PendingFolderOpen& pending = *model_.pending_folder_open;
  model_.folder_open_check = framework::spawn_blocking(
      [folder = pending.folder, reveal = pending.reveal_folder](const framework::CancelToken&) {
        return look_up_folder_open(folder, reveal);
      });
  QPointer<Workspace> weak(this);
  model_.folder_open_check.then_on(this, [weak, id = pending.id](framework::TaskResult<FolderOpenLookup> got) {
    if (weak) weak->continue_folder_open(id, got ? *got : FolderOpenLookup{});
  });
}

void Workspace::continue_folder_open(uint64_t id, FolderOpenLookup lookup) {
  model_.folder_open_check = {};
  // The answer belongs to this very open, and only while it still waits for it.
  if (!model_.pending_folder_open || model_.pending_folder_open->id != id || model_.pending_folder_open->closing_tabs)
    return;
  // Something began meanwhile; its end advances again (and looks again).
  if (folder_open_waits()) return;
  const PendingFolderOpen& pending = *model_.pending_folder_open;
  // 1, 2.
  if (!lookup.folder_ok) return refuse_folder_open(render_message(LocalizedMessage::make("layout.folderUnavailable")));
  if (pending.reveal_folder && !lookup.reveal_ok.value_or(false)) {
    return refuse_folder_open(home::favorite_folder_unavailable_message(*pending.reveal_folder));
  }
  // 3, 4. The drafts decide how the saved tabs come back.
  if (const auto* catalog = framework::App::get().try_global<RecoveryCatalog>(); catalog && catalog->error) {
    return refuse_folder_open(*catalog->error);
  }
  if (const RecoveryLookup ready = find_recovery_entry(""); const auto* refusal = std::get_if<std::string>(&ready)) {
    return refuse_folder_open(*refusal);
  }
  // 5. Every tab in order, by id: a step may change the list.
  std::vector<uint64_t> ids;
  for (const auto& tab : model_.tabs) ids.push_back(tab.tab_id);
  QPointer<Workspace> weak(this);
  for (const uint64_t tab_id : ids) {
    const auto index = tab_with_id(tab_id);
    // Gone during the checks: the open stays pending for the next advance.
    if (!index || !model_.tabs[*index].host) return;
    host::DocumentHost& host = *model_.tabs[*index].host;
    if (host.any_view_awaiting_host()) continue;
    auto again = [weak] {
      if (weak) weak->advance_folder_open();
    };
    const Readiness ready = check_readiness(host, std::move(again), ReadinessRules{TransitionKind::Ordinary, true, false});
    if (ready == Readiness::Waiting) return;
    // The host's refusal is already in the priority notice.
    if (ready == Readiness::Refused) return refuse_folder_open(std::nullopt);
  }
  // 6. The window's layout as it is now, under its current id.
  model_.layout_save_task.stop();
  register_with_layout_store();
  if (auto error = comparison::store_layouts({capture_saved_layout()})) return refuse_folder_open(*error);
  // 7. The groups close one after the other; the last close finishes the open.
  model_.pending_folder_open->closing_tabs = true;
  model_.pending_group_closes.clear();
  for (const auto& group : model_.groups) {
    if (tab_with_id(group.current_tab())) model_.pending_group_closes.push_back(group.current_tab());
  }
  model_.notify();
  close_next_queued_member();
}

void Workspace::refuse_folder_open(std::optional<std::string> text) {
  if (text) model_.notice_secondary = std::move(*text);
  // Ends the pending open with the other pending workspace operations.
  dismiss_application_dialog();
  model_.notify();
}

void Workspace::close_next_queued_member() {
  // A close under way (its prompt, a pair's answers, a settling host) goes on by itself.
  if (model_.close_prompt_open || model_.close_prompts || model_.pending_transition.pending()) return;
  while (!model_.pending_group_closes.empty()) {
    const uint64_t id = model_.pending_group_closes.front();
    model_.pending_group_closes.pop_front();
    // Ids of groups that are gone are skipped; a group still to be restored comes back first.
    const auto group = comparison::group_containing(model_.groups, id);
    if (!group) continue;
    close_group_member(*group);
    // Neither closed nor waiting: the close was refused, and the folder open ends with it.
    const bool waits = model_.close_prompt_open || model_.close_prompts || model_.pending_transition.pending();
    if (tab_with_id(id) && !waits && model_.pending_folder_open && model_.pending_folder_open->closing_tabs) {
      dismiss_application_dialog();
    }
    return;
  }
  finish_folder_open();
}

// ---- the finish ----

void Workspace::finish_folder_open() {
  if (!model_.tabs.empty() || !model_.in_flight_opens.empty() || !model_.pending_folder_open ||
      !model_.pending_folder_open->closing_tabs) {
    return;
  }
  // 1.
  PendingFolderOpen open = std::move(*model_.pending_folder_open);
  model_.pending_folder_open.reset();
  model_.pending_group_closes.clear();
  // 2, 3. A new layout session; the old layout stays stored under the old id.
  if (auto* store = framework::App::get().try_global<LayoutStore>()) comparison::unregister_layout(*store, model_.layout_id);
  model_.layout_id = new_layout_id();
  ++model_.generation;
  model_.groups.clear();
  model_.active_tab = 0;
  model_.restore_pending.clear();
  model_.restore_target.reset();
  model_.parked_request = {};
  // 4-7.
  std::optional<records::SavedLayout> saved = folder_open_saved_layout(open.folder);
  folder_open_record_shortcut(model_, open.folder);
  explorer_->set_root(open.folder);
  if (saved) {
    restore_folder_layout(std::move(*saved));
  } else {
    show_folder_workspace();
  }
  // 8.
  model_.sidebar_shown_temporarily = folder_open_sidebar_hidden();
  // 9, 10.
  if (open.reveal_folder) reveal_folder_in_explorer(*open.reveal_folder);
  if (!model_.open_queue.empty()) hand_over_to_open_queue();
  model_.notify();
}

void Workspace::show_folder_workspace() {
  // The explorer shows even when the sidebar setting hides it.
  model_.sidebar_shown_temporarily = folder_open_sidebar_hidden();
  if (!model_.tabs.empty()) {
    model_.explorer.reveal = {};
    activate_tab(model_.active_tab, ++model_.activation_generation, ActivateOptions{});
  } else {
    model_.home_shown = false;
    if (model_.home) model_.home->set_active(false);
    if (model_.explorer.tree) {
      explorer_->reload_expanded_folders();
      explorer_->ensure_folder_tree_loading();
    }
    setFocus();
    // Without tabs there are no side-by-side groups to bring back.
    schedule_layout_save();
  }
  model_.notify();
}

// ---- another window ----

Workspace* Workspace::find_window_with_folder(const fs::path& folder, const std::optional<fs::path>& reveal_folder,
                                              bool activate) {
  for (const auto& weak : open_workspaces()) {
    if (!weak || weak.data() == this) continue;
    Workspace& other = *weak;
    const WorkspaceModel& m = other.model_;
    if (m.pending_folder_open || m.window_closing || !m.explorer.tree || !m.explorer_root) continue;
    if (!folder_open_same_folder(*m.explorer_root, folder)) continue;
    if (reveal_folder && !folder_tree::is_at_or_below(*reveal_folder, *m.explorer_root)) continue;
    if (activate) {
      if (reveal_folder) {
        other.submit_open_request(OpenRequest{.path = *reveal_folder, .favorite_folder = true});
      } else if (other.folder_open_idle()) {
        folder_open_record_shortcut(m, folder);
        other.show_folder_workspace();
      }
      // A compositor may only mark it as demanding attention (Wayland).
      show_and_focus_window(other);
    }
    return &other;
  }
  return nullptr;
}

// ---- queue entry points ----

void Workspace::submit_open_request(std::optional<OpenRequest> request) {
  model_.open_task.stop();
  if (model_.dismiss_dialog_on_open) {
    model_.dismiss_dialog_on_open = false;
    model_.application_dialog = false;
  }
  if (request) enqueue_open_request(std::move(*request));
  process_open_queue();
}

void Workspace::open_dropped_paths(const std::vector<fs::path>& paths) {
  // Dropping cancels the pending open of a file chosen in the tree.
  model_.open_task.stop();
  if (model_.dismiss_dialog_on_open) {
    model_.dismiss_dialog_on_open = false;
    model_.application_dialog = false;
  }
  // File entries: a folder or a link is refused, never opened as the window's folder; they open
  // here whatever the default open behaviour says.
  for (const auto& path : paths) enqueue_open_request(OpenRequest{.path = path, .require_file = true});
  process_open_queue();
}

}  // namespace kova::workspace
