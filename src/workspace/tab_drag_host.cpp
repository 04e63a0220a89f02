// The window's side of its tab drags (comparison/tab_drag.h): what a drag reads of the window,
// and the documents a move between windows hands over and takes in.
#include <QWindow>

#include <algorithm>

#include "document_host/document_host.h"
#include "framework/app.h"
#include "framework/window.h"
#include "document_host/background_tasks.h"
#include "document_host/host_steps.h"
#include "workspace/tab_strip.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace {

// One document moving to another window: its tab id, its saved state (reading position,
// selection, mode), the session it stays in (the source window's owner key until the target
// took it), its status and the window of its text the target's tab mounts.
struct TabHandover {
  // The id stays the same in both windows: adopt gives it to the new tab, and release_tabs finds
  // the old one by it.
  uint64_t tab_id = 0;
  records::SavedDocument saved;
  SessionContext context;
  DocumentStatus status;
  // Filled by hand_over and moved out by adopt, so one handover can supply a tab only once.
  std::optional<session_window::SessionWindow> window;
  std::optional<std::filesystem::path> path;
  bool dirty = false;
  // The version of the file on disk the user has already seen, and whether it waits for Mini
  // mode's end: the window that takes the document goes on checking from there.
  std::optional<ExternalChangeRecord> external_change;
  // Set only together with external_change; adopt looks at it only when a change record came
  // along.
  bool external_change_deferred = false;
};

// The concrete type behind the handle a drag carries between windows. hand_over makes it and adopt
// casts back to it, so the drag itself needs only the paths.
struct HandedTabs final : comparison::HandedDocuments {
  std::vector<TabHandover> documents;  // in member order, left first
  // One entry for each document at the same position as in documents; a document without a file
  // gives an empty entry rather than being skipped.
  std::vector<std::optional<std::filesystem::path>> paths() const override {
    std::vector<std::optional<std::filesystem::path>> paths;
    for (const auto& doc : documents) paths.push_back(doc.path);
    return paths;
  }
};

}  // namespace

// The record's cells a tab drag reads and writes; the pair steps' host answers its tabs' paths.
struct TabDragCells {
  // These are references into the workspace's own model, so writes through them take effect in the
  // window at once and the cells must not outlive it.
  const IdentityRecord& identity;
  TabsRecord& tab_state;
  DialogsRecord& dialogs;
  const FolderRecord& folder;
  const NoticesRecord& notices;
  const comparison::LayoutRestoreState& layout;
  document_transitions::RoutingRecord& routing;
  document_transitions::ExternalChangeState& external_state;
  const comparison::PairStepsHost& pair_window;
};

// The window's private calls a tab drag makes: its tab lookup, coming to the front, and the
// building, subscribing and mounting of a taken document's tab.
struct TabDragHooks {
  // Answers an index into tab_state.tabs, not an id; the index holds only until a tab is added or
  // removed.
  std::function<std::optional<size_t>(uint64_t)> tab_with_id;
  std::function<void()> show_and_focus;
  // Empty when the tab could not be built; adopt then takes the reason from the window's primary
  // notice.
  std::function<std::optional<WorkspaceTab>(const SessionContext&, const DocumentStatus&,
                                            const std::optional<std::filesystem::path>&, SessionWindow,
                                            std::optional<host::Selection>, uint8_t)>
      build_tab;
  std::function<void(WorkspaceTab&)> subscribe_tab;
  std::function<void(WorkspaceTab&)> mount_tab_area;
};

// The same class serves both ends of a move. The source's hand_over only copies and leaves its
// tabs in place, the target's adopt takes the sessions over and builds new tabs, and the source's
// release_tabs drops the old ones. hand_over has to come before release_tabs because it reads the
// live hosts, and a failed adopt leaves the source's tabs as they were.
class TabDragHostAdapter final : public comparison::TabDragHost {
 public:
  TabDragHostAdapter(TabDragCells cells, TabDragHooks hooks, Workspace& workspace)
      : cells_(cells), hooks_(std::move(hooks)), ws_(workspace) {}

  QWidget* top_level() const override { return ws_.window(); }
  QWindow* native_window() const override {
    framework::Window* window = ws_.window_handle();
    return window ? window->windowHandle() : nullptr;
  }
  framework::Window* frame_window() const override { return ws_.window_handle(); }
  // The entries are guarded pointers that turn null when a drag object is destroyed, so a caller
  // has to test each one before use.
  std::vector<QPointer<comparison::TabDrags>> window_drags() const override {
    std::vector<QPointer<comparison::TabDrags>> drags;
    for (const auto& ws : open_workspaces()) {
      if (ws) drags.emplace_back(&ws->tab_drags());
    }
    return drags;
  }
  // True while a layout restore is in progress or a requested open has not finished, since the set
  // of tabs can still change then.
  bool opening() const override {
    return cells_.layout.restore_member || !cells_.routing.in_flight_opens.empty();
  }
  bool folder_open_pending() const override { return cells_.folder.pending_folder_open.has_value(); }
  // Paths are compared as given, element by element, without touching the disk; two spellings of
  // one file count as different.
  bool shows_path(const std::filesystem::path& path) const override {
    for (const auto& tab : cells_.tab_state.tabs) {
      const auto p = comparison::tab_document_path(cells_.pair_window, tab.tab_id);
      if (p && *p == path) return true;
    }
    // Documents of a saved layout that still wait to be restored have no tab yet but count as
    // shown.
    for (const auto& [id, saved] : cells_.layout.restore_pending) {
      if (saved.path && *saved.path == path) return true;
    }
    return false;
  }
  // Everything is in the coordinates of the workspace's window. With the strip at (0, 40), a tab
  // at x 120 within the strip is reported at (120, 40). Without a visible strip the geometry comes
  // back empty, with no items.
  comparison_drag::StripGeometry strip_geometry() const override {
    comparison_drag::StripGeometry g;
    const TabStrip* strip = ws_.tab_strip();
    if (!strip || !strip->isVisible() || !ws_.window()) return g;
    const QPoint origin = strip->mapTo(ws_.window(), QPoint(0, 0));
    g.strip = QRectF(origin, QSizeF(strip->size()));
    g.visible = strip->viewport_bounds().translated(origin);
    const size_t n = strip->entries().size();
    // items[i] belongs to strip entry i, so a hit index can be used on the strip's entries
    // directly.
    for (size_t i = 0; i < n; ++i) g.items.push_back(strip->tab_bounds(i).translated(origin));
    return g;
  }
  void switch_to_tab(const comparison::ComparisonGroup& group) override { ws_.switch_to_tab(group); }
  bool prepare_tabs_for_drop(const std::vector<uint64_t>& tab_ids, std::function<void()> request) override {
    return ws_.prepare_tabs_for_drop(tab_ids, false, std::move(request));
  }
  std::string_view language() const override { return ws_.language(); }
  records::SavedLayout capture_saved_layout() override { return ws_.capture_saved_layout(); }
  void save_layout_now() override { ws_.save_layout_now(); }
  void register_with_layout_store() override { ws_.register_with_layout_store(); }
  std::unique_ptr<comparison::HandedDocuments> hand_over(const std::vector<uint64_t>& tab_ids,
                                                         const records::SavedLayout& captured) override;
  std::optional<std::string> adopt(comparison::HandedDocuments& documents, std::optional<uint8_t> mode,
                                   comparison::GroupList groups) override;
  void release_tabs(const std::vector<uint64_t>& tab_ids, std::optional<uint64_t> active) override;
  void pass_open_requests(QObject* target) override {
    auto* to = qobject_cast<Workspace*>(target);
    // With a target that is not a workspace the requests stay queued here.
    if (!to) return;
    // All requests are moved before the target starts on them, in the order this queue gives them
    // out.
    while (auto request = cells_.routing.open_queue.pop())
      (void)to->enqueue_open_request(std::move(*request));
    to->process_open_queue();
  }
  void close_empty_window() override {
    // The request is recorded before closing is asked for, so the closing steps already find it
    // set.
    cells_.dialogs.close_window_requested = true;
    (void)ws_.window_close().request_close_window();
  }
  void come_forward() override {
    framework::Window* window = ws_.window_handle();
    if (window && !window->isActiveWindow()) hooks_.show_and_focus();
  }
  void window_open_failed(const LocalizedMessage& reason) override {
    ws_.set_notice_secondary(document_transitions::open_window_failed(reason));
  }

 private:
  TabDragCells cells_;
  TabDragHooks hooks_;
  Workspace& ws_;
};

// All or nothing: one tab that is missing, has no host, is absent from the captured layout or
// whose text cannot be read gives null, and what was gathered so far is dropped. Only a failed
// read puts up a notice. This window's tabs and record of changes are not altered.
std::unique_ptr<comparison::HandedDocuments> TabDragHostAdapter::hand_over(const std::vector<uint64_t>& tab_ids,
                                                                           const records::SavedLayout& captured) {
  auto handed = std::make_unique<HandedTabs>();
  auto sessions = document_sessions();
  for (uint64_t id : tab_ids) {
    const auto at = hooks_.tab_with_id(id);
    if (!at || !cells_.tab_state.tabs[*at].host) return nullptr;
    host::DocumentHost& host = *cells_.tab_state.tabs[*at].host;
    auto doc = captured.documents.find(id);
    if (doc == captured.documents.end()) return nullptr;
    TabHandover h;
    h.tab_id = id;
    h.saved = doc->second;
    h.context = host.session().context;
    h.status = host.status();
    h.path = document_host_path(host);
    // Input the host has not yet saved counts as well as the status flag; adopt uses this to mark
    // the new tab and schedule its save.
    h.dirty = host.has_unsaved_input() || host.status().dirty;
    const std::string& document = h.context.document_id;
    const auto& seen_changes = cells_.external_state;
    // A copy: the source keeps its own record until release_tabs forgets it.
    if (auto seen = seen_changes.external_changes.find(document);
        seen != seen_changes.external_changes.end()) {
      h.external_change = seen->second;
      h.external_change_deferred = seen_changes.deferred_external_changes.count(document) > 0;
    }
    // Nothing else holds this flag, so the read cannot be cancelled and runs to its end or to an
    // error.
    const framework::CancelToken token(std::make_shared<std::atomic<bool>>(false));
    // The saved position is capped at the document's length: byte 900 in a text of 700 bytes reads
    // around 700.
    auto window = sessions->locate_and_build(h.context, token, h.status.revision,
                                             std::min<uint64_t>(h.saved.byte, h.status.length), true, h.status.length);
    if (!window) {
      ws_.set_notice_secondary(Workspace::error_text(window.error()));
      ws_.services().redraw();
      return nullptr;
    }
    h.window = std::move(*window);
    handed->documents.push_back(std::move(h));
  }
  return handed;
}

// Returns nothing on success and a text on failure, which may be empty when no reason is known.
// Sessions change owner first, then every tab is built, and only then does the window's record
// change, so a failure midway needs just the owners put back.
std::optional<std::string> TabDragHostAdapter::adopt(comparison::HandedDocuments& documents,
                                                     std::optional<uint8_t> pair_mode, comparison::GroupList groups) {
  auto* handed = dynamic_cast<HandedTabs*>(&documents);
  if (!handed) return std::string();
  auto sessions = document_sessions();
  std::vector<DocumentSessions::HandOver> moves;
  for (const auto& doc : handed->documents) moves.push_back({doc.context, cells_.identity.label});
  if (auto moved = sessions->hand_over(moves); !moved) return Workspace::error_text(moved.error());
  std::vector<WorkspaceTab> built;
  for (auto& doc : handed->documents) {
    // The new owner goes on a copy; doc.context keeps the source's key, which the way back needs.
    SessionContext ctx = doc.context;
    ctx.owner = cells_.identity.label;
    // A mode given for the pair wins over each document's own saved mode.
    const uint8_t mode = pair_mode ? *pair_mode : static_cast<uint8_t>(doc.saved.mode);
    const host::Selection selection{doc.saved.selection.anchor_byte, doc.saved.selection.head_byte};
    std::optional<WorkspaceTab> tab;
    if (doc.window)
      tab = hooks_.build_tab(ctx, doc.status, doc.path, std::move(*doc.window), selection, mode);
    // Every document goes back, including those whose tabs were already built. If the source is
    // "w1" and this window "w2", each entry names the session as owned by "w2" and hands it to
    // "w1".
    if (!tab) {
      // Nothing is lost: the documents go back to the window they came from.
      std::vector<DocumentSessions::HandOver> back;
      for (const auto& d : handed->documents) {
        SessionContext mine = d.context;
        mine.owner = cells_.identity.label;
        back.push_back({mine, d.context.owner});
      }
      (void)sessions->hand_over(back);
      return cells_.notices.notice_primary.value_or(std::string());
    }
    tab->tab_id = doc.tab_id;
    tab->render.created = framework::App::get().clock().now();
    tab->unsaved_at_open = doc.dirty;
    hooks_.subscribe_tab(*tab);
    (void)host_steps::show_editor_surface(*tab->host);
    built.push_back(std::move(*tab));
  }
  // The group list is replaced whole while the tabs below are appended, so the caller's list has
  // to cover the tabs already here as well as the taken ones.
  cells_.tab_state.groups = std::move(groups);
  // built and documents run in step, since the loop above added one tab for each document or
  // returned.
  for (size_t i = 0; i < built.size(); ++i) {
    WorkspaceTab& tab = built[i];
    const TabHandover& doc = handed->documents[i];
    hooks_.mount_tab_area(tab);
    // Checked after mounting, because the position is restored into the tab's panes.
    if (tab.panes) {
      host_steps::restore_reading_position(*tab.host, *tab.panes, doc.saved.byte, doc.saved.fraction,
                                           host::Selection{doc.saved.selection.anchor_byte, doc.saved.selection.head_byte});
    }
    // Taken before the tab is moved into the record; the move passes on ownership of the host but
    // leaves its address unchanged.
    host::DocumentHost* host = tab.host.get();
    // The check goes on here from the version the source window had seen.
    if (doc.external_change) {
      auto& changes = cells_.external_state;
      changes.external_changes[doc.context.document_id] = *doc.external_change;
      if (doc.external_change_deferred) changes.deferred_external_changes.insert(doc.context.document_id);
    }
    cells_.tab_state.tabs.push_back(std::move(tab));
    // Scheduled once the tab is in the window's record, so the unsaved edits are written from
    // their new window.
    if (doc.dirty) ws_.save_steps().schedule_auto_save(host);
  }
  return std::nullopt;
}

void TabDragHostAdapter::release_tabs(const std::vector<uint64_t>& tab_ids, std::optional<uint64_t> active) {
  for (uint64_t id : tab_ids) {
    // Looked up afresh for each id because every erase shifts later tabs: releasing the tabs at 1
    // and 2 finds the second one at 1. Ids without a tab are skipped.
    const auto at = hooks_.tab_with_id(id);
    if (!at) continue;
    host::DocumentHost* host = cells_.tab_state.tabs[*at].host.get();
    // Whatever refers to this host is cancelled or forgotten before the erase below drops the tab
    // that holds it.
    if (host) {
      (void)cells_.dialogs.pending_transition.cancel_for(host);
      ws_.cancel_export_for(host);
      document_transitions::forget_external_change(cells_.external_state, host);
      // Queued saves whose host is already gone are cleared out along with this host's own.
      std::erase_if(cells_.dialogs.queued_saves,
                    [host](const QueuedSave& q) { return !q.host || q.host.data() == host; });
      // A failed reset is reported, but the tab is removed all the same.
      if (auto reset = host->reset_windows(false); !reset) ws_.set_notice_secondary(Workspace::error_text(reset.error()));
    }
    cells_.tab_state.tabs.erase(cells_.tab_state.tabs.begin() + static_cast<std::ptrdiff_t>(*at));
  }
  ws_.find_bar_steps().close();
  ws_.close_status_popups();
  // The old index may no longer fit, so it falls back to the first tab unless the wanted id is
  // still here: with tabs 4, 7 and 9 left and 9 wanted, it becomes 2.
  cells_.tab_state.active_tab = 0;
  if (active) {
    if (auto at = hooks_.tab_with_id(*active)) cells_.tab_state.active_tab = *at;
  }
}

// The cells and hooks refer to the workspace itself, so the host must not outlive it, and
// pair_steps_host_ has to be set before this is called.
std::unique_ptr<comparison::TabDragHost> Workspace::make_tab_drag_host(Workspace& workspace) {
  WorkspaceModel& m = workspace.model_;
  TabDragCells cells{.identity = m,
                     .tab_state = m,
                     .dialogs = m,
                     .folder = m,
                     .notices = m,
                     .layout = m,
                     .routing = m,
                     .external_state = m,
                     .pair_window = *workspace.pair_steps_host_};
  // Filled by position, so the order of these functions has to follow the order of the fields in
  // TabDragHooks.
  TabDragHooks hooks{[&workspace](uint64_t tab_id) { return workspace.tab_with_id(tab_id); },
                     [&workspace] { workspace.show_and_focus(); },
                     [&workspace](const SessionContext& ctx, const DocumentStatus& status,
                                  const std::optional<std::filesystem::path>& path, SessionWindow window,
                                  std::optional<host::Selection> selection, uint8_t mode) {
                       return workspace.build_document_tab(ctx, status, path, nullptr, std::move(window),
                                                           selection, mode);
                     },
                     [&workspace](WorkspaceTab& tab) { workspace.subscribe_tab(tab); },
                     [&workspace](WorkspaceTab& tab) { workspace.mount_tab_area(tab); }};
  return std::make_unique<TabDragHostAdapter>(cells, std::move(hooks), workspace);
}

}  // namespace kova::workspace
