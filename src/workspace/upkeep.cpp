// A window's upkeep after the folder explorer removed or renamed entries on disk: every place
// that holds a path (loads, queued requests, the held-back open, restore entries, tabs, the
// folder tree) lets go of a removed one or follows a rename. Also the small callbacks other
// subsystems run in a window: the end of the legacy import and the close button.
#include "workspace/upkeep.h"
#include "common/path_form.h"
#include "document_host/document_host.h"
#include "framework/app.h"
#include "framework/window.h"
#include "popovers/secondary.h"
#include "document_host/background_tasks.h"
#include "folder_explorer/explorer_actions.h"
#include "i18n/interface_texts.h"
#include "workspace/lifecycle.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace fs = std::filesystem;

using explorer_panel::is_affected;
using explorer_panel::path_within;
using explorer_panel::rebase_by_pairs;
using explorer_panel::RemovedPaths;
using explorer_panel::RenamePairs;

ExplorerUpkeepCells Workspace::upkeep_cells() {
  return {.tab_state = model_, .folder = model_, .notices = model_, .routing = model_, .layout = model_};
}

ExplorerUpkeepHooks Workspace::upkeep_hooks() {
  return {.drop_restore_entry = [this](uint64_t tab_id) { drop_restore_entry(tab_id); }};
}

void ExplorerUpkeep::forget_removed_paths(const RemovedPaths& removed) {
  auto affected = [&](const std::optional<fs::path>& path) { return path && is_affected(removed, *path); };
  // 1. Running loads stop at their next check.
  for (auto& open : cells_.routing.in_flight_opens) {
    if (affected(open.path)) open.cancelled->store(true);
  }
  // 2. Waiting requests for removed paths go; the others keep their order.
  cells_.routing.open_queue.remove_if([&](const OpenRequest& r) { return affected(r.path); });
  // 3.
  if (cells_.routing.held_back_open && affected(cells_.routing.held_back_open->path))
    cells_.routing.held_back_open.reset();
  // 4.
  const bool had_active =
      !cells_.tab_state.tabs.empty() && cells_.tab_state.active_tab < cells_.tab_state.tabs.size();
  const uint64_t active_id = had_active ? cells_.tab_state.tabs[cells_.tab_state.active_tab].tab_id : 0;
  // 5. Restore entries still waiting for their documents.
  std::vector<uint64_t> dropped_entries;
  for (const auto& [tab_id, doc] : cells_.layout.restore_pending) {
    if (affected(doc.path)) dropped_entries.push_back(tab_id);
  }
  for (uint64_t tab_id : dropped_entries) hooks_.drop_restore_entry(tab_id);
  // 6. Tabs of removed documents, in tab order.
  std::vector<host::DocumentHost*> gone;
  for (const auto& tab : cells_.tab_state.tabs) {
    if (!tab.host || !tab.host->status().path) continue;
    if (is_affected(removed, fs::path(*tab.host->status().path))) gone.push_back(tab.host.get());
  }
  std::optional<size_t> active_position, first_position;
  auto sessions = document_sessions();
  for (host::DocumentHost* host : gone) {
    if (auto reset = host->reset_windows(true); !reset)
      cells_.notices.notice_secondary = Workspace::error_text(reset.error());
    const bool was_active =
        had_active && ws_.tab_of(host) && cells_.tab_state.tabs[*ws_.tab_of(host)].tab_id == active_id;
    const SessionContext ctx = host->session().context;
    auto position = ws_.remove_tab_entry(host, true);
    if (!position) continue;
    // The document's session closes as it does with its window.
    framework::blocking_executor().post([sessions, ctx] { (void)close_document_task(sessions, ctx); });
    if (!first_position) first_position = *position;
    if (was_active) active_position = *position;
  }
  // 7. The folder tree.
  if (cells_.folder.explorer_root && is_affected(removed, *cells_.folder.explorer_root)) {
    close_explorer_root();
    ws_.sync_tree_selection(false);
    ws_.schedule_layout_save();
  } else if (cells_.folder.explorer_root && (path_within(removed.path, *cells_.folder.explorer_root) ||
                                             path_within(*cells_.folder.explorer_root, removed.path))) {
    ws_.explorer().reload_expanded_folders();
  }
  // 8.
  if (first_position) {
    ws_.select_tab_after_close(had_active, active_id, active_position.value_or(*first_position));
    return;
  }
  // 9.
  if (!dropped_entries.empty()) {
    ws_.schedule_layout_save();
    services_.redraw();
  }
}

void ExplorerUpkeep::close_explorer_root() {
  ws_.explorer().close_root();
  cells_.folder.explorer_root.reset();
  cells_.folder.tree_view = {};
}

void ExplorerUpkeep::on_tree_rename_finished(const RenamePairs& pairs,
                                             const std::vector<LocalizedMessage>& warnings) {
  // 1.
  bool tab_changed = false;
  for (auto& tab : cells_.tab_state.tabs) {
    if (tab.host && tab.host->rebase_path(pairs)) tab_changed = true;
  }
  // 2. Loads, the held-back open and the waiting requests, oldest first.
  auto follow = [&](std::optional<fs::path>& path) {
    if (!path) return;
    if (auto moved = rebase_by_pairs(*path, pairs)) path = std::move(*moved);
  };
  for (auto& open : cells_.routing.in_flight_opens) follow(open.path);
  if (cells_.routing.held_back_open) {
    if (auto moved = rebase_by_pairs(cells_.routing.held_back_open->path, pairs)) {
      cells_.routing.held_back_open->path = *moved;
      cells_.routing.held_back_open->request.path = std::move(*moved);
    }
  }
  cells_.routing.open_queue.for_each([&](OpenRequest& r) { follow(r.path); });
  // 3.
  comparison::rebase_restore_paths(cells_.layout, pairs);
  // 4. The home view keeps no paths of its own; the library's records follow their own rules.
  // 5.
  ws_.explorer().reload_tree_for_paths(pairs);
  ws_.schedule_layout_save();
  // 6.
  if (tab_changed) {
    ws_.sync_tree_selection(false);
    if (host::DocumentHost* host = services_.active_document(); host && ws_.window_handle()) {
      ws_.window_handle()->setWindowTitle(QString::fromStdString(host->display_title() + " — Kova"));
    }
  }
  // 7. After everything was rebased.
  if (!warnings.empty()) {
    cells_.notices.notice_primary =
        explorer_actions::rename_warning_text(i18n::interface_language(), warnings);
  }
  // 8.
  services_.redraw();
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
  folder_open_->advance_folder_open();
  process_open_queue();
  model_.notify();
}

bool Workspace::on_window_should_close() {
  if (!handle_close_request(false)) return false;
  model_.window_removed = true;
  return true;
}

}  // namespace kova::workspace
