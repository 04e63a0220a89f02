// The window's side of its explorer: the on-screen gate, what the explorer asks of the window
// (notices, openings, the tree's mark, favourites, the session), the view of the tree the
// window's selection reads, the explorer's listeners, the moved paths every window follows, and
// what a delete reads of the window's documents (its rules: explorer_panel/delete_documents.h).
#include <QCoreApplication>

#include <algorithm>
#include <iostream>

#include "app/settings.h"
#include "common/path_form.h"
#include "document_host/document_host.h"
#include "explorer_panel/explorer_panel.h"
#include "explorer_panel/favorite_folders.h"
#include "framework/window.h"
#include "library/library.h"
#include "platform/open_dialog.h"
#include "platform/save_dialog.h"
#include "explorer_panel/file_actions.h"
#include "workspace/explorer_host.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace fs = std::filesystem;
using explorer_actions::PathChange;
using folder_tree::path_key;

bool Workspace::explorer_on_screen() const {
  if (model_.home_shown) return false;
  const auto* s = installed_settings();
  const bool hidden = s && !s->sidebar_visible;
  if (hidden && !model_.sidebar_shown_temporarily) return false;
  if (s && s->navigation_layout == NavigationLayout::LeftTabs && s->value("documentNavigationTab") == "outline") {
    return false;
  }
  return true;
}

void ExplorerHost::explorer_root_changed(const fs::path& root, bool fresh) {
  ws_.model_.explorer_root = root;
  if (!fresh) return;
  ws_.model_.tree_view = [this] {
    TreeView v;
    const auto& ex = ws_.model_.explorer;
    if (!ex.tree) return v;
    v.root = ex.tree->root;
    for (const auto& r : *ex.tree->rows) {
      v.rows.push_back(TreeRow{static_cast<uint32_t>(r.depth), r.node->path, r.node->target, r.node->is_folder});
    }
    for (const auto& k : ex.tree->expanded) v.expanded.insert(fs::path(k));
    if (ex.inline_edit && ex.inline_edit->kind != explorer_actions::InlineEditKind::Rename) {
      v.inline_editor = TreeInlineEditor{ex.inline_edit->target};
    }
    v.scroll_offset = ex.scroll_offset;
    v.viewport_height = ex.viewport_height;
    v.scroll_to = [this](uint32_t row) { ws_.model_.explorer.scroll_request = row; };
    return v;
  };
}

void Workspace::reveal_folder_in_explorer(const fs::path& folder) {
  model_.explorer.reveal = {};
  explorer_->clear_tree_search();
  if (auto* s = installed_settings()) {
    model_.sidebar_shown_temporarily = !s->sidebar_visible;
    if (s->navigation_layout == NavigationLayout::LeftTabs && s->value("documentNavigationTab") == "outline") {
      s->set_value("documentNavigationTab", "files", true);
    }
  }
  explorer_->reveal_in_tree(folder, std::nullopt);
  explorer_->ensure_folder_tree_loading();
}

bool ExplorerHost::focus_active_document() {
  const WorkspaceModel& m = ws_.model_;
  if (m.home_shown || m.tabs.empty() || m.active_tab >= m.tabs.size()) return false;
  QWidget* view = ws_.keyboard_view(m.active_tab);
  if (!view) return false;
  view->setFocus(Qt::OtherFocusReason);
  return true;
}

void ExplorerHost::set_favorite_folder(const fs::path& path, bool favorite) {
  explorer_panel::favorite_folders::set(ws_.model_.favorite_folders, ws_.model_.library.get(), path, favorite);
}

// Every window shows the library's favourite folders: a favourite set in one window shows in
// all of them once the library publishes it.
void Workspace::follow_library_favorites() {
  if (!model_.library) return;
  model_.library_seen = model_.library->snapshot();
  model_.library_generation = model_.library->generation();
  model_.library_favorite_folders = explorer_panel::favorite_folders::keys_of(*model_.library_seen);
  model_.favorite_folders = model_.library_favorite_folders;
  QPointer<Workspace> weak(this);
  model_.library->add_mirror(this, [weak] {
    if (!weak) return;
    WorkspaceModel& m = weak->model_;
    if (m.library->generation() == m.library_generation) return;
    m.library_generation = m.library->generation();
    if (explorer_panel::favorite_folders::follow(m.library->snapshot(), m.library_seen, m.library_favorite_folders,
                                                 m.favorite_folders))
      m.notify();
  });
}

void Workspace::on_library_changed() {
  if (!model_.library) return;
  // 1., 2. The tree's folder order, and a drop still waiting for its rows.
  explorer_->follow_library(model_.library->snapshot());
  // 3. The error notice, once per error; never over the home screen.
  const auto& error = model_.library->message();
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
  document_transitions::prompt_open(true, ws_.transition_host_, platform::system_open_dialog());
}

std::shared_ptr<markdown_session::MarkdownSessionService> ExplorerHost::explorer_session_service() const {
  if (!ws_.model_.session) return nullptr;
  return ws_.model_.session->service;
}

std::optional<fs::path> ExplorerHost::active_document_path() const {
  if (auto* host = ws_.active_document_host(); host && host->status().path) return fs::path(*host->status().path);
  return std::nullopt;
}

std::optional<fs::path> ExplorerHost::preview_document_path() const {
  for (const auto& tab : ws_.model_.tabs) {
    if (tab.preview && tab.host && tab.host->status().path) return fs::path(*tab.host->status().path);
  }
  return std::nullopt;
}

std::optional<QPointF> ExplorerHost::sliding_tree_marker(framework::Instant now) const {
  const auto& slide = ws_.model_.tree_highlight;
  if (!slide || now - slide->started >= kTreeHighlightDuration) return std::nullopt;
  return tree_highlight_position(*slide, now);
}

void Workspace::on_tree_delete_item(bool enabled, bool folder, const std::filesystem::path& path) {
  model_.tree_menu_target.reset();
  model_.explorer.tree_menu.reset();
  // Through the dispatcher, so the busy rule keeps the delete away from a running operation.
  if (enabled) return explorer_->run_tree_action(TreeAction::Delete, path);
  model_.notify();
}

void Workspace::apply_moved_paths(const std::vector<PathChange>& changes, const std::optional<std::string>& warning) {
  if (changes.empty()) return;
  // The tree's own marks follow first; the tabs, loads, queue, tree and title follow below.
  explorer_->follow_moved_paths(changes);
  if (model_.home) {
    std::vector<fs::path> moved;
    for (const auto& c : changes) moved.push_back(c.from);
    model_.home->forget_browser_paths(moved);
  }
  if (model_.tree_menu_target) explorer_actions::rebase_path(*model_.tree_menu_target, changes);
  explorer_panel::favorite_folders::rebase(model_.favorite_folders, changes);
  explorer_panel::RenamePairs pairs;
  for (const auto& c : changes) pairs.emplace_back(c.from, c.to);
  upkeep_.on_tree_rename_finished(pairs, warning);
}

// ---- a delete's questions ----

std::vector<explorer_panel::ExplorerWindow*> ExplorerWindow::explorer_windows() {
  std::vector<explorer_panel::ExplorerWindow*> out;
  for (const auto& other : open_workspaces()) {
    if (other) out.push_back(&other->explorer_window());
  }
  return out;
}

std::vector<host::DocumentHost*> Workspace::document_hosts() const {
  std::vector<host::DocumentHost*> out;
  for (const auto& tab : model_.tabs) out.push_back(tab.host.get());
  return out;
}

std::vector<fs::path> ExplorerWindow::restoring_paths() const {
  std::vector<fs::path> out;
  for (const auto& [tab_id, doc] : ws_.model_.restore_pending) {
    if (doc.path) out.push_back(*doc.path);
  }
  return out;
}

bool ExplorerWindow::stop_auto_save(host::DocumentHost& host) {
  const auto at = ws_.tab_of(&host);
  if (!at) return false;
  auto& tab = ws_.model_.tabs[*at];
  const bool waiting = tab.autosave_task.active();
  tab.autosave_task.stop();
  return waiting;
}

platform::SaveDialog& ExplorerWindow::copy_save_dialog() {
  return ws_.model_.save_dialog ? *ws_.model_.save_dialog : platform::system_save_dialog();
}

explorer_panel::DeleteCheck ExplorerWindow::check_documents_before_delete(const fs::path& target,
                                                                          std::set<uint64_t>& forced_restores) {
  return explorer_panel::check_documents_under(*this, target, forced_restores);
}

std::vector<std::optional<fs::path>> ExplorerWindow::loading_paths() const {
  std::vector<std::optional<fs::path>> out;
  for (const auto& open : ws_.model_.in_flight_opens) out.push_back(open.path);
  return out;
}

std::vector<ExplorerWindow::Restoring> ExplorerWindow::restoring_documents() const {
  std::vector<Restoring> out;
  for (const auto& [tab_id, doc] : ws_.model_.restore_pending) {
    out.push_back({tab_id, doc.path, doc.session, doc.dirty});
  }
  return out;
}

std::variant<std::string, bool> ExplorerWindow::find_draft(const std::string& session) const {
  auto lookup = find_recovery_entry(session);
  if (auto* refusal = std::get_if<std::string>(&lookup)) return std::move(*refusal);
  return std::get<1>(lookup).has_value();
}

bool ExplorerWindow::restores_blocked() const {
  const WorkspaceModel& m = ws_.model_;
  return m.window_removed || !m.in_flight_opens.empty() || m.pending_transition.pending();
}

bool ExplorerWindow::group_holds(uint64_t tab_id) const {
  return comparison::group_containing(ws_.model_.groups, tab_id).has_value();
}

bool ExplorerWindow::restore_group_first(uint64_t tab_id) {
  return comparison::defer_until_group_restored(ws_.layout_host_, tab_id);
}

bool ExplorerWindow::closing_documents() const {
  const WorkspaceModel& m = ws_.model_;
  return m.close_prompts || m.window_closing || m.close_prompt_open || m.window_removed;
}

bool ExplorerWindow::save_queued(const host::DocumentHost& host) const {
  return std::any_of(ws_.model_.queued_saves.begin(), ws_.model_.queued_saves.end(),
                     [&host](const QueuedSave& q) { return q.host.data() == &host; });
}

bool ExplorerWindow::transition_pending() const { return ws_.model_.pending_transition.pending(); }

ExplorerWindow::Settle ExplorerWindow::settle(host::DocumentHost& host) {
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

void ExplorerHost::refresh_tree_rows(const tree_drag::PathDragPayload& entry) {
  auto& explorer = *ws_.explorer_;
  auto& drag = explorer.tree_drag();
  if (drag.active() || !ws_.model_.explorer.tree) return;
  drag.sync_rows(entry, explorer.tree_drag_rows(), explorer.tree_drag_generation(), ws_.model_.reduced_motion);
  ws_.model_.notify();
}

// ---- what the explorer asks of its window ----

bool ExplorerHost::explorer_on_screen() const { return ws_.explorer_on_screen(); }
void ExplorerHost::explorer_changed() { ws_.model_.notify(); }
void ExplorerHost::show_explorer_notice(const std::string& text) { ws_.set_notice_primary(text); }
bool ExplorerHost::explorer_reduced_motion() const { return ws_.model_.reduced_motion; }
uint64_t ExplorerHost::next_explorer_motion() { return ++ws_.model_.motion_counter; }
std::optional<fs::path> ExplorerHost::explorer_root() const { return ws_.model_.explorer_root; }
void ExplorerHost::explorer_rows_changed() { ws_.sync_tree_selection(false); }
void ExplorerHost::open_created_file(const fs::path& path) { ws_.open_paths({path}); }
void ExplorerHost::open_clicked_file(const fs::path& path, uint32_t clicks) {
  ws_.opens().open_from_tree(path, clicks);
}
void ExplorerHost::cancel_clicked_open() { ws_.model_.open_task.stop(); }
void ExplorerHost::delete_explorer_entry(const fs::path& path) {
  explorer_panel::start_tree_delete(ws_.explorer_window_, path);
}
bool ExplorerHost::is_favorite_folder(const fs::path& path) const {
  return ws_.model_.favorite_folders.count(path_key(path)) > 0;
}
void ExplorerHost::set_tree_menu_target(std::optional<fs::path> path) { ws_.model_.tree_menu_target = std::move(path); }
void ExplorerHost::set_inline_field(QWidget* field) { ws_.model_.explorer_inline_field = field; }
QWidget* ExplorerHost::explorer_window_widget() { return &ws_; }

// ---- what the explorer's file flows ask of every window ----

QObject* ExplorerWindow::window_object() { return &ws_; }
framework::Window* ExplorerWindow::window_handle() const { return ws_.window_; }
uint64_t ExplorerWindow::window_generation() const { return ws_.model_.generation; }
bool ExplorerWindow::window_is_closing() const { return ws_.model_.window_closing; }
std::optional<fs::path> ExplorerWindow::explorer_root() const { return ws_.model_.explorer_root; }
std::vector<host::DocumentHost*> ExplorerWindow::document_hosts() const { return ws_.document_hosts(); }
bool ExplorerWindow::holds_host(const host::DocumentHost& host) const { return ws_.tab_of(&host).has_value(); }
host::DocumentHost* ExplorerWindow::active_document_host() const { return ws_.active_document_host(); }
bool ExplorerWindow::ensure_not_in_mini() { return ws_.ensure_not_in_mini(); }
void ExplorerWindow::cancel_export_for(const host::DocumentHost* host) { ws_.cancel_export_for(host); }
void ExplorerWindow::schedule_auto_save(host::DocumentHost* host) { ws_.save_steps().schedule_auto_save(host); }
std::set<std::string>& ExplorerWindow::favorite_folders() { return ws_.model_.favorite_folders; }
void ExplorerWindow::on_removed_paths(const explorer_panel::RemovedPaths& removed) { ws_.upkeep().forget_removed_paths(removed); }

void ExplorerWindow::on_entry_operation_done(explorer_panel::EntryOperationOutcome outcome) {
  ws_.on_entry_operation_done(std::move(outcome));
}

std::shared_ptr<void>& ExplorerWindow::tree_delete_slot() { return ws_.model_.explorer_delete; }
explorer_panel::Explorer& ExplorerWindow::explorer() { return *ws_.explorer_; }

std::shared_ptr<markdown_session::MarkdownSessionService> ExplorerWindow::explorer_session_service() const {
  return ws_.explorer_host_.explorer_session_service();
}

library::Library* ExplorerWindow::window_library() { return ws_.model_.library.get(); }
void ExplorerWindow::show_explorer_notice(const std::string& text) { ws_.set_notice_primary(text); }
void ExplorerWindow::explorer_changed() { ws_.model_.notify(); }

}  // namespace kova::workspace

namespace kova::explorer_actions {

void sync_moved_paths(const std::vector<PathChange>& changes, const std::optional<std::string>& warning) {
  if (changes.empty()) return;
  if (auto library = explorer_panel::file_actions_library()) {
    library::LibraryRequest request{.kind = library::LibraryRequest::Kind::RemapMovedPaths};
    for (const auto& c : changes) request.moves.emplace_back(c.from, c.to);
    library->enqueue_request(std::move(request));
  }
  std::vector<QPointer<workspace::Workspace>> windows;
  for (auto* w : framework::windows()) {
    if (auto* ws = w->root_as<workspace::Workspace>()) windows.emplace_back(ws);
  }
  for (auto& ws : windows) {
    if (!ws) {
      std::cerr << "[FileTree] 同步重命名后的窗口失败：窗口已关闭\n";
      continue;
    }
    try {
      ws->apply_moved_paths(changes, warning);
    } catch (const std::exception& error) {
      std::cerr << "[FileTree] 同步重命名后的窗口失败：" << error.what() << '\n';
    }
  }
}

}  // namespace kova::explorer_actions
