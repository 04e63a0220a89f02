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

bool folder_open_same_folder(const fs::path& a, const fs::path& b) {
  return folder_tree::path_key(a) == folder_tree::path_key(b);
}

bool folder_open_sidebar_hidden() {
  const auto* s = installed_settings();
  return s && !s->sidebar_visible;
}

void folder_open_record_shortcut(library::Library* library, const fs::path& folder) {
  if (!library) return;
  library->enqueue_request(
      library::LibraryRequest{.kind = library::LibraryRequest::Kind::AddFolderShortcut, .path = folder.string()});
}

}  // namespace

FolderOpenCells Workspace::folder_open_cells() {
  WorkspaceModel& m = model_;
  return {.identity = m, .tab_state = m, .dialogs = m, .folder = m, .notices = m, .routing = m, .layout = m};
}

FolderOpenHooks Workspace::folder_open_hooks() {
  return {.tab_with_id = [this](uint64_t tab_id) { return tab_with_id(tab_id); }};
}

// ---- the request ----

void FolderOpenSteps::request_open_folder(const fs::path& folder, const OpenRequest& request) {
  fs::path target = folder;
  std::optional<fs::path> reveal;
  if (request.favorite_folder && cells_.folder.explorer_root) {
    // A favourite inside this window's folder is revealed there; the call may name the root
    // and carry the favourite as the request's path.
    const bool names_root = folder_open_same_folder(folder, *cells_.folder.explorer_root) && request.path;
    const fs::path favourite = names_root ? *request.path : folder;
    if (folder_tree::is_at_or_below(favourite, *cells_.folder.explorer_root)) {
      target = *cells_.folder.explorer_root;
      reveal = favourite;
    }
  }
  if (find_window_with_folder(target, reveal, true)) return;
  request_open_folder(target, std::move(reveal));
}

bool FolderOpenSteps::folder_open_idle() const {
  return !ws_.window_shows_prompt() && !cells_.dialogs.close_prompts && !cells_.dialogs.close_prompt_open &&
         !cells_.dialogs.window_closing && !cells_.folder.pending_folder_open &&
         !cells_.dialogs.dialog_open && !cells_.dialogs.application_dialog;
}

void FolderOpenSteps::request_open_folder(const fs::path& folder, std::optional<fs::path> reveal_folder) {
  // 1, 4. A busy window, a second request among them, drops it without a word.
  if (!folder_open_idle()) return;
  // 2. Already this window's workspace.
  if (cells_.folder.explorer_root && folder_open_same_folder(*cells_.folder.explorer_root, folder)) {
    folder_open_record_shortcut(cells_.identity.library.get(), folder);
    show_folder_workspace();
    if (reveal_folder) ws_.reveal_folder_in_explorer(*reveal_folder);
    if (!cells_.routing.open_queue.empty()) hand_over_to_open_queue();
    return;
  }
  // 3.
  cells_.folder.pending_folder_open =
      PendingFolderOpen{folder, std::move(reveal_folder), false, ++cells_.folder.folder_open_counter};
  ws_.start_recovery_scan();
  advance_folder_open();
}

void FolderOpenSteps::hand_over_to_open_queue() {
  cells_.folder.explorer.reveal = {};
  // The newest waiting request wins the activation of its tab.
  cells_.routing.open_queue.renumber_newest(++cells_.tab_state.activation_generation);
  ws_.process_open_queue();
}

void FolderOpenSteps::drop_waiting_folder_open() {
  if (!cells_.folder.pending_folder_open || cells_.folder.pending_folder_open->closing_tabs) return;
  cells_.folder.pending_folder_open.reset();
  cells_.folder.folder_open_check.cancel();
}

// ---- the advance ----

bool FolderOpenSteps::folder_open_waits() const {
  const auto* catalog = framework::App::get().try_global<RecoveryCatalog>();
  return !cells_.routing.in_flight_opens.empty() || cells_.dialogs.pending_transition.pending() ||
         ws_.window_shows_prompt() || (catalog && catalog->loading);
}

void FolderOpenSteps::advance_folder_open() {
  if (!cells_.folder.pending_folder_open || cells_.folder.pending_folder_open->closing_tabs) return;
  if (folder_open_waits() || cells_.folder.folder_open_check.valid()) return;
  // The folders are read on the pool like every requested path; the open goes on with the answer.
  const PendingFolderOpen& pending = *cells_.folder.pending_folder_open;
  cells_.folder.folder_open_check = framework::spawn_blocking(
      [folder = pending.folder, reveal = pending.reveal_folder](const framework::CancelToken&) {
        return document_transitions::look_up_folder_open(folder, reveal);
      });
  QPointer<Workspace> weak(&ws_);
  cells_.folder.folder_open_check.then_on(
      &ws_, [weak, id = pending.id](framework::TaskResult<FolderOpenLookup> got) {
        if (weak) weak->folder_open().continue_folder_open(id, got ? *got : FolderOpenLookup{});
      });
}

void FolderOpenSteps::continue_folder_open(uint64_t id, FolderOpenLookup lookup) {
  cells_.folder.folder_open_check = {};
  // The answer belongs to this very open, and only while it still waits for it.
  if (!cells_.folder.pending_folder_open || cells_.folder.pending_folder_open->id != id ||
      cells_.folder.pending_folder_open->closing_tabs)
    return;
  // Something began meanwhile; its end advances again (and looks again).
  if (folder_open_waits()) return;
  const PendingFolderOpen& pending = *cells_.folder.pending_folder_open;
  // 1, 2.
  if (!lookup.folder_ok)
    return refuse_folder_open(Workspace::render_message(LocalizedMessage::make("layout.folderUnavailable")));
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
  for (const auto& tab : cells_.tab_state.tabs) ids.push_back(tab.tab_id);
  QPointer<Workspace> weak(&ws_);
  for (const uint64_t tab_id : ids) {
    const auto index = hooks_.tab_with_id(tab_id);
    // Gone during the checks: the open stays pending for the next advance.
    if (!index || !cells_.tab_state.tabs[*index].host) return;
    host::DocumentHost& host = *cells_.tab_state.tabs[*index].host;
    if (host.any_view_awaiting_host()) continue;
    auto again = [weak] {
      if (weak) weak->folder_open().advance_folder_open();
    };
    const Readiness ready =
        ws_.check_readiness(host, std::move(again), ReadinessRules{TransitionKind::Ordinary, true, false});
    if (ready == Readiness::Waiting) return;
    // The host's refusal is already in the priority notice.
    if (ready == Readiness::Refused) return refuse_folder_open(std::nullopt);
  }
  // 6. The window's layout as it is now, under its current id.
  cells_.layout.layout_save_task.stop();
  ws_.register_with_layout_store();
  if (auto error = comparison::store_layouts({ws_.capture_saved_layout()})) return refuse_folder_open(*error);
  // 7. The groups close one after the other; the last close finishes the open.
  cells_.folder.pending_folder_open->closing_tabs = true;
  cells_.dialogs.pending_group_closes.clear();
  for (const auto& group : cells_.tab_state.groups) {
    if (hooks_.tab_with_id(group.current_tab()))
      cells_.dialogs.pending_group_closes.push_back(group.current_tab());
  }
  services_.redraw();
  close_next_queued_member();
}

void FolderOpenSteps::refuse_folder_open(std::optional<std::string> text) {
  if (text) cells_.notices.notice_secondary = std::move(*text);
  // Ends the pending open with the other pending workspace operations.
  ws_.dismiss_application_dialog();
  services_.redraw();
}

void FolderOpenSteps::close_next_queued_member() {
  // A close under way (its prompt, a pair's answers, a settling host) goes on by itself.
  if (cells_.dialogs.close_prompt_open || cells_.dialogs.close_prompts ||
      cells_.dialogs.pending_transition.pending())
    return;
  while (!cells_.dialogs.pending_group_closes.empty()) {
    const uint64_t id = cells_.dialogs.pending_group_closes.front();
    cells_.dialogs.pending_group_closes.pop_front();
    // Ids of groups that are gone are skipped; a group still to be restored comes back first.
    const auto group = comparison::group_containing(cells_.tab_state.groups, id);
    if (!group) continue;
    ws_.close_group_member(*group);
    // Neither closed nor waiting: the close was refused, and the folder open ends with it.
    const bool waits = cells_.dialogs.close_prompt_open || cells_.dialogs.close_prompts ||
                       cells_.dialogs.pending_transition.pending();
    if (hooks_.tab_with_id(id) && !waits && cells_.folder.pending_folder_open &&
        cells_.folder.pending_folder_open->closing_tabs) {
      ws_.dismiss_application_dialog();
    }
    return;
  }
  finish_folder_open();
}

// ---- the finish ----

void FolderOpenSteps::finish_folder_open() {
  if (!cells_.tab_state.tabs.empty() || !cells_.routing.in_flight_opens.empty() ||
      !cells_.folder.pending_folder_open || !cells_.folder.pending_folder_open->closing_tabs) {
    return;
  }
  // 1.
  PendingFolderOpen open = std::move(*cells_.folder.pending_folder_open);
  cells_.folder.pending_folder_open.reset();
  cells_.dialogs.pending_group_closes.clear();
  // 2, 3. A new layout session; the old layout stays stored under the old id.
  if (auto* store = framework::App::get().try_global<LayoutStore>())
    comparison::unregister_layout(*store, cells_.layout.layout_id);
  cells_.layout.layout_id = new_layout_id();
  ++cells_.dialogs.generation;
  cells_.tab_state.groups.clear();
  cells_.tab_state.active_tab = 0;
  cells_.layout.restore_pending.clear();
  cells_.layout.restore_target.reset();
  cells_.layout.parked_request = {};
  // 4-7.
  std::optional<records::SavedLayout> saved;
  if (const auto* store = framework::App::get().try_global<LayoutStore>()) {
    if (const auto* layout = comparison::latest_closed_layout_of(*store, open.folder)) saved = *layout;
  }
  folder_open_record_shortcut(cells_.identity.library.get(), open.folder);
  ws_.explorer().set_root(open.folder);
  if (saved) {
    ws_.restore_folder_layout(std::move(*saved));
  } else {
    show_folder_workspace();
  }
  // 8.
  cells_.folder.sidebar_shown_temporarily = folder_open_sidebar_hidden();
  // 9, 10.
  if (open.reveal_folder) ws_.reveal_folder_in_explorer(*open.reveal_folder);
  if (!cells_.routing.open_queue.empty()) hand_over_to_open_queue();
  services_.redraw();
}

void FolderOpenSteps::show_folder_workspace() {
  // The explorer shows even when the sidebar setting hides it.
  cells_.folder.sidebar_shown_temporarily = folder_open_sidebar_hidden();
  if (!cells_.tab_state.tabs.empty()) {
    cells_.folder.explorer.reveal = {};
    ws_.activate_tab(cells_.tab_state.active_tab, ++cells_.tab_state.activation_generation,
                     ActivateOptions{});
  } else {
    cells_.tab_state.home_shown = false;
    if (cells_.identity.home) cells_.identity.home->set_active(false);
    if (cells_.folder.explorer.tree) {
      ws_.explorer().reload_expanded_folders();
      ws_.explorer().ensure_folder_tree_loading();
    }
    ws_.setFocus();
    // Without tabs there are no side-by-side groups to bring back.
    ws_.schedule_layout_save();
  }
  services_.redraw();
}

// ---- another window ----

Workspace* FolderOpenSteps::find_window_with_folder(const fs::path& folder,
                                                    const std::optional<fs::path>& reveal_folder,
                                                    bool activate) {
  for (const auto& weak : open_workspaces()) {
    if (!weak || weak.data() == &ws_) continue;
    Workspace& other = *weak;
    const FolderOpenCells& m = other.folder_open().cells_;
    if (m.folder.pending_folder_open || m.dialogs.window_closing || !m.folder.explorer.tree ||
        !m.folder.explorer_root)
      continue;
    if (!folder_open_same_folder(*m.folder.explorer_root, folder)) continue;
    if (reveal_folder && !folder_tree::is_at_or_below(*reveal_folder, *m.folder.explorer_root)) continue;
    if (activate) {
      if (reveal_folder) {
        other.folder_open().submit_open_request(OpenRequest{.path = *reveal_folder, .favorite_folder = true});
      } else if (other.folder_open().folder_open_idle()) {
        folder_open_record_shortcut(m.identity.library.get(), folder);
        other.folder_open().show_folder_workspace();
      }
      // A compositor may only mark it as demanding attention (Wayland).
      show_and_focus_window(other);
    }
    return &other;
  }
  return nullptr;
}

// ---- queue entry points ----

void FolderOpenSteps::submit_open_request(std::optional<OpenRequest> request) {
  cells_.folder.open_task.stop();
  if (cells_.routing.dismiss_dialog_on_open) {
    cells_.routing.dismiss_dialog_on_open = false;
    cells_.dialogs.application_dialog = false;
  }
  if (request) ws_.enqueue_open_request(std::move(*request));
  ws_.process_open_queue();
}

void FolderOpenSteps::open_dropped_paths(const std::vector<fs::path>& paths) {
  // Dropping cancels the pending open of a file chosen in the tree.
  cells_.folder.open_task.stop();
  if (cells_.routing.dismiss_dialog_on_open) {
    cells_.routing.dismiss_dialog_on_open = false;
    cells_.dialogs.application_dialog = false;
  }
  // File entries: a folder or a link is refused, never opened as the window's folder; they open
  // here whatever the default open behaviour says.
  for (const auto& path : paths) ws_.enqueue_open_request(OpenRequest{.path = path, .require_file = true});
  ws_.process_open_queue();
}

}  // namespace kova::workspace
