// The window's side of its explorer: the on-screen gate, what the explorer asks of the window
// (notices, openings, the tree's mark, favourites, the session), the view of the tree the
// window's selection reads, the explorer's listeners, the moved paths every window follows, and
// what a delete reads of the window's documents (its rules: explorer_panel/delete_documents.h).
#include <QCoreApplication>

#include <algorithm>

#include "app/settings.h"
#include "common/path_form.h"
#include "document_host/document_host.h"
#include "explorer_panel/explorer_panel.h"
#include "explorer_panel/favorite_folders.h"
#include "explorer_panel/file_actions.h"
#include "framework/window.h"
#include "library/library.h"
#include "platform/open_dialog.h"
#include "platform/save_dialog.h"
#include "workspace/explorer_host.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace fs = std::filesystem;
using explorer_actions::PathChange;
using folder_tree::path_key;

// Names one model eight times, once for each part the explorer host uses. The cells refer to the
// model, so writing through them changes the window's own state, even where a method holds the
// cells as const.
ExplorerHostCells Workspace::explorer_host_cells() {
  WorkspaceModel& m = model_;
  return {.identity = m,
          .tab_state = m,
          .dialogs = m,
          .folder = m,
          .library_state = m,
          .notices = m,
          .routing = m,
          .layout = m};
}

// The home screen hides the explorer, and so does a hidden sidebar that is not shown temporarily,
// or the outline tab in the LeftTabs layout. Without installed settings the sidebar counts as
// visible and the tab test is skipped.
bool ExplorerHost::explorer_on_screen() const {
  const ExplorerHostCells& m = cells_;
  if (m.tab_state.home_shown) return false;
  const auto* s = installed_settings();
  const bool hidden = s && !s->sidebar_visible;
  if (hidden && !m.folder.sidebar_shown_temporarily) return false;
  if (s && s->navigation_layout == NavigationLayout::LeftTabs && s->value("documentNavigationTab") == "outline") {
    return false;
  }
  return true;
}

// The root is stored on every call, the tree_view function only on a fresh one. That function
// holds the explorer by reference, so it gives the view of the moment it is called, and the
// explorer must outlive it.
void ExplorerHost::explorer_root_changed(const fs::path& root, bool fresh) {
  cells_.folder.explorer_root = root;
  if (!fresh) return;
  cells_.folder.tree_view = [&explorer = ws_.explorer()] { return explorer.tree_view(); };
}

// Clears the sidebar and outline conditions that explorer_on_screen tests. A sidebar switched off
// in the settings is shown temporarily, leaving that setting as it is; for one already visible the
// temporary flag is cleared. The outline tab is really switched to "files".
void Workspace::reveal_folder_in_explorer(const fs::path& folder) {
  // The tree comes on screen first, so its reads start at once.
  if (auto* s = installed_settings()) {
    model_.sidebar_shown_temporarily = !s->sidebar_visible;
    if (s->navigation_layout == NavigationLayout::LeftTabs && s->value("documentNavigationTab") == "outline") {
      s->set_value("documentNavigationTab", "files", true);
    }
  }
  explorer_->reveal_folder(folder);
}

bool ExplorerHost::focus_active_document() {
  const ExplorerHostCells& m = cells_;
  // active_tab can lie past the end of tabs, so it is checked before it is used as an index. False
  // tells the caller that the focus did not move.
  if (m.tab_state.home_shown || m.tab_state.tabs.empty() || m.tab_state.active_tab >= m.tab_state.tabs.size())
    return false;
  QWidget* view = ws_.keyboard_view(m.tab_state.active_tab);
  if (!view) return false;
  view->setFocus(Qt::OtherFocusReason);
  return true;
}

void ExplorerHost::set_favorite_folder(const fs::path& path, bool favorite) {
  explorer_panel::favorite_folders::set(cells_.library_state.favorite_folders, cells_.identity.library.get(),
                                        path, favorite);
}

void Workspace::follow_library_favorites() {
  if (!model_.library) return;
  explorer_panel::favorite_folders::follow_library(
      *model_.library, this,
      {model_.library_seen, model_.library_generation, model_.library_favorite_folders, model_.favorite_folders},
      [&m = model_] { m.notify(); });
}

void Workspace::on_library_changed() {
  if (!model_.library) return;
  // 1., 2. The tree's folder order, and a drop still waiting for its rows.
  explorer_->follow_library(model_.library->snapshot());
  // 3. The error notice, once per error; never over the home screen.
  const auto& error = model_.library->message();
  // The step may answer true only when there is an error, since the body dereferences it without
  // another test.
  if (library_notice_step(model_.library_notice, error, model_.home_shown)) {
    model_.notice_secondary = render_message(*error);
  }
  // 5.
  model_.notify();
}

void ExplorerHost::open_explorer_path(const fs::path& path, bool preview) {
  ws_.opens().request_open_path(path, preview, std::nullopt);
}

void ExplorerHost::prompt_open_folder() {
  document_transitions::prompt_open(true, ws_.transition_host(), platform::system_open_dialog());
}

// Null covers both a window without a session and a session whose service is not set, so one test
// is enough for the caller.
std::shared_ptr<markdown_session::MarkdownSessionService> ExplorerHost::explorer_session_service() const {
  if (!cells_.identity.session) return nullptr;
  return cells_.identity.session->service;
}

std::optional<fs::path> ExplorerHost::active_document_path() const {
  if (auto* host = services_.active_document(); host && host->status().path) return fs::path(*host->status().path);
  return std::nullopt;
}

// Takes the first preview tab whose document has a path; tabs without a host and documents without
// a path are passed over.
std::optional<fs::path> ExplorerHost::preview_document_path() const {
  for (const auto& tab : cells_.tab_state.tabs) {
    if (tab.preview && tab.host && tab.host->status().path) return fs::path(*tab.host->status().path);
  }
  return std::nullopt;
}

// Gives a position only while the highlight is sliding. Once the elapsed time reaches
// kTreeHighlightDuration, that exact moment included, there is none.
std::optional<QPointF> ExplorerHost::sliding_tree_marker(framework::Instant now) const {
  const auto& slide = cells_.folder.tree_highlight;
  if (!slide || now - slide->started >= kTreeHighlightDuration) return std::nullopt;
  return tree_highlight_position(*slide, now);
}

// The home screen needs just the old paths, to forget them; the menu target and the window's
// documents follow to the new ones. The pairs keep the order of the changes, old path first.
void ExplorerHost::apply_moved_paths(const std::vector<PathChange>& changes,
                                     const std::vector<LocalizedMessage>& warnings) {
  const ExplorerHostCells& m = cells_;
  if (m.identity.home) {
    std::vector<fs::path> moved;
    for (const auto& c : changes) moved.push_back(c.from);
    m.identity.home->forget_browser_paths(moved);
  }
  if (m.folder.tree_menu_target) explorer_actions::rebase_path(*m.folder.tree_menu_target, changes);
  explorer_panel::RenamePairs pairs;
  for (const auto& c : changes) pairs.emplace_back(c.from, c.to);
  ws_.upkeep().on_tree_rename_finished(pairs, warnings);
}

// ---- a delete's questions ----

std::vector<explorer_panel::ExplorerWindow*> ExplorerHost::explorer_windows() {
  // The window asking is not filtered out, so a caller that wants just the others must skip it.
  // Null entries are dropped.
  std::vector<explorer_panel::ExplorerWindow*> out;
  for (const auto& other : open_workspaces()) {
    if (other) out.push_back(&other->explorer_host());
  }
  return out;
}

// Keeps one entry per tab in tab order. A tab without a host gives a null pointer, so callers must
// test each one before using it.
std::vector<host::DocumentHost*> ExplorerHost::document_hosts() const {
  std::vector<host::DocumentHost*> out;
  for (const auto& tab : cells_.tab_state.tabs) out.push_back(tab.host.get());
  return out;
}

// Documents without a path are left out, so this list can be shorter than restoring_documents,
// which keeps them with their tab id and session.
std::vector<fs::path> ExplorerHost::restoring_paths() const {
  std::vector<fs::path> out;
  for (const auto& [tab_id, doc] : cells_.layout.restore_pending) {
    if (doc.path) out.push_back(*doc.path);
  }
  return out;
}

// Whether a save was waiting is read before the stop, which would otherwise wipe out the answer.
// False also comes back for a host that is in no tab of this window.
bool ExplorerHost::stop_auto_save(host::DocumentHost& host) {
  const auto at = ws_.tab_of(&host);
  if (!at) return false;
  auto& tab = cells_.tab_state.tabs[*at];
  const bool waiting = tab.autosave_task.active();
  tab.autosave_task.stop();
  return waiting;
}

platform::SaveDialog& ExplorerHost::copy_save_dialog() {
  return cells_.dialogs.save_dialog ? *cells_.dialogs.save_dialog : platform::system_save_dialog();
}

explorer_panel::DeleteCheck ExplorerHost::check_documents_before_delete(const fs::path& target,
                                                                          std::set<uint64_t>& forced_restores) {
  return explorer_panel::check_documents_under(*this, target, forced_restores);
}

// Unlike restoring_paths, this keeps an empty entry for an open without a path, so the size still
// equals the number of opens in flight.
std::vector<std::optional<fs::path>> ExplorerHost::loading_paths() const {
  std::vector<std::optional<fs::path>> out;
  for (const auto& open : cells_.routing.in_flight_opens) out.push_back(open.path);
  return out;
}

std::vector<ExplorerHost::Restoring> ExplorerHost::restoring_documents() const {
  std::vector<Restoring> out;
  for (const auto& [tab_id, doc] : cells_.layout.restore_pending) {
    out.push_back({tab_id, doc.path, doc.session, doc.dirty});
  }
  return out;
}

// A string in the result is a refusal: the lookup itself could not be made. A bool is a real
// answer, and false means that the lookup worked but found no entry for the session.
std::variant<std::string, bool> ExplorerHost::find_draft(const std::string& session) const {
  auto lookup = find_recovery_entry(session);
  if (auto* refusal = std::get_if<std::string>(&lookup)) return std::move(*refusal);
  return std::get<1>(lookup).has_value();
}

bool ExplorerHost::restores_blocked() const {
  const ExplorerHostCells& m = cells_;
  return m.dialogs.window_removed || !m.routing.in_flight_opens.empty() ||
         m.dialogs.pending_transition.pending();
}

bool ExplorerHost::group_holds(uint64_t tab_id) const {
  return comparison::group_containing(cells_.tab_state.groups, tab_id).has_value();
}

bool ExplorerHost::restore_group_first(uint64_t tab_id) {
  return comparison::defer_until_group_restored(ws_.layout_host(), tab_id);
}

// Wider than window_is_closing: close prompts, an open close prompt and a window already removed
// count here too, not just window_closing.
bool ExplorerHost::closing_documents() const {
  const ExplorerHostCells& m = cells_;
  return m.dialogs.close_prompts || m.dialogs.window_closing || m.dialogs.close_prompt_open ||
         m.dialogs.window_removed;
}

// Compares addresses, not paths, so a queued save of another host does not count, even for the
// same file.
bool ExplorerHost::save_queued(const host::DocumentHost& host) const {
  return std::any_of(cells_.dialogs.queued_saves.begin(), cells_.dialogs.queued_saves.end(),
                     [&host](const QueuedSave& q) { return q.host.data() == &host; });
}

bool ExplorerHost::transition_pending() const {
  return cells_.dialogs.pending_transition.pending();
}

// The callback is empty, so nothing goes on by itself after Waiting: the caller has to ask again.
// Refused leaves the switch and shares the last return with any value not listed, so an unknown
// state never passes as Ready.
ExplorerHost::Settle ExplorerHost::settle(host::DocumentHost& host) {
  switch (ws_.check_readiness(host, [] {}, ReadinessRules{TransitionKind::Ordinary, true, false})) {
    case Readiness::Ready:
      return Settle::Ready;
    case Readiness::Waiting:
      return Settle::Waiting;
    case Readiness::Refused:
      break;
  }
  return Settle::Refused;
}

// Does nothing during an active drag, whose rows must not be replaced under it, or while there is
// no tree. Rows and generation are taken together, so they describe the same tree.
void ExplorerHost::refresh_tree_rows(const tree_drag::PathDragPayload& entry) {
  auto& explorer = ws_.explorer();
  auto& drag = explorer.tree_drag();
  if (drag.active() || !cells_.folder.explorer.tree) return;
  drag.sync_rows(entry, explorer.tree_drag_rows(), explorer.tree_drag_generation(),
                 cells_.identity.reduced_motion);
  services_.redraw();
}

// ---- what the explorer asks of its window ----

std::optional<fs::path> ExplorerHost::explorer_root() const {
  return cells_.folder.explorer_root;
}
void ExplorerHost::explorer_rows_changed() { ws_.sync_tree_selection(false); }
void ExplorerHost::open_created_file(const fs::path& path) { ws_.open_paths({path}); }
void ExplorerHost::open_clicked_file(const fs::path& path, uint32_t clicks) {
  ws_.opens().open_from_tree(path, clicks);
}
void ExplorerHost::cancel_clicked_open() {
  cells_.folder.open_task.stop();
}
void ExplorerHost::delete_explorer_entry(const fs::path& path) {
  explorer_panel::start_tree_delete(*this, path);
}
// The set holds path_key strings, so the path must be put in that form first; its raw text could
// miss an entry for the same folder.
bool ExplorerHost::is_favorite_folder(const fs::path& path) const {
  return cells_.library_state.favorite_folders.count(path_key(path)) > 0;
}
void ExplorerHost::set_tree_menu_target(std::optional<fs::path> path) {
  cells_.folder.tree_menu_target = std::move(path);
}
void ExplorerHost::set_inline_field(QWidget* field) {
  cells_.folder.explorer_inline_field = field;
}
QWidget* ExplorerHost::explorer_window_widget() { return &ws_; }

// ---- what the explorer's file flows ask of every window ----

QObject* ExplorerHost::window_object() { return &ws_; }
framework::Window* ExplorerHost::window_handle() const { return ws_.window_handle(); }
// The number that on_entry_operation_done compares with the one in the outcome; an operation has
// to carry it from its start for that test to work.
uint64_t ExplorerHost::window_generation() const {
  return cells_.dialogs.generation;
}
bool ExplorerHost::window_is_closing() const {
  return cells_.dialogs.window_closing;
}
bool ExplorerHost::holds_host(const host::DocumentHost& host) const { return ws_.tab_of(&host).has_value(); }
void ExplorerHost::cancel_export_for(const host::DocumentHost* host) { ws_.cancel_export_for(host); }
void ExplorerHost::schedule_auto_save(host::DocumentHost* host) { ws_.save_steps().schedule_auto_save(host); }
// Hands out the window's own set for changing. Whatever is added must be a path_key string, or
// is_favorite_folder will not find it.
std::set<std::string>& ExplorerHost::favorite_folders() {
  return cells_.library_state.favorite_folders;
}
void ExplorerHost::on_removed_paths(const explorer_panel::RemovedPaths& removed) { ws_.upkeep().forget_removed_paths(removed); }

// A stale outcome returns before anything happens. Otherwise an error becomes a notice, a path to
// open goes into the open queue, and an outcome with neither changes nothing itself. In all three
// cases the queue is processed at the end, so opens already waiting there go on even after an
// error.
void ExplorerHost::on_entry_operation_done(explorer_panel::EntryOperationOutcome outcome) {
  const ExplorerHostCells& m = cells_;
  // Started before the window's documents and folder started over: it no longer applies.
  if (outcome.generation != m.dialogs.generation) return;
  if (outcome.error) {
    services_.notice(framework::Notice::Primary, Workspace::render_message(*outcome.error));
  } else if (outcome.open_path) {
    ws_.explorer().reload_expanded_folders();
    // An earlier clicked open and a waiting folder open are given up before the new file enters
    // the queue, so neither can finish later and take its place.
    m.folder.open_task.stop();
    ws_.folder_open().drop_waiting_folder_open();
    if (ws_.enqueue_open_request(OpenRequest{.path = std::move(*outcome.open_path), .from_explorer = true}))
      ws_.process_open_queue();
    services_.redraw();
  }
  ws_.process_open_queue();
}

// Returned by reference so that the delete flow can fill and clear the slot itself. A
// shared_ptr<void> still destroys the object by its real type, so the window can keep a running
// delete alive without knowing that type.
std::shared_ptr<void>& ExplorerHost::tree_delete_slot() {
  return cells_.folder.explorer_delete;
}
explorer_panel::Explorer& ExplorerHost::explorer() { return ws_.explorer(); }

// A borrowed pointer, null when the window has no library; the window's model keeps the ownership.
library::Library* ExplorerHost::window_library() {
  return cells_.identity.library.get();
}

}  // namespace kova::workspace

namespace kova::explorer_actions {

// Only gathers the explorer hosts of the open windows, passing over windows with another kind of
// root; the work is done by the explorer_panel function of the same name. The pointers are plain
// ones, collected afresh on each call and not kept here.
void sync_moved_paths(const std::vector<PathChange>& changes, const std::vector<LocalizedMessage>& warnings) {
  std::vector<explorer_panel::ExplorerWindow*> windows;
  for (auto* w : framework::windows()) {
    if (auto* ws = w->root_as<workspace::Workspace>()) windows.push_back(&ws->explorer_host());
  }
  explorer_panel::sync_moved_paths(windows, changes, warnings);
}

}  // namespace kova::explorer_actions
