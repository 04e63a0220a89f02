// The root view of every application window: its tabs (a DocumentHost and its editor view
// each), the queue of open requests and the loads running for them, the one pending document
// transition, and the notice slots. The record (workspace_model.h) is a model; the widget mirrors it.
//
//   auto* w = framework::open_window({}, [&](framework::Window& win) {
//     return new workspace::Workspace({"a.md", "b.md"}, win);   // queues both, starts the first
//   });
//   w->root_as<workspace::Workspace>()->tabs_record().tabs.size();
//
// Every operation runs on the UI thread; loads run on the blocking pool and come back through
// continuations that drop their result when the workspace is gone.
#pragma once

#include <QColor>
#include <QPointer>
#include <QPointF>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/build_order.h"
#include "comparison/comparison_panes.h"
#include "comparison/pair_steps.h"
#include "comparison/recovery_prompt.h"
#include "components/toast.h"
#include "framework/window_services.h"
#include "home/home_view.h"
#include "popovers/dialog_wait.h"
#include "workspace/editing_commands.h"
#include "workspace/editor_mode.h"
#include "workspace/explorer_host.h"
#include "workspace/export_host.h"
#include "workspace/external_change_host.h"
#include "workspace/find_bar.h"
#include "workspace/folder_open.h"
#include "workspace/frame.h"
#include "workspace/layout_host.h"
#include "workspace/open_commands.h"
#include "workspace/popovers.h"
#include "workspace/render.h"
#include "workspace/save.h"
#include "workspace/session_root.h"
#include "workspace/tab_strip.h"
#include "workspace/transition_host.h"
#include "workspace/upkeep.h"
#include "workspace/window_close.h"
#include "workspace/workspace_model.h"
#include "workspace/workspace_tab.h"
#include "workspace_panels/mini_mode.h"
#include "workspace_panels/navigation_controller.h"
#include "workspace_panels/outline_controller.h"
#include "workspace_panels/status_bar.h"
#include "workspace_panels/toolbar_controller.h"
#include "workspace_surface/layers.h"

class QAbstractButton;
class QKeyEvent;
class QLabel;
class QStackedLayout;
class QStackedWidget;

namespace kova::framework {
class Window;
}
namespace kova::host {
class DocumentHost;
}
namespace kova::editor_view {
class KovaMark;
}

namespace kova::viewport {
class PaneViewport;
}
namespace kova::window_panes {
class HostView;
class ViewportPaneServices;
}

namespace kova::tree_drag {
class TreeDrag;
}

namespace kova::workspace {

class Workspace;

// The window's services, answered over the workspace's public calls.
class WorkspaceServices final : public framework::WindowServices {
 public:
  explicit WorkspaceServices(Workspace& ws) : ws_(ws) {}
  void notice(framework::Notice level, std::string text) override;
  void redraw() override;
  bool leave_mini() override;
  host::DocumentHost* active_document() const override;
  bool ready(host::DocumentHost& host, std::function<void()> again) override;
  void focus_editor() override;

 private:
  Workspace& ws_;
};

// The window's neighbours reach it through one small adapter per seam (transition_host.h,
// external_change_host.h, layout_host.h, export_host.h, explorer_host.h), each owned here; its
// own areas (the find bar, the tab strip and menu, saving, the folder open, the user's opens,
// the editor modes, the window close, the upkeep, the frame's regions) are objects
// it owns as well. All of them are made in order in the constructor and go in the reverse order.
class Workspace : public QWidget {
  Q_OBJECT

 public:
  // Builds the record, then the parts in order (build_parts); `window` is the window that shows it.
  Workspace(std::vector<std::filesystem::path> paths, framework::Window& window);
  ~Workspace() override;

 protected:
  // A click on the window's empty chrome (the toolbar row, gaps between rows) keeps the
  // keyboard with the document shown, as a click in its margins does.
  void focusInEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 public:

  // The record's parts (workspace_model.h), one per owner; the whole record stays here.
  IdentityRecord& identity() { return model_; }
  const IdentityRecord& identity() const { return model_; }
  TabsRecord& tabs_record() { return model_; }
  const TabsRecord& tabs_record() const { return model_; }
  DialogsRecord& dialogs_record() { return model_; }
  const DialogsRecord& dialogs_record() const { return model_; }
  FolderRecord& folder_record() { return model_; }
  const FolderRecord& folder_record() const { return model_; }
  LibraryRecord& library_record() { return model_; }
  const LibraryRecord& library_record() const { return model_; }
  PopoversRecord& popovers_record() { return model_; }
  const PopoversRecord& popovers_record() const { return model_; }
  PanelsRecord& panels_record() { return model_; }
  const PanelsRecord& panels_record() const { return model_; }
  NoticesRecord& notices_record() { return model_; }
  const NoticesRecord& notices_record() const { return model_; }
  FrameRecord& frame_record() { return model_; }
  const FrameRecord& frame_record() const { return model_; }
  comparison::LayoutRestoreState& layout_restore_state() { return model_; }
  const comparison::LayoutRestoreState& layout_restore_state() const { return model_; }
  comparison::TabDragState& tab_drag_state() { return model_; }
  const comparison::TabDragState& tab_drag_state() const { return model_; }
  document_transitions::RoutingRecord& routing_record() { return model_; }
  const document_transitions::RoutingRecord& routing_record() const { return model_; }
  document_transitions::ExternalChangeState& external_change_state() { return model_; }
  const document_transitions::ExternalChangeState& external_change_state() const { return model_; }
  // A new frame soon (the record's mirror runs once for any number of calls), and a mirror of
  // the record that lives as long as `owner`.
  void redraw() { model_.notify(); }
  void add_mirror(QObject* owner, std::function<void()> sync) { model_.add_mirror(owner, std::move(sync)); }
  framework::Window* window_handle() const { return window_; }

  // None while the home screen shows or `active_tab` is out of range.
  host::DocumentHost* active_document_host() const;

  // ---- open requests ----
  // Numbers the request, cancels the other preview loads and queues it; false (with
  // `open.queueFull`) when 64 wait or a text is too long.
  bool enqueue_open_request(OpenRequest request);
  // Hands out the oldest requests while nothing blocks.
  void process_open_queue();
  // Queues the paths in order and starts the first (start-up and forwarded requests).
  void open_paths(const std::vector<std::filesystem::path>& paths);
  // ---- a folder as the window's workspace (folder_open.h) ----
  FolderOpenSteps& folder_open() { return *folder_open_; }
  // How the routing looks a path up (on the blocking pool); tests hold it.
  void set_route_lookup(document_transitions::PathLookupFn fn) { route_lookup_ = std::move(fn); }
  // The paths asked for and not yet in a tab, oldest first: being looked at, loading, queued.
  std::vector<std::filesystem::path> requested_paths() const;
  // The user's opens: a path, a link, the tree's click, a new file (open_commands.h).
  OpenCommands& opens() { return *opens_; }

  // ---- loads ----
  // Starts the load of one document (deferred while a composition is open or the active
  // document still commits input).
  void open_document(std::optional<std::filesystem::path> path, bool preview, std::optional<std::string> link_target,
                     OpenTarget target, uint64_t activation);
  // The foreground half of a load: places the opened document into a tab, or drops it. True
  // when the tab was placed (the tab then owns the session).
  bool apply_open_result(OpenOutcome& outcome, const OpenTarget& target, uint64_t document_number,
                         const std::optional<std::filesystem::path>& requested_path);
  // Activates the tab when `generation` is still the latest activation number.
  void activate_tab(size_t index, uint64_t generation, ActivateOptions options);
  // Runs the pending transition again when its composition ended or its host changed; a
  // change while the composition is still being completed is not one.
  void resume_pending_transition();
  // The readiness check over several tabs, in order: true only when every tab is ready now;
  // the first tab that waits parks `request` (run again on resume) and ends the check.
  bool prepare_tabs_for_drop(const std::vector<uint64_t>& tab_ids, bool closes_documents,
                             std::function<void()> request);
  bool prepare_tabs_for_regroup(const std::vector<uint64_t>& tab_ids, std::function<void()> request);
  // A tab (or either tab of a pair) whose saved layout is still to be restored: its group is
  // restored first and `request` runs after it (true). False changes nothing.
  bool defer_until_group_restored(const std::vector<uint64_t>& tab_ids, framework::UniqueFunction<void()> request);
  // Restores the group of the restore target once no tab loads, then runs the parked request.
  void apply_restored_group();

  // ---- tabs: readiness, activation, editor mode, closing, home screen, deferred commands ----
  // Whether `host` can give up the shown document now for the operation `request`: Ready goes on;
  // Waiting parked `request` as the pending transition (a composition, or a host still
  // committing); Refused showed the error and dropped it.
  Readiness check_readiness(host::DocumentHost& host, framework::UniqueFunction<void()> request,
                            ReadinessRules rules = {});
  // The next (or previous) tab of the strip, wrapping; the tab of a strip entry clicked.
  void activate_adjacent_tab(bool forward);
  void activate_strip_entry(size_t entry);
  // The editor modes of the active document and its pair partner (editor_mode.h).
  EditorModes& editor_modes() { return *editor_modes_; }
  // Closes one tab: at once when nothing would be lost, else after the save-before-close prompt.
  void close_tab(size_t index);
  // The tab context menu (comparison/tab_menu.h; the window's side in tab_menu_host.cpp).
  comparison::TabMenuSteps& tab_menu_steps() { return *tab_menu_steps_; }
  // Closes the group the snapshot was taken of, when it is still that group: its single tab or
  // its focused member (a pair closes whole). A member still to be restored comes back first.
  void close_group_member(const comparison::ComparisonGroup& snapshot);
  // The strip's entries, its hidden-tabs menu and their clicks (tab_strip.h).
  TabStripSteps& tab_strip_steps() { return *tab_strip_steps_; }
  const TabStripSteps& tab_strip_steps() const { return *tab_strip_steps_; }
  // Every tab and group command runs only while the guard holds: no prompt, close, dialog or
  // Mini mode in the way (pair_steps_host.cpp).
  bool tab_operations_allowed() const;
  host::DocumentHost* tab_entity_by_id(uint64_t tab_id) const;
  void activate_tab_by_id(uint64_t tab_id);
  void switch_to_tab(const comparison::ComparisonGroup& group);
  // Side-by-side pairs (comparison/pair_steps.h; the window's side in pair_steps_host.cpp).
  comparison::PairSteps& pairs() { return *pairs_; }
  const comparison::PairSteps& pairs() const { return *pairs_; }
  // Closes the host's document session and takes its tab out; false (with the notice) when the
  // session refused.
  bool close_tab_of_host(host::DocumentHost* host, bool discard);
  // Follows the copy of an opened file that goes on behind its open: when it fails, the tab
  // closes and the failure is told as the open's.
  void watch_source_copy(const session_calls::Opened& opened, const std::optional<std::filesystem::path>& requested);
  // Takes the tab of `host` out; its former position in `groups` (0 when no entry held it), or
  // none when no tab holds the host.
  std::optional<size_t> remove_tab_entry(const host::DocumentHost* host, bool discard);
  void select_tab_after_close(bool had_active, uint64_t previous_tab_id, size_t group_position);
  // Settles the window after its tabs changed: the next document, the empty state or the next
  // step of a window close.
  void after_tabs_changed();
  // Closing a side-by-side pair as a whole (comparison/pair_close.h; pair_close_host.cpp).
  comparison::PairClose& pair_close() { return *pair_close_; }
  // Shows the home screen in front of the tabs, making every earlier open and activation stale.
  void show_home();
  // What the home view asks for: open, create, resume, restore or move.
  void on_home_event(const home::HomeEvent& event);
  // The values the home view reads each frame: tabs, the saved layout, its sidebar, the title fade.
  void push_home_inputs(framework::Instant now, float title_fade);
  // Locks a writable document (after any composition ends), unlocks a locked one at once.
  void toggle_edit_lock();
  // What a lock or unlock that went through leaves behind: popups closed, the focus back in the
  // document and, on a lock, nothing of a search that could edit.
  void after_edit_lock(host::DocumentHost& host, bool locked);
  // Document commands on the active tab, deferred while a composition is open; each runs its
  // step on the host (replaceable, as the host's own entries arrive).
  enum class DeferredCommand : uint8_t { FrontMatter, BlockComment };
  using CommandStep = std::function<host::EditStatus(host::DocumentHost&)>;
  void set_command_step(DeferredCommand command, CommandStep step);
  void run_deferred_command(DeferredCommand command);
  void edit_front_matter();
  void toggle_block_comment();
  void save_active_document(host::DocumentHost* host, bool save_as);
  void insert_image();
  // ---- the inline comment (editing_commands.cpp) ----
  // The inline comment at the caret (the toolbar button, dispatcher kind 6): at once, without
  // waiting for a composition; a refusal goes to `notice_primary`.
  void insert_comment();

  // Saves, auto-saves and what a tab's host reports (save.h).
  SaveSteps& save_steps() { return *save_steps_; }
  // ---- external file changes (document_transitions/external_change.h) ----
  // Puts a recorded change of the host's file to the user again; true when the prompt opened.
  bool prompt_pending_external_change(host::DocumentHost* host);
  // Gives up the application dialog and a window close in progress.
  void dismiss_application_dialog();

  // The window's should-close answer: settles the active document first (a composition is
  // completed, a refusal keeps the window), then asks `window_close().request_close_window`. A
  // quit or the close command decides the close (`decided`); the close button leaves it to the
  // setting.
  bool handle_close_request(bool decided = true);
  // Whether the window shows one of its prompts.
  bool window_shows_prompt() const;
  // Whether the keyboard is in the folder tree (its speed search or name editor).
  bool keyboard_in_tree() const;
  // The tab index holding `host`, if any.
  std::optional<size_t> tab_of(const host::DocumentHost* host) const;

  // The close decision, the close-window question and the tray (window_close.h).
  WindowCloseSteps& window_close() { return *window_close_; }
  void set_close_guard(CloseGuard guard) { close_guard_ = std::move(guard); }
  // Whether the application may restart now; otherwise the window comes forward with
  // `workspace.restartBusy`.
  bool can_restart();
  // ---- the window's tab layout (comparison/layout_restore.h; layout_host.cpp) ----
  void register_with_layout_store();
  records::SavedLayout capture_saved_layout();
  // Saves the layout 160 ms later (once for any number of changes meanwhile); nothing while
  // the window closes, an application dialog is open or there is no session.
  void schedule_layout_save();
  // Drops a pending deferred save and saves now (nothing while closing, with an application
  // dialog, or while a restored member opens); an error goes to `notice_secondary`.
  void save_layout_now();
  // While the window closes, a removed tab's document stays in the stored layout with its last
  // path and clean; an untitled one closed with discard leaves it.
  void save_closed_window_layout(uint64_t tab_id, const host::DocumentHost* host, bool discard);
  // The empty window's restore action: brings back the newest closed layout.
  void restore_saved_layout();
  void restore_folder_layout(records::SavedLayout layout);
  bool closed_layout_available() const;
  // A group shown, closed or chosen whose documents are still to be opened: they open, then
  // the group is activated (or closed); false when none of its members waits.
  bool restore_layout_member(const comparison::ComparisonGroup& group, comparison::RestoreMode mode);
  // The saved document of a member being restored; none for other tabs.
  const records::SavedDocument* restoring_document(uint64_t tab_id) const;
  // The draft listing of the process, started by the first window that has a session.
  void start_recovery_scan();
  // Refuses (with `recovery.handled`) a draft open whose draft another window handles or that
  // is no longer listed; otherwise marks the draft busy for this window.
  bool claim_recovery_target(const OpenTarget& target);
  // The load of a draft ended: it is no longer busy, and gone from the list when it was used.
  void release_recovery_target(const OpenTarget& target, bool used);
  // What the periodic task runs: resumes what waited (the open queue).
  void resume_after_wait();

  // ---- commands: menus, actions and the editing steps they forward ----
  // Runs one command of a title-bar menu item.
  void dispatch_command(const chrome::WorkspaceCommand& command);
  // One editing step on the active document: nothing while the home screen shows, without an
  // active tab or on a read-only or locked document; afterwards its editor view takes focus.
  using EditingStep = std::function<void(host::DocumentHost&)>;
  void forward_to_active_document(const EditingStep& step);
  // Undo or redo on the active document's host: no read-only gate, no focus move.
  void forward_undo_redo(bool redo);
  // Opens a further empty window; a failure is shown here and the process goes on.
  void open_new_window();
  void toggle_toolbar();
  void toggle_split_guide();
  // The explicit theme mode opposite to the appearance shown.
  void toggle_theme();
  // The zoom setting in percent, rounded.
  int zoom_percent() const;
  // Clamps to 80..160; a change re-lays out the active document; stores `zoomPercent`.
  void set_zoom_percent(int percent, bool persist);
  // Focuses the active document's editor view, or the workspace without one.
  void focus_active_editor();
  // The view that takes tab `index`'s keys: the one being edited (in split view the pane
  // clicked or typed in last), else the tab's own; null without either.
  QWidget* keyboard_view(size_t index) const;

  // ---- Mini mode (workspace_panels/mini_mode.h; the window's side in mini_host.cpp) ----
  workspace_mini::MiniController& mini() { return *mini_; }
  const workspace_mini::MiniController& mini() const { return *mini_; }
  // Exports (kind 0 HTML, 1 PDF, 2 Word) or prints (255) the host's document; waits while a
  // composition is open or the host still commits input, then runs for that document while a
  // tab holds it.
  void start_export(host::DocumentHost* host, uint8_t kind);
  // Another job for the accepted export requests than the window's own (snapshot, save
  // dialog, export on the blocking pool, the outcome as the window's notice).
  void set_export_job(ExportHost::JobFn job) { export_host_->replace_job(std::move(job)); }
  // Cancels this window's job when it exports `host`'s document.
  void cancel_export_for(const host::DocumentHost* host);
  // ---- drafts offered: the chooser and one draft asked about (comparison/recovery_prompt.h;
  // the window's side in recovery_host.cpp) ----
  recovery::RecoveryFlow& recovery() { return *recovery_; }

  // ---- the outline panel (its controller: workspace_panels/outline_controller.h) ----
  OutlinePanel& outline_panel() { return model_.outline; }
  workspace_panels::OutlineController& outline_controller() { return *outline_; }
  workspace_panels::NavigationController& navigation_controller() { return *navigation_; }
  workspace_panels::ToolbarController& toolbar_controller() { return *toolbar_; }
  // The status cluster's controller, built with its hooks on first use.
  workspace_panels::StatusBar& status_bar_view();
  void close_status_popups();


  // ---- upkeep after explorer removals and renames, delete checks, window callbacks
  // (upkeep.cpp, explorer_host.cpp) ----
  // Paths let go of after a removal and followed after a rename (upkeep.h).
  ExplorerUpkeep& upkeep() { return *upkeep_; }
  // The import of earlier-generation layouts ended: a failure, a partial failure's text, or
  // the limited flag is shown; the open queue drains either way.
  void on_legacy_import_finished(const std::optional<std::string>& error, const std::optional<std::string>& partial,
                                 bool limited);
  // The window's close button: true when the close was granted (the window goes).
  bool on_window_should_close();

  // ---- the folder explorer (explorer_host.cpp; the explorer itself is explorer_panel/) ----
  // The window's explorer: its reads, search, file actions and panel over `folder_record().explorer`.
  explorer_panel::Explorer& explorer() { return *explorer_; }
  // What every neighbour asks of the window (framework/window_services.h).
  framework::WindowServices& services() { return services_; }
  // The adapters the window's neighbours reach it through.
  TransitionHost& transition_host() { return *transition_host_; }
  ExternalChangeHost& external_change_host() { return *external_change_host_; }
  LayoutHost& layout_host() { return *layout_host_; }
  ExportHost& export_host() { return *export_host_; }
  ExplorerHost& explorer_host() { return *explorer_host_; }
  explorer_panel::ExplorerWindow& explorer_window() { return *explorer_host_; }
  // The side bar peeks (and the left tabs turn to the files) while the tree reveals `folder`.
  void reveal_folder_in_explorer(const std::filesystem::path& folder);
  // A home drop; its refusal or end goes back to the home screen (home_events.cpp).
  bool move_tree_entry(const home::HomeRowModel& row, const tree_drag::DropPlan& plan);

  // ---- find bar (find_bar.h) ----
  FindBarSteps& find_bar_steps() { return *find_bar_steps_; }

  // ---- side bar, tree mark and reduced motion ----
  void toggle_sidebar();
  void sync_tree_selection(bool follow);
  // Reads the desktop's animation setting (in the background) and applies it when it changed.
  void refresh_reduced_motion();
  void apply_reduced_motion(bool reduced);

  // ---- link and table popovers ----
  // Opens the popover (at the toolbar button when `toolbar_point` is given, else at the caret);
  // a second click of the same toolbar button closes it.
  void show_editor_popover(bool table, std::optional<QPointF> toolbar_point);
  void close_editor_popover(bool refocus);
  // The quick-insert Link option's popover over `host`'s trigger, and its check on each render.
  bool open_quick_insert_link(host::DocumentHost& host, const host::QuickInsertRequest& request,
                              const link_edit::LinkSelection& context);
  void check_quick_insert_popover(host::DocumentHost& host);
  void set_popover_steps(PopoverSteps steps) { popover_steps_ = std::move(steps); }

  // ---- dragging tabs within and between windows (comparison/tab_drag.h; tab_drag_host.cpp) ----
  comparison::TabDrags& tab_drags() { return *tab_drags_; }

  // ---- the frame ----
  using QWidget::render;
  // One frame of the window: hands the waiting notice to the toast, steps the home-switch fade
  // and the tab motions, updates the title, then brings every region's widgets in line with the
  // record. Runs as the record's coalesced mirror.
  void render();
  // The tab strip's pointer beyond its clicks: a press's release.
  void end_tab_drag();
  void set_split_guide_visible(bool visible);
  // The toast that shows the window's notices; none before the first notice.
  components::toast::ToastView* toast() const { return toast_; }
  // The last notice a frame handed to the toast, with its display time (3.5 s: it came from
  // the secondary slot, 1.5 s: from the primary one).
  const std::optional<NoticeShow>& shown_notice() const { return shown_notice_; }
  void forget_shown_notice() { shown_notice_.reset(); }
  TabStrip* tab_strip() const { return tab_strip_; }
  // The window's surface: the state its layers share, the back layer and the corner overlay.
  workspace_surface::SurfaceState& surface_state() const { return *surface_state_; }
  workspace_surface::SurfaceLayer* surface_back_layer() const { return surface_back_; }
  workspace_surface::SurfaceLayer* surface_corner_overlay() const { return surface_front_; }
  // The tabs of the strip out of sight, and the hidden-tabs menu while it is open.
  framework::Popover* hidden_tabs_menu() const { return hidden_tabs_menu_; }

  // The interface language the window's texts are rendered in.
  std::string_view language() const { return transition_host_->language(); }
  // A message rendered in the interface language, as the notice slots hold it.
  static std::string render_message(const LocalizedMessage& message);
  // An edit-window error as the interface shows it, in the interface language.
  static std::string error_text(const EditWindowError& error);

  // ---- what the request road asks of its workspace ----
  // Leaves Mini mode at once; false when the operation that asks must not go on.
  bool ensure_not_in_mini();
  bool home_shown() const { return model_.home_shown; }
  void set_notice_primary(std::string text);
  void set_notice_secondary(std::string text);
  void set_notice_failure(std::string text);
  void set_notice_running(std::string text);
  void end_running_notice();

  bool file_preview_enabled() const;
  void open_document(PathOpen open);

 private:
  // The window's adapters and steps, made one after another in the constructor (workspace.cpp).
  void build_parts();
  void build_frame();
  // The strip's steps and the frame's regions over their cells and widgets (window_frame.cpp).
  TabStripSteps make_tab_strip_steps();
  FrameRegions make_frame_regions();
  // The panels' controllers with the contexts and hooks that tie them to this workspace.
  void install_panels();
  void follow_library_favorites();
  // Each publication of the library: the folder order, the error notice.
  void on_library_changed();
  // Both panes of the shown pair (pair_panes_host.cpp); false when the active tab is not in one.
  bool render_comparison_panes();
  // The strip's tools, right group and anchors for this frame; the open popup's list.
  void render_toolbar(framework::Instant now);
  void render_toolbar_popup();
  // Shows the sidebar at its width, or ends its drags and motions while it is hidden.
  void render_navigation_host();
  // The status cluster and its open popup; true while one of their motions runs.
  bool render_status_bar(framework::Instant now);
  // Takes a saved document out of the window: its entry and its place in the groups (a pair
  // keeps its other member); a restore aimed at it moves to the partner.
  void drop_restore_entry(uint64_t tab_id);
  void finish_restore_member(uint64_t tab_id, bool opened);
  std::optional<size_t> tab_with_id(uint64_t tab_id) const;
  // `consumed` (default `used`): whether the target's draft is gone and leaves the catalog.
  void after_load(uint64_t document_number, const OpenTarget& target, bool used,
                  const std::optional<std::string>& close_error, std::optional<bool> consumed = std::nullopt);
  void dismiss_replaced_draft(const markdown_session::RecoveryEntry& entry, uint64_t document_number,
                              const OpenTarget& target);
  void place_tab(WorkspaceTab tab, std::optional<size_t> replaced);
  // A tab's parts for an opened or handed-over document: view, host (mounted on `window`, in
  // `mode`), panes; none with the error in the notice. Then its subscriptions and its area.
  std::optional<WorkspaceTab> build_document_tab(const SessionContext& ctx, const DocumentStatus& status,
                                                 const std::optional<std::filesystem::path>& path,
                                                 const open_profile::RecordPtr& profile,
                                                 session_window::SessionWindow window,
                                                 std::optional<host::Selection> selection, uint8_t mode);
  void subscribe_tab(WorkspaceTab& tab);
  void mount_tab_area(WorkspaceTab& tab);
  bool prepare_tabs(const std::vector<uint64_t>& tab_ids, TransitionKind kind, const std::function<void()>& request);
  bool mini_mode() const { return model_.mini_mode; }
  // Brings the window to the front.
  void show_and_focus();
  void lock_after_settling(QPointer<host::DocumentHost> host);
  void save_after_settling(QPointer<host::DocumentHost> host, bool save_as);
  void on_close_prompt_answer(QPointer<host::DocumentHost> host, dialogs::CloseChoice answer);
  // The save-before-close question about `host` (close_tab.cpp).
  void ask_before_close(host::DocumentHost& host, std::function<void(dialogs::CloseChoice)> answer);
  void install_action_listeners();
  void install_pane_keys();
  // The window's answers to Mini mode (mini_host.cpp).
  static std::unique_ptr<workspace_mini::MiniHost> make_mini_host(Workspace& workspace);
  // The window's answers to its pair steps (pair_steps_host.cpp).
  static std::unique_ptr<comparison::PairStepsHost> make_pair_steps_host(Workspace& workspace);
  // The window's answers to its tab drags, pair close and tab menu (each in its *_host.cpp).
  static std::unique_ptr<comparison::TabDragHost> make_tab_drag_host(Workspace& workspace);
  static std::unique_ptr<comparison::PairCloseHost> make_pair_close_host(Workspace& workspace);
  static std::unique_ptr<comparison::TabMenuHost> make_tab_menu_host(Workspace& workspace);
  // The window's answers to its drafts' prompts (recovery_host.cpp).
  static std::unique_ptr<recovery::RecoveryHost> make_recovery_host(Workspace& workspace);
  // The window's answers to its link and table popovers (popovers.cpp).
  static std::unique_ptr<editor_popovers::EditorPopoverHost> make_popover_host(Workspace& workspace);
  void run_editor_command(chrome::EditorCommandKind kind, uint8_t argument);
  QWidget* find_bar_area() const;
  void watch_window_activation();
  void render_floating_outline();
  // The outline's context menu while its state is open (outline_menu.cpp).
  void render_outline_menu();
  // The cells of the record and of the state beside it that each adapter reads (in its .cpp).
  TransitionCells transition_cells();
  ExternalChangeCells external_change_cells();
  LayoutCells layout_cells();
  ExportCells export_cells();
  // The record's cells and the calls back of the explorer's seam, the upkeep and the folder
  // open (each built in its own file).
  ExplorerHostCells explorer_host_cells();
  ExplorerUpkeepCells upkeep_cells();
  ExplorerUpkeepHooks upkeep_hooks();
  FolderOpenCells folder_open_cells();
  FolderOpenHooks folder_open_hooks();

  framework::Window* window_ = nullptr;
  framework::FrameStep frame_profile_step_;
  // The root's pointer listeners while a path drag runs.
  path_drag::DropWindowListener drop_window_listener_{this};
  WorkspaceModel model_;
  WorkspaceServices services_{*this};
  // The state the parts borrow besides the record and the services.
  CloseGuard close_guard_;
  std::unique_ptr<OpenPathRequests> requests_;
  document_transitions::PathLookupFn route_lookup_;
  CommandStep front_matter_step_;
  CommandStep block_comment_step_;
  PopoverSteps popover_steps_ = default_popover_steps();
  // The wait on the window prompt this workspace asked; dropping it drops the answer.
  dialogs::DialogWait prompt_wait_;
  // The frame's widgets, in the root's order: the title row, the body (the home view or the
  // body row), the profile canvas.
  framework::CollapsingRow* title_row_ = nullptr;
  QWidget* body_ = nullptr;
  QStackedLayout* body_pages_ = nullptr;
  QWidget* home_page_ = nullptr;
  home::HomeView* home_view_ = nullptr;
  QWidget* body_row_ = nullptr;
  QWidget* main_column_ = nullptr;
  framework::CollapsingRow* tab_row_ = nullptr;
  TabStrip* tab_strip_ = nullptr;
  QWidget* document_surface_ = nullptr;
  std::shared_ptr<workspace_surface::SurfaceState> surface_state_ = std::make_shared<workspace_surface::SurfaceState>();
  QColor root_fill_;  // the rail behind everything (paintEvent)
  workspace_surface::SurfaceLayer* surface_back_ = nullptr;
  workspace_surface::SurfaceLayer* surface_front_ = nullptr;
  workspace_surface::SurfaceMotion surface_motion_;
  QWidget* toolbar_row_ = nullptr;
  workspace_surface::DocumentBody* document_body_ = nullptr;
  QStackedWidget* documents_ = nullptr;  // the empty state and each tab's document area
  comparison::ComparisonPanes* comparison_panes_ = nullptr;  // in documents_: the shown pair's two areas
  std::shared_ptr<comparison::ComparisonPanesHost> pair_panes_host_;  // the view holds it weakly (pair_panes_host.cpp)
  workspace_surface::EmptyState* empty_state_ = nullptr;
  workspace_surface::SplitGuide* split_guide_ = nullptr;
  workspace_panels::RevealToolbarButton* reveal_toolbar_ = nullptr;
  framework::frame_parts::ProfileCanvas* profile_canvas_ = nullptr;
  QPointer<components::toast::ToastView> toast_;
  QPointer<QLabel> drag_hint_;
  QPointer<QWidget> update_notice_;  // the update notice card, bottom right
  QPointer<framework::Popover> hidden_tabs_menu_;
  bool menu_closed_at_button_ = false;
  std::optional<NoticeShow> shown_notice_;

  // The window's parts: `build_parts` makes the adapters and steps one after another over the
  // state above; the panels (install_panels) and the status cluster follow when they are built.
  // `parts_` owns them all, and the destructor takes them down newest first.
  build_order::Parts parts_;
  TransitionHost* transition_host_ = nullptr;
  ExternalChangeHost* external_change_host_ = nullptr;
  LayoutHost* layout_host_ = nullptr;
  ExportHost* export_host_ = nullptr;
  ExplorerHost* explorer_host_ = nullptr;
  FindBarSteps* find_bar_steps_ = nullptr;
  TabStripSteps* tab_strip_steps_ = nullptr;
  SaveSteps* save_steps_ = nullptr;
  FolderOpenSteps* folder_open_ = nullptr;
  EditorModes* editor_modes_ = nullptr;
  WindowCloseSteps* window_close_ = nullptr;
  ExplorerUpkeep* upkeep_ = nullptr;
  FrameRegions* frame_regions_ = nullptr;  // the frame's per-region renders (frame.h)
  OpenCommands* opens_ = nullptr;
  explorer_panel::Explorer* explorer_ = nullptr;
  editor_popovers::EditorPopoverHost* popover_host_ = nullptr;
  comparison::PairStepsHost* pair_steps_host_ = nullptr;
  comparison::PairSteps* pairs_ = nullptr;
  comparison::TabDragHost* tab_drag_host_ = nullptr;
  comparison::TabDrags* tab_drags_ = nullptr;
  comparison::TabMenuHost* tab_menu_host_ = nullptr;
  comparison::TabMenuSteps* tab_menu_steps_ = nullptr;
  comparison::PairCloseHost* pair_close_host_ = nullptr;
  comparison::PairClose* pair_close_ = nullptr;
  recovery::RecoveryHost* recovery_host_ = nullptr;
  recovery::RecoveryFlow* recovery_ = nullptr;
  workspace_mini::MiniHost* mini_host_ = nullptr;
  workspace_mini::MiniController* mini_ = nullptr;
  // The panels, fed from the record (panels.cpp), and the status cluster, built on first use.
  workspace_panels::OutlineController* outline_ = nullptr;
  workspace_panels::NavigationController* navigation_ = nullptr;
  workspace_panels::ToolbarController* toolbar_ = nullptr;
  workspace_panels::StatusBar* status_bar_ = nullptr;
};

// A new window's layout id.
using comparison::new_layout_id;
// The process-wide number of the next document open (starts at 1, shared by every window).
uint64_t next_document_number();
// The document sessions that opens go through: an installed `std::shared_ptr<DocumentSessions>`
// global (tests), else the session service.
std::shared_ptr<DocumentSessions> document_sessions();

// The workspace of every open window, in the order of the top-level windows.
std::vector<QPointer<Workspace>> open_workspaces();

}  // namespace kova::workspace

namespace kova::recovery_ui {

// The end of the draft scan, on the UI thread: the catalogue stops loading and keeps the drafts
// found (or the scan's error); then every workspace window moves its folder open on and serves
// its open queue.
void finish_recovery_scan(text_document::Result<markdown_session::RecoveryListing> listing);

}  // namespace kova::recovery_ui
