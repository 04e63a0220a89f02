// A window's upkeep after the folder explorer removed or renamed entries on disk: every place
// that holds a path (loads, queued requests, the held-back open, restore entries, tabs, the
// folder tree) lets go of a removed one or follows a rename. Also the small callbacks other
// subsystems run in a window: the end of the legacy import, paths handed over, the update
// failure and the close button.
#include "workspace/upkeep.h"
#include "common/path_form.h"
#include "document_host/document_host.h"
#include "framework/app.h"
#include "framework/window.h"
#include "popovers/secondary.h"
#include "shell/install_screens.h"
#include "document_host/background_tasks.h"
#include "workspace/lifecycle.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace fs = std::filesystem;

using explorer_panel::is_affected;
using explorer_panel::path_within;
using explorer_panel::rebase_by_pairs;
using explorer_panel::RemovedPaths;
using explorer_panel::RenamePairs;

namespace {

// The tree shows nothing any more: its listings, reads and refresh go.
void drop_removed_tree(ExplorerState& e) {
  if (e.running_load) e.running_load->cancel->store(true);
  e.running_load.reset();
  e.load_queue.clear();
  e.reload_after_load.clear();
  e.failed_folders.clear();
  e.refresh_task.stop();
  e.tree_search_task.cancel();
  e.tree.reset();
  e.reveal = {};
  e.tree_menu.reset();
  e.tree_hover.reset();
  e.tree_cursor.reset();
  e.scroll_offset = 0;
  ++e.explorer_generation;
  ++e.tree_generation;
}

}  // namespace

void ExplorerUpkeep::forget_removed_paths(const RemovedPaths& removed) {
  auto affected = [&](const std::optional<fs::path>& path) { return path && is_affected(removed, *path); };
  // 1. Running loads stop at their next check.
  for (auto& open : ws_.model_.in_flight_opens) {
    if (affected(open.path)) open.cancelled->store(true);
  }
  // 2. Waiting requests for removed paths go; the others keep their order.
  ws_.model_.open_queue.remove_if([&](const OpenRequest& r) { return affected(r.path); });
  // 3.
  if (ws_.model_.held_back_open && affected(ws_.model_.held_back_open->path))
    ws_.model_.held_back_open.reset();
  // 4.
  const bool had_active = !ws_.model_.tabs.empty() && ws_.model_.active_tab < ws_.model_.tabs.size();
  const uint64_t active_id = had_active ? ws_.model_.tabs[ws_.model_.active_tab].tab_id : 0;
  // 5. Restore entries still waiting for their documents.
  std::vector<uint64_t> dropped_entries;
  for (const auto& [tab_id, doc] : ws_.model_.restore_pending) {
    if (affected(doc.path)) dropped_entries.push_back(tab_id);
  }
  for (uint64_t tab_id : dropped_entries) ws_.drop_restore_entry(tab_id);
  // 6. Tabs of removed documents, in tab order.
  std::vector<host::DocumentHost*> gone;
  for (const auto& tab : ws_.model_.tabs) {
    if (!tab.host || !tab.host->status().path) continue;
    if (is_affected(removed, fs::path(*tab.host->status().path))) gone.push_back(tab.host.get());
  }
  std::optional<size_t> active_position, first_position;
  auto sessions = document_sessions();
  for (host::DocumentHost* host : gone) {
    if (auto reset = host->reset_windows(true); !reset)
      ws_.model_.notice_secondary = Workspace::error_text(reset.error());
    const bool was_active =
        had_active && ws_.tab_of(host) && ws_.model_.tabs[*ws_.tab_of(host)].tab_id == active_id;
    const SessionContext ctx = host->session().context;
    auto position = ws_.remove_tab_entry(host, true);
    if (!position) continue;
    // The document's session closes as it does with its window.
    framework::blocking_executor().post([sessions, ctx] { (void)close_document_task(sessions, ctx); });
    if (!first_position) first_position = *position;
    if (was_active) active_position = *position;
  }
  // 7. The folder tree.
  if (ws_.model_.explorer_root && is_affected(removed, *ws_.model_.explorer_root)) {
    close_explorer_root();
    ws_.sync_tree_selection(false);
    ws_.schedule_layout_save();
  } else if (ws_.model_.explorer_root && (path_within(removed.path, *ws_.model_.explorer_root) ||
                                          path_within(*ws_.model_.explorer_root, removed.path))) {
    ws_.explorer_->reload_expanded_folders();
  }
  // 8.
  if (first_position) {
    ws_.select_tab_after_close(had_active, active_id, active_position.value_or(*first_position));
    return;
  }
  // 9.
  if (!dropped_entries.empty()) {
    ws_.schedule_layout_save();
    ws_.model_.notify();
  }
}

void ExplorerUpkeep::close_explorer_root() {
  drop_removed_tree(ws_.model_.explorer);
  ws_.model_.explorer_root.reset();
  ws_.model_.tree_view = {};
  ws_.explorer_->clear_tree_search();
}

void ExplorerUpkeep::rebase_restore_paths(const RenamePairs& pairs) {
  for (auto& [tab_id, doc] : ws_.model_.restore_pending) {
    if (!doc.path) continue;
    if (auto moved = rebase_by_pairs(*doc.path, pairs)) doc.path = std::move(*moved);
  }
}

void ExplorerUpkeep::on_tree_rename_finished(const RenamePairs& pairs,
                                             const std::optional<std::string>& warning) {
  // 1.
  bool tab_changed = false;
  for (auto& tab : ws_.model_.tabs) {
    if (tab.host && tab.host->rebase_path(pairs)) tab_changed = true;
  }
  // 2. Loads, the held-back open and the waiting requests, oldest first.
  auto follow = [&](std::optional<fs::path>& path) {
    if (!path) return;
    if (auto moved = rebase_by_pairs(*path, pairs)) path = std::move(*moved);
  };
  for (auto& open : ws_.model_.in_flight_opens) follow(open.path);
  if (ws_.model_.held_back_open) {
    if (auto moved = rebase_by_pairs(ws_.model_.held_back_open->path, pairs)) {
      ws_.model_.held_back_open->path = *moved;
      ws_.model_.held_back_open->request.path = std::move(*moved);
    }
  }
  ws_.model_.open_queue.for_each([&](OpenRequest& r) { follow(r.path); });
  // 3.
  rebase_restore_paths(pairs);
  // 4. The home view keeps no paths of its own; the library's records follow their own rules.
  // 5.
  ws_.explorer_->reload_tree_for_paths(pairs);
  ws_.schedule_layout_save();
  // 6.
  if (tab_changed) {
    ws_.sync_tree_selection(false);
    if (host::DocumentHost* host = ws_.active_document_host(); host && ws_.window_) {
      ws_.window_->setWindowTitle(QString::fromStdString(host->display_title() + " — Kova"));
    }
  }
  // 7. After everything was rebased.
  if (warning) {
    ws_.model_.notice_primary =
        Workspace::render_message(LocalizedMessage::make("tree.renameWarning").with_arg("error", *warning));
  }
  // 8.
  ws_.model_.notify();
}

void Workspace::on_legacy_import_finished(const std::optional<std::string>& error,
                                          const std::optional<std::string>& partial, bool limited) {
  if (error) {
    model_.notice_secondary = render_message(LocalizedMessage::make("layout.legacyFailed").with_arg("error", *error));
  } else if (partial) {
    model_.notice_secondary =
        render_message(LocalizedMessage::make("layout.legacyPartial").with_arg("error", *partial));
  } else if (limited) {
    model_.notice_primary = render_message(LocalizedMessage::make("layout.legacyLimited"));
  }
  folder_open_.advance_folder_open();
  process_open_queue();
  model_.notify();
}

void Workspace::on_paths_received(const std::vector<fs::path>& paths) {
  show_and_focus_window(*this);
  if (!paths.empty()) open_paths(paths);
}

void Workspace::show_update_failure(const std::string& error) {
  if (window_) updates::show_update_failed_text(window_, error);
}

bool Workspace::on_window_should_close() {
  if (!handle_close_request(false)) return false;
  model_.window_removed = true;
  return true;
}

void Workspace::on_entry_operation_done(explorer_panel::EntryOperationOutcome outcome) {
  // Started before the window's documents and folder started over: it no longer applies.
  if (outcome.generation != model_.generation) return;
  if (outcome.error) {
    on_entry_operation_done(BasicResult<fs::path, std::string>(std::in_place_index<1>, render_message(*outcome.error)),
                            model_.explorer.explorer_generation, true);
  } else if (outcome.open_path) {
    on_entry_operation_done(BasicResult<fs::path, std::string>(std::in_place_index<0>, std::move(*outcome.open_path)),
                            model_.explorer.explorer_generation, false);
  }
  process_open_queue();
}

void Workspace::on_entry_operation_done(const BasicResult<fs::path, std::string>& outcome, uint64_t tree_generation,
                                        bool do_not_open) {
  // 1. The tree was reloaded or re-rooted meanwhile.
  if (tree_generation != model_.explorer.explorer_generation) return;
  if (outcome) {
    // 2.
    explorer_->reload_expanded_folders();
    if (!do_not_open) {
      model_.open_task.stop();
      folder_open_.drop_waiting_folder_open();
      if (enqueue_open_request(OpenRequest{.path = *outcome, .from_explorer = true})) process_open_queue();
    }
  } else {
    // 3.
    model_.notice_primary = outcome.error();
  }
  // 4.
  model_.notify();
}

void Workspace::offer_next_recovery_entry(const std::vector<markdown_session::RecoveryEntry>& entries, size_t index) {
  model_.prompt_flow = false;
  model_.dialog_open = false;
  if (index < entries.size()) {
    markdown_session::RecoveryEntry entry = entries[index];
    // Chosen drafts are pointed at this session when an earlier restore moved them here.
    if (model_.session) recovery::relink_entry(model_.session->folder, entry);
    recovery_->offer_to_other_windows(entry);
  }
  process_open_queue();
}

}  // namespace kova::workspace
