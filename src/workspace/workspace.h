// The root view of every application window: its tabs (a DocumentHost and its editor view
// each), the queue of open requests and the loads running for them, the one pending document
// transition, and the notice slots. The record is a model; the widget mirrors it.
//
//   auto* w = framework::open_window({}, [&](framework::Window& win) {
//     return new workspace::Workspace({"a.md", "b.md"}, win);   // queues both, starts the first
//   });
//   w->root_as<workspace::Workspace>()->model().tabs.size();
//
// Every operation runs on the UI thread; loads run on the blocking pool and come back through
// continuations that drop their result when the workspace is gone.
#pragma once

#include <QColor>
#include <QPointer>
#include <QPointF>
#include <QRect>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "document_host/records.h"
#include "document_session/recovery_catalogue.h"
#include "framework/clock.h"
#include "framework/model.h"
#include "framework/observable.h"
#include "framework/overlay.h"
#include "framework/task.h"
#include "home/home.h"
#include "home/home_view.h"
#include "library/library.h"
#include "records/outline_records.h"
#include "chrome/chrome.h"
#include "chrome/mini_bar.h"
#include "components/icons.h"
#include "chrome/workspace_command.h"
#include "components/motion.h"
#include "components/toast.h"
#include "workspace/render.h"
#include "comparison/comparison.h"
#include "comparison/layout_restore.h"
#include "comparison/pair_steps.h"
#include "comparison/recovery_catalog.h"
#include "comparison/recovery_prompt.h"
#include "comparison/window_layout.h"
#include "workspace/document_sessions.h"
#include "popovers/dialog_wait.h"
#include "document_transitions/application_dialogs.h"
#include "document_transitions/deferral.h"
#include "document_transitions/external_change.h"
#include "document_transitions/open_request.h"
#include "document_transitions/routing.h"
#include "comparison/comparison_drag.h"
#include "comparison/comparison_panes.h"
#include "workspace/drag_tracking.h"
#include "comparison/tab_drop.h"
#include "explorer_panel/explorer.h"
#include "explorer_panel/explorer_steps.h"
#include "tree_drag/tree_drag.h"
#include "explorer_panel/file_actions.h"
#include "workspace/find_bar.h"
#include "workspace/folder_open.h"
#include "workspace/editing_commands.h"
#include "workspace/explorer_host.h"
#include "workspace/export_host.h"
#include "workspace/external_change_host.h"
#include "workspace/layout_host.h"
#include "workspace/library_notice.h"
#include "workspace/transition_host.h"
#include "workspace/workspace_tab.h"
#include "workspace/open_task.h"
#include "workspace/popovers.h"
#include "workspace/session_root.h"
#include "workspace/tab_menu.h"
#include "workspace/toggles.h"
#include "workspace_panels/mini_mode.h"
#include "workspace_panels/navigation_controller.h"
#include "workspace_panels/outline_controller.h"
#include "workspace_panels/toolbar_controller.h"
#include "workspace_surface/layers.h"
#include "workspace_panels/export_job.h"
#include "workspace_panels/status_bar.h"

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
namespace kova::platform {
class SaveDialog;
class PrintDialogBackend;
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

struct TabDragState;  // workspace/tab_drag.cpp

// The panels' names as the workspace's code spells them.
using workspace_panels::NavigationSidebar;
using workspace_panels::NavigationSidebarState;
using workspace_panels::OutlineDropZone;
using workspace_panels::OutlinePanel;
using workspace_panels::OutlineVariant;
using workspace_panels::OutlineView;
using workspace_panels::PanelDragState;
using workspace_panels::ToolbarPopup;
using workspace_panels::ToolbarStrip;
namespace navigation = workspace_panels::navigation;
namespace outline = workspace_panels::outline;
namespace toolbar = workspace_panels::toolbar;
// The explorer's records, as the window's record and operations name them.
using explorer_panel::ExplorerState;
using explorer_panel::TreeAction;
using comparison::find_recovery_entry;
using comparison::RecoveryCatalog;
using comparison::RecoveryLookup;
using comparison::TabDragPointer;
using comparison::TabDropSlot;
// The request road's records, as the window's operations name them.
using document_transitions::OpenPathRequests;
using document_transitions::OpenQueueBlockers;
using document_transitions::OpenRequest;
using document_transitions::PathLoad;
using document_transitions::PathOpen;
using document_transitions::PendingTransition;
using document_transitions::PendingTransitionSlot;
using document_transitions::Readiness;
using document_transitions::ReadinessRules;
using document_transitions::TransitionKind;

namespace exports = workspace_panels::exports;

// Set on a window whose close was approved: its next close event goes through.
inline constexpr const char* kCloseApprovedProperty = "kova-close-approved";

using document_transitions::ExternalChangeRecord;

// One document moving to another window: its tab id, its saved state (reading position,
// selection, mode), the session it stays in (the source window's owner key until the target
// took it), its status and the window of its text the target's tab mounts.
struct TabHandover {
  uint64_t tab_id = 0;
  records::SavedDocument saved;
  SessionContext context;
  DocumentStatus status;
  std::optional<session_window::SessionWindow> window;
  std::optional<std::filesystem::path> path;
  bool dirty = false;
  // The version of the file on disk the user has already seen, and whether it waits for Mini
  // mode's end: the window that takes the document goes on checking from there.
  std::optional<ExternalChangeRecord> external_change;
  bool external_change_deferred = false;
};
// What a source window asks of the window it moves a group to.
struct TabHandoff {
  comparison::ComparisonGroup moved;  // the taken group (a single, or the pair)
  TabDropSlot slot;
  std::vector<TabHandover> documents;  // in member order, left first
  bool new_window = false;              // the target was opened for this move
  std::function<void()> rerun;          // the move again, for a target that waits first
};
enum class HandoffOutcome : uint8_t { Accepted, Deferred, Refused };
struct HandoffResult {
  HandoffOutcome outcome = HandoffOutcome::Refused;
  std::string message;  // a refusal's text; empty: refused without one
};
// What the tray lists of a window.
struct TrayWindowInfo {
  std::string title;
  bool visible = false;
  QWindow* handle = nullptr;
};

// A side-by-side pair being closed: each member's answer (left first) and the member whose
// save a Save answer started. Exists while `close_prompts` is set.
struct ComparisonClose {
  struct Entry {
    uint64_t tab_id = 0;
    std::string document_id;  // the member's document when it answered
    bool discard = false;
  };
  std::optional<uint64_t> awaiting_save;
  std::vector<Entry> answers;
  comparison::ComparisonGroup group;
};

// The window's record; the open queue and its routing are its `RoutingRecord` part, the files
// changed on disk its `ExternalChangeState` part, the saved layout and its restore its
// `LayoutRestoreState` part.
class WorkspaceModel : public framework::Model,
                       public comparison::LayoutRestoreState,
                       public document_transitions::RoutingRecord,
                       public document_transitions::ExternalChangeState {
 public:
  // Identity and services.
  std::string label;
  std::shared_ptr<SessionServiceRecord> session;  // none: no document opens
  std::shared_ptr<library::Library> library;
  std::unique_ptr<home::Home> home;
  // The title bar, a widget of the frame (owned by it).
  QPointer<chrome::Chrome> chrome;

  // Tabs and activation.
  std::vector<WorkspaceTab> tabs;
  size_t active_tab = 0;
  bool home_shown = true;
  bool home_shown_at_start = true;
  uint64_t activation_generation = 0;
  comparison::GroupList groups;  // tab-strip order

  // Opening documents.
  std::vector<InFlightOpen> in_flight_opens;
  framework::Timer open_task;  // the delayed open of a file clicked once in the folder tree
  // The folder open in progress (at most one) and its look-up of the folders on the pool.
  std::optional<PendingFolderOpen> pending_folder_open;
  framework::Task<FolderOpenLookup> folder_open_check;
  uint64_t folder_open_counter = 0;
  std::optional<PathOpen> held_back_open;  // an open of a path whose unused session still closes

  // Transitions, dialogs and window close.
  PendingTransitionSlot pending_transition;
  bool dialog_open = false;  // a workspace question is in flight (the prompt flow)
  bool application_dialog = false;
  bool close_window_requested = false;
  bool window_closing = false;
  bool window_removed = false;  // the close was granted: the window goes
  // Moves on whenever the window's documents and folder start over; what captured an older
  // number (a delete's confirmation, an entry operation) no longer applies.
  uint64_t generation = 0;
  std::vector<QueuedSave> queued_saves;  // one per host at most, oldest first
  // Mini mode is active: a change found meanwhile is put to the user once it ends.
  bool mini_mode = false;
  platform::SaveDialog* save_dialog = nullptr;  // the save-as prompt of new tabs; the system's when null
  // The export or print job of this window (none when idle; dropping it cancels the job) and the
  // print dialog it opens (Qt's when null).
  std::shared_ptr<exports::ExportJob> export_slot;
  std::shared_ptr<platform::PrintDialogBackend> print_dialog;
  bool close_prompt_open = false;        // a save-before-close prompt waits for its answer
  bool close_prompts = false;            // a group close is under way
  std::optional<ComparisonClose> comparison_close;  // its record; stale once close_prompts clears
  std::deque<uint64_t> pending_group_closes;  // tab ids whose groups close one after another

  // The find bar (none while closed) and the width of the area it floats over, as last measured.
  std::unique_ptr<FindBar> find_bar;
  double find_area_width = kFindBarDefaultArea;

  // The link or table popover (none while closed), where it anchors, and the toolbar's button
  // bounds with the number of its entries shown inline.
  std::unique_ptr<EditorPopoverState> editor_popover;
  AnchorCell popover_anchor = std::make_shared<std::optional<QRectF>>();
  std::array<AnchorCell, kToolbarAnchorSlots> toolbar_anchors{};
  size_t toolbar_inline_count = 0;

  // Drags followed by timers: a dragged tab, and a heading dragged in the outline list.
  std::unique_ptr<TabDragTask> tab_drag;
  std::shared_ptr<TabDragRecord> tab_drag_record;
  // Where the dragged tab would land and the pointer the drag last reported.
  std::optional<TabDropSlot> tab_drop_target;
  std::optional<TabDragPointer> tab_drag_pointer;
  std::optional<OutlineDrag> outline_drag;
  OutlineScrollHandle outline_scroll;
  // The outline panel's state.
  OutlinePanel outline;

  // The side bar and the folder tree's mark of the active document.
  bool sidebar_shown_temporarily = false;
  QPointer<QWidget> explorer_search_field;
  QPointer<QWidget> explorer_inline_field;
  std::function<TreeView()> tree_view;  // what the explorer shows; none: no folder
  std::optional<TreeSelection> tree_selection;
  std::optional<TreeHighlight> tree_highlight;
  uint64_t motion_counter = 0;
  bool close_waits_for_library = false;  // the window's close waits for the home records

  // The File menu's recent files: those found gone, and the list and time last looked at.
  std::set<std::string> recent_gone;
  std::vector<std::string> recent_checked;
  std::optional<framework::Instant> recent_checked_at;
  bool recent_check_running = false;

  std::shared_ptr<void> explorer_delete;  // the folder tree's delete under way
  // The folder the explorer shows (the tree's root), and the explorer's state.
  std::optional<std::filesystem::path> explorer_root;
  ExplorerState explorer;
  // Favourite folders by path key: the library's published favourites, and a toggle of this
  // window until the library has written it.
  std::set<std::string> favorite_folders;
  // The favourite folders of the last published snapshot this window followed.
  std::set<std::string> library_favorite_folders;
  // The last library error put into a notice: the same error is shown once.
  LibraryNoticeState library_notice;
  std::shared_ptr<const library::LibrarySnapshot> library_seen;
  uint64_t library_generation = 0;

  // The navigation sidebar: the width this window's last drag gave (it wins over the setting
  // for the window's life), whether the width grip is held, and the sidebar's own state.
  std::optional<float> navigation_width;
  bool navigation_width_dragging = false;
  NavigationSidebarState navigation = navigation::new_sidebar_state();
  // The home screen's own sidebar: its opening spring.
  workspace_panels::SidebarSpring home_sidebar;

  // Notices, each an already rendered text.
  std::optional<std::string> notice_primary;
  std::optional<std::string> notice_secondary;
  std::optional<std::string> notice_failure;  // stays until the user dismisses it
  std::optional<std::string> notice_running;  // a running export's, until it ends
  std::optional<std::string> notice_progress;

  bool reduced_motion = false;
  framework::Timer housekeeping_task;

  // Listeners of the panels and the chrome.
  bool content_width_dragging = false;  // a content-width slider is being dragged
  workspace_panels::StatusBarState status_bar;
  bool link_modifier = false;  // Ctrl or the Super key is held
  bool outline_menu_open = false;
  std::optional<std::filesystem::path> tree_menu_target;  // the explorer context menu's entry

  // The open toolbar popup (0 width, 1 formula, 2 diagram, 3 more tools), the bounds of the
  // element that opened it, and the mode segment's indicator.
  std::optional<ToolbarPopup> toolbar_popup;
  AnchorCell toolbar_popup_anchor = std::make_shared<std::optional<QRectF>>();
  toolbar::ModeIndicator toolbar_mode;
  // ---- what the frame keeps between frames ----
  // The home-switch fade: the last `home_shown` the frame saw and when it changed.
  std::optional<bool> home_shown_seen;
  std::optional<framework::Instant> home_fade_start;
  // The tab strip: its button shows the hidden-tabs menu once the tabs overflow (measured while
  // painting, so it follows one frame behind), the menu's state, and the tab press that may
  // become a drag; a click before `tab_click_suppressed_until` (a drag just ended) does nothing.
  bool strip_overflowed = false;
  bool hidden_tabs_menu_open = false;
  // The tab context menu while it is open (tab_menu.cpp).
  std::optional<TabMenu> tab_menu;
  // The strip entry an activation asked to bring into sight, for the next frame.
  std::optional<size_t> strip_reveal;
  struct TabPress {
    size_t entry = 0;
    QPointF at;
  };
  std::optional<TabPress> tab_press;
  std::optional<framework::Instant> tab_click_suppressed_until;
  // The toolbar row's show/hide motion.
  std::optional<ToolbarMotion> toolbar_motion;
  uint64_t toolbar_motion_generation = 0;
  std::optional<bool> toolbar_shown_seen;
  framework::Timer toolbar_motion_task;
  // The document body's last measured bounds.
  std::optional<QRect> pane_bounds;
  // The shown pair's panes: their container's bounds in window coordinates, and whether the
  // divider follows the pointer.
  std::optional<QRect> pair_area_bounds;
  bool divider_dragging = false;
  bool split_guide_visible = false;
};

// Step 11 of the constructor: reads the layouts file into the application-wide store unless the
// store exists or there is no data folder; the message when the read failed.
std::optional<LocalizedMessage> read_layouts_once(const std::optional<std::filesystem::path>& data_folder);
// While the store waits for the earlier generation's layouts, their import runs on the
// background pool; every window is told how it ended (layout_host.cpp).
void start_legacy_layout_import(const std::filesystem::path& data_folder);

// Decides whether a window may close now; false keeps it open. Installed by the flows that
// ask about unsaved documents; none means yes.
using CloseGuard = std::function<bool(class Workspace&)>;

class TabStrip;
class CollapsingRow;
class EmptyState;
class DocumentBody;
class SplitGuide;
class RevealToolbarButton;
class ProfileCanvas;
// The window's neighbours reach it through one small adapter per seam (transition_host.h,
// external_change_host.h, layout_host.h, export_host.h, explorer_host.h), each owned here.
class Workspace : public QWidget {
  Q_OBJECT
  friend class TransitionHost;
  friend class ExternalChangeHost;
  friend class LayoutHost;
  friend class ExportHost;
  friend class ExplorerHost;
  friend class ExplorerWindow;

 public:
  // Builds the record in the constructor's order; `window` is the window that shows it.
  Workspace(std::vector<std::filesystem::path> paths, framework::Window& window);
  ~Workspace() override;

 protected:
  // A click on the window's empty chrome (the toolbar row, gaps between rows) keeps the
  // keyboard with the document shown, as a click in its margins does.
  void focusInEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 public:

  WorkspaceModel& model() { return model_; }
  const WorkspaceModel& model() const { return model_; }
  framework::Window* window_handle() const { return window_; }

  // None while the home screen shows or `active_tab` is out of range.
  host::DocumentHost* active_document_host() const;

  // ---- open requests ----
  // Numbers the request, cancels the other preview loads and queues it; false (with
  // `open.queueFull`) when 64 wait or a text is too long.
  bool enqueue_open_request(OpenRequest request);
  // Hands out the oldest requests while nothing blocks.
  void process_open_queue();
  // Offers a path request to the other workspace windows; one that shows the document (a tab
  // or a load of it) takes it and comes to the front (true), so a document never opens in
  // two windows.
  bool find_window_with_document(const OpenRequest& request);
  // Queues the paths in order and starts the first (start-up and forwarded requests).
  void open_paths(const std::vector<std::filesystem::path>& paths);
  // ---- a folder as the window's workspace (folder_open.cpp) ----
  // Starts a folder open here (dropped while the window is busy); the folder that is already
  // the root only shows the workspace and reveals `reveal_folder`.
  void request_open_folder(const std::filesystem::path& folder, std::optional<std::filesystem::path> reveal_folder);
  // Moves the pending folder open on as far as it can go now; every wait ends by calling it.
  void advance_folder_open();
  // Makes the folder the root once the last tab closed, and restores its saved layout.
  void finish_folder_open();
  void show_folder_workspace();
  // The other window whose explorer root is `folder` (and holds `reveal_folder` when given);
  // with `activate` it takes the request and comes to the front. None when no window accepts.
  Workspace* find_window_with_folder(const std::filesystem::path& folder,
                                     const std::optional<std::filesystem::path>& reveal_folder = std::nullopt,
                                     bool activate = false);
  // Drops the tree's pending open, queues the request (when given) and drains the queue.
  void submit_open_request(std::optional<OpenRequest> request);
  // Closes the next tab group of a folder open's batch; finishes the open when none is left.
  void close_next_queued_member();
  // Files dropped on the home screen: file-entry requests, opened in this window.
  void open_dropped_paths(const std::vector<std::filesystem::path>& paths);
  // A new open of the user's supersedes a folder open whose tabs have not started closing.
  void drop_waiting_folder_open();
  // ---- routing one request (document_transitions/routing.h) ----
  // The document offer with the forms the path may take, as looked up off the UI thread.
  bool find_window_with_document(const OpenRequest& request, const std::vector<std::filesystem::path>& forms);
  // An explorer create or rename ended: a resulting path opens unless the tree was reloaded
  // since `tree_generation` or `do_not_open` is set; a failure becomes the window notice.
  void on_entry_operation_done(const BasicResult<std::filesystem::path, std::string>& outcome,
                               uint64_t tree_generation, bool do_not_open);
  // A recovery entry offer ended: the entry at `index` goes to the window that shows it.
  void offer_next_recovery_entry(const std::vector<markdown_session::RecoveryEntry>& entries, size_t index);
  // Asks the other windows for the one that shows `path` (it comes to the front); true when found.
  bool offer_to_other_windows(const std::filesystem::path& path);
  // How the routing looks a path up (on the blocking pool); tests hold it.
  void set_route_lookup(document_transitions::PathLookupFn fn) { route_lookup_ = std::move(fn); }
  // The paths asked for and not yet in a tab, oldest first: being looked at, loading, queued.
  std::vector<std::filesystem::path> requested_paths() const;
  // A request for a path with the given preview flag, queued and started at once.
  void request_open_path(const std::filesystem::path& path, bool preview,
                         std::optional<std::string> link_target);
  // A document asks its window to open a path (a link): a normal tab, at once.
  void open_path_now(const std::filesystem::path& path, std::optional<std::string> link_target);
  // The command dispatch's and the home screen's open of a path; from the home screen a
  // folder may open as the explorer's folder.
  void open_path_command(const std::filesystem::path& path);
  // The folder tree's click on a file: one click opens a preview 250 ms later, unless another
  // click comes first; two or more open a normal tab at once.
  void open_from_tree(const std::filesystem::path& path, uint32_t click_count);
  // A new untitled document.
  void new_file();
  // Cancels the preview loads of other paths than `keep` (every preview load with a path when
  // none); loads that are not previews are never cancelled.
  void cancel_pending_opens(const std::optional<std::filesystem::path>& keep);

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
  // Switches the active document (and its pair partner) to `mode`: 0 semantic, 1 source, 2 split.
  void set_editor_mode(uint8_t mode);
  // Source from semantic or split; semantic from source.
  void toggle_source();
  // The pane arrangement of a mode; by default the host's pane layout.
  void set_pane_layout_fn(PaneLayoutFn fn) { pane_layout_ = std::move(fn); }
  // Closes one tab: at once when nothing would be lost, else after the save-before-close prompt.
  void close_tab(size_t index);
  // The tab context menu (tab_menu.cpp): opened at a window position for a strip group; its
  // rows of the current page; its commands; closed with the focus back in the editor.
  void open_tab_menu(const comparison::ComparisonGroup& target, QPointF at);
  std::vector<TabMenuItem> render_tab_menu() const;
  void run_tab_menu_command(const TabMenuCommand& command);
  void close_tab_menu();
  // True when the key was handled (and goes no further).
  bool on_tab_menu_key(int key);
  // The favourite toggle of a tab with a document path, optionally naming the file; none for
  // a tab without a path (or, when named, without a file name).
  std::optional<TabMenuItem> favorite_menu_item(uint64_t tab_id, bool with_file_name) const;
  // Closes the group the snapshot was taken of, when it is still that group: its single tab or
  // its focused member (a pair closes whole). A member still to be restored comes back first.
  void close_group_member(const comparison::ComparisonGroup& snapshot);
  // One entry per group in strip order (tab_strip_entries.cpp).
  std::vector<comparison::TabStripEntry> tab_strip_entries() const;
  // Every tab and group command runs only while the guard holds: no prompt, close, dialog or
  // Mini mode in the way (pair_steps_host.cpp).
  bool tab_operations_allowed() const;
  host::DocumentHost* tab_entity_by_id(uint64_t tab_id) const;
  void activate_tab_by_id(uint64_t tab_id);
  void switch_to_tab(const comparison::ComparisonGroup& group);
  // Side-by-side pairs (comparison/pair_steps.h; the window's side in pair_steps_host.cpp).
  comparison::PairSteps& pairs() { return *pairs_; }
  const comparison::PairSteps& pairs() const { return *pairs_; }
  // The document path of a tab: an open tab's host path, else its pending restore entry's.
  std::optional<std::filesystem::path> tab_document_path(uint64_t tab_id) const;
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
  // Whether both members of `pair` can be closed now; false when the close waits (it resumes
  // itself while the pair stays as it was) or was refused.
  bool prepare_tabs_for_close(const comparison::ComparisonGroup& pair);
  // The next step of closing the recorded pair: ask the next member with unsaved work, or close
  // both documents together once both answered.
  void close_comparison();
  // A member's save that its close prompt asked for succeeded: the pair close goes on.
  void comparison_member_saved(host::DocumentHost* host);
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
  // ---- editing commands on the active document (editing_commands.cpp) ----
  // Each runs its step through the forwarding gates: nothing while the home screen shows, with
  // no active tab, or while the document is read-only or locked; afterwards the document's
  // editor view has the keyboard focus. Undo and redo skip the read-only gate and the focus.
  void bold();
  void italic();
  void inline_code();
  void strikethrough();
  void underline();
  void highlight();
  void superscript();
  void subscript();
  void clear_formatting();
  void paragraph();
  void heading(uint8_t level);  // 0 paragraph, 1..6; the dispatcher's heading by level
  void promote_heading();
  void demote_heading();
  void promote_or_demote(bool promote);
  void quote();
  void bullet_list();
  void task_list();
  void ordered_list();
  void callout();
  void details();
  void horizontal_rule();
  void code_block();
  void display_math();
  void diagram_by_type(uint8_t type);
  void footnote();
  void table_of_contents();
  void undo();
  void redo();
  // The inline comment at the caret (the toolbar button, dispatcher kind 6): at once, without
  // waiting for a composition; a refusal goes to `notice_primary`.
  void insert_comment();

  // Saves a tab's document; with `after_close_prompt` its tab closes when the save succeeded.
  void save_host_document(host::DocumentHost* host, bool save_as, bool after_close_prompt);
  // Starts the save now, or queues it until the host's table of contents is current. A queued
  // record takes the newest explicit target: a path chosen in the save-as prompt replaces the
  // queued one, an in-place save never does; the close flags add up.
  void start_save(host::DocumentHost* host, std::filesystem::path path, bool save_in_place,
                  bool after_close_prompt);
  // Restarts the tab's auto-save delay after a new revision.
  void schedule_auto_save(host::DocumentHost* host);
  // The host's document is saved or gone: its external-change record no longer matters.
  void forget_external_change(const host::DocumentHost* host);
  bool host_has_pending_external_change(const host::DocumentHost* host) const;
  // ---- external file changes (document_transitions/external_change.h) ----
  // Reads the active document's file identity on the blocking pool unless something holds the
  // check back.
  void check_active_file_on_disk();
  // Writes the document over the changed file, or recreates the missing one (save.cpp).
  void run_external_change_choice(QPointer<host::DocumentHost> host, ExternalChangeRecord record);
  void after_host_file_change(QPointer<host::DocumentHost> host, host::EditResult<DocumentStatus> outcome);
  // Puts a recorded change of the host's file to the user again; true when the prompt opened.
  bool prompt_pending_external_change(host::DocumentHost* host);
  // The end of Mini mode: the active document's recorded change is asked now.
  void on_mini_mode_ended();
  // Gives up the application dialog and a window close in progress.
  void dismiss_application_dialog();
  // What a tab's host reports: a refreshed table of contents restarts its queued save, a new
  // revision restarts the auto-save.
  void on_host_event(host::DocumentHost* host, const host::HostEvent& event);
  // The window's focus changed while `host` is a tab's document: leaving with unsaved input
  // starts the auto-save.
  void on_host_window_focus(QPointer<host::DocumentHost> host, bool focused);

  // The window's should-close answer: settles the active document first (a composition is
  // completed, a refusal keeps the window), then asks `request_close_window`. A quit or the
  // close command decides the close (`decided`); the close button leaves it to the setting.
  bool handle_close_request(bool decided = true);
  // Whether the window shows one of its prompts.
  bool window_shows_prompt() const;
  // Whether the keyboard is in the folder tree (its speed search or name editor).
  bool keyboard_in_tree() const;
  // The tab index holding `host`, if any.
  std::optional<size_t> tab_of(const host::DocumentHost* host) const;

  // The window was asked to close: whether it may (and how it closes is decided here). True:
  // the window was approved and closes.
  bool request_close_window();
  // The close-window question's answer: 0 close the window, 1 close to the tray, else dismissed.
  void on_close_window_choice(int choice, bool remember);
  // Hides the window to the notification area, its active document switched to the plain-source
  // surface first; `remember` stores "close-to-tray" once hidden. Without a notification area,
  // with a busy document or when the hide fails, the window stays as it was, with the reason in
  // the workspace notice. True when the window was hidden.
  bool hide_to_tray(bool remember);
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

  // ---- listeners of the panels' elements ----
  // Slider listeners reach the workspace through a weak handle: "entity released" when gone.
  static std::optional<std::string> on_zoom_slider(const QPointer<Workspace>& weak, double fraction, bool dragging);
  // The toolbar's instance does nothing without its captured value.
  static std::optional<std::string> on_content_width_slider(const QPointer<Workspace>& weak, bool captured,
                                                            double fraction, bool dragging);
  static std::optional<std::string> on_content_width_slider_2(const QPointer<Workspace>& weak, double fraction,
                                                              bool dragging);
  void on_zoom_step(int step, bool enabled);
  void on_zoom_reset_click();
  void on_status_trigger_click(uint8_t kind);
  void on_stats_metric_click(uint8_t index);
  void on_edit_lock_click();
  void retry_markdown_lint();
  void retry_outline();
  void on_outline_level_button(bool expand_all);
  // The outline tab (true) or the files tab of the navigation sidebar.
  void select_navigation_tab(bool outline);
  // One row of the outline context menu: "copy", "jump", "fold", "expand", "collapse",
  // "default", "reset" or "hide".
  using OutlineMenuRow = workspace_panels::OutlineMenuRow;
  void run_outline_menu_command(const std::string& command, const OutlineMenuRow& row);
  struct PopupAnchor {
    float x = 0, y = 0, height = 0;
    bool below = false;
  };
  void on_toolbar_popup_trigger(const std::optional<PopupAnchor>& anchor);
  void on_toolbar_popup_item(std::optional<uint32_t> choice);
  void toggle_hidden_tabs_menu();
  void on_tree_delete_item(bool enabled, bool folder, const std::filesystem::path& path);
  void on_modifiers_changed(Qt::KeyboardModifiers modifiers);
  // The tab strip's 28 x 28 icon buttons ("tab-overflow", "new-tab").
  QWidget* render_icon_button(const std::string& id, components::Icon icon, float emphasis, QWidget* parent);

  // ---- Mini mode (workspace_panels/mini_mode.h; the window's side in mini_host.cpp) ----
  workspace_mini::MiniController& mini() { return *mini_; }
  const workspace_mini::MiniController& mini() const { return *mini_; }
  // Exports (kind 0 HTML, 1 PDF, 2 Word) or prints (255) the host's document; waits while a
  // composition is open or the host still commits input, then runs for that document while a
  // tab holds it.
  void start_export(host::DocumentHost* host, uint8_t kind);
  // The job an accepted export request starts; none: the request ends there.
  using ExportJobFn = std::function<void(host::DocumentHost&, uint8_t kind)>;
  void set_export_job(ExportJobFn job) { export_job_ = std::move(job); }
  // The window's own export job (the default one): snapshot, save dialog, export on the
  // blocking pool, and the outcome as the window's notice.
  void run_export_job(host::DocumentHost& host, uint8_t kind);
  // Cancels this window's job when it exports `host`'s document.
  void cancel_export_for(const host::DocumentHost* host);
  // ---- drafts offered: the chooser and one draft asked about (comparison/recovery_prompt.h;
  // the window's side in recovery_host.cpp) ----
  recovery::RecoveryFlow& recovery() { return *recovery_; }
  bool is_outline_shown() const;
  void set_outline_visible(bool visible);
  void reset_outline_position();
  void set_outline_level(uint8_t level);

  // ---- the outline panel (its controller: workspace_panels/outline_controller.h) ----
  OutlinePanel& outline_panel() { return model_.outline; }
  workspace_panels::OutlineController& outline_controller() { return *outline_; }
  workspace_panels::NavigationController& navigation_controller() { return *navigation_; }
  workspace_panels::ToolbarController& toolbar_controller() { return *toolbar_; }
  // Folds an expanded heading or unfolds a collapsed one (not a level-1 heading in the sidebar).
  void toggle_outline_heading(const records::OutlineHeading& row);
  // The window stopped being the active one: both drags and the menu end.
  void on_outline_window_deactivated();
  void toggle_status_popup(uint8_t kind);
  // The status cluster's controller, built with its hooks on first use.
  workspace_panels::StatusBar& status_bar_view();
  void close_status_popups();
  void set_writing_stats_metric(uint8_t index);
  void toggle_toolbar_popup(uint8_t kind, float x, float y);
  void commit_toolbar_popup(uint32_t choice);


  // ---- upkeep after explorer removals and renames, delete checks, window callbacks
  // (upkeep.cpp, explorer_host.cpp) ----
  // Every place holding a removed path lets go of it: loads, queued requests, the held-back
  // open, restore entries, tabs and the folder tree.
  void forget_removed_paths(const explorer_panel::RemovedPaths& removed);
  // Every place holding a path follows the rename; `warning` becomes the window notice.
  void on_tree_rename_finished(const explorer_panel::RenamePairs& pairs, const std::optional<std::string>& warning);
  void rebase_restore_paths(const explorer_panel::RenamePairs& pairs);
  // The explorer shows no folder any more: its tree, reads and speed search go.
  void close_explorer_root();
  // The import of earlier-generation layouts ended: a failure, a partial failure's text, or
  // the limited flag is shown; the open queue drains either way.
  void on_legacy_import_finished(const std::optional<std::string>& error, const std::optional<std::string>& partial,
                                 bool limited);
  // Paths handed over by another instance or the shell.
  void on_paths_received(const std::vector<std::filesystem::path>& paths);
  // The update-failure prompt over this window (close, or check again).
  void show_update_failure(const std::string& error);
  // The window's close button: true when the close was granted (the window goes).
  bool on_window_should_close();
  // An explorer entry operation ended: its file opens unless the window started over meanwhile.
  void on_entry_operation_done(explorer_panel::EntryOperationOutcome outcome);

  // ---- the folder explorer (explorer_host.cpp; the explorer itself is explorer_panel/) ----
  // The window's explorer: its reads, search, file actions and panel over `model().explorer`.
  explorer_panel::Explorer& explorer() { return *explorer_; }
  // The adapters the window's neighbours reach it through.
  TransitionHost& transition_host() { return transition_host_; }
  ExternalChangeHost& external_change_host() { return external_change_host_; }
  LayoutHost& layout_host() { return layout_host_; }
  ExportHost& export_host() { return export_host_; }
  ExplorerHost& explorer_host() { return explorer_host_; }
  ExplorerWindow& explorer_window() { return explorer_window_; }
  // The documents of the window's tabs, in tab order.
  std::vector<host::DocumentHost*> document_hosts() const;
  // Whether the explorer tree is on screen: no home screen, the side bar shown (or peeking) and
  // not the outline tab of the left tabs.
  bool explorer_on_screen() const;
  // Mini mode pauses the tree and reads it again when it ends.
  void pause_explorer() { explorer_->pause(); }
  void reload_expanded_folders() { explorer_->reload_expanded_folders(); }
  // The side bar peeks (and the left tabs turn to the files) while the tree reveals `folder`.
  void reveal_folder_in_explorer(const std::filesystem::path& folder);
  void ensure_folder_tree_loading() { explorer_->ensure_folder_tree_loading(); }
  // A home drop; its refusal or end goes back to the home screen (home_events.cpp).
  bool move_tree_entry(const home::HomeRowModel& row, const tree_drag::DropPlan& plan);
  // This window follows moved paths: its tabs' documents, the tree, the cursor and marks, and
  // the warning as `tree.renameWarning`.
  void apply_moved_paths(const std::vector<explorer_actions::PathChange>& changes,
                         const std::optional<std::string>& warning);

  // ---- find bar ----
  // Opens the bar (with the replace row when asked and the document is editable), seeding the
  // query from a short one-line selection when it was closed; focus goes to the query field.
  void open_find_bar(bool replace);
  // Drops the bar, clears the document's matches and puts focus back into the editor.
  void close_find_bar();
  // Ctrl+F: opens the find form when closed or in replace form, else closes.
  void toggle_find();
  // Ctrl+H: closes the bar in replace form, else opens it in replace form; nothing on a
  // document that cannot be edited.
  void toggle_replace();
  void run_find_query();
  // Searches the active document for the find field's text (the replace field's Enter).
  void search_active_document();
  void find_next(bool forward);
  void replace_current_match();
  void replace_all_matches();
  void toggle_find_option(FindOption option);
  void on_close_search_click();
  // The result text the bar shows ("2/5", "…", "no results"), none while it is not drawn.
  std::optional<std::string> find_result_text() const;
  // Mirrors the bar's record into its panel and places it over the document area.
  void sync_find_bar();

  // ---- side bar, tree mark and reduced motion ----
  void toggle_sidebar();
  void sync_tree_selection(bool follow);
  std::optional<QPointF> tree_highlight_offset() const;
  // Reads the desktop's animation setting (in the background) and applies it when it changed.
  void refresh_reduced_motion();
  void apply_reduced_motion(bool reduced);

  // ---- link and table popovers ----
  // Opens the popover (at the toolbar button when `toolbar_point` is given, else at the caret);
  // a second click of the same toolbar button closes it.
  void show_editor_popover(bool table, std::optional<QPointF> toolbar_point);
  void on_editor_popover_event(EditorPopover* popover, const EditorPopoverEvent& event);
  // Shows a new editor popover in place of the previous one, with the focus on the popover itself
  // (`focus_popover`) or in its text field.
  void present_editor_popover(std::unique_ptr<EditorPopoverState> state, bool focus_popover);
  void close_editor_popover(bool refocus);
  // The quick-insert Link option's popover over `host`'s trigger, and its check on each render.
  bool open_quick_insert_link(host::DocumentHost& host, const host::QuickInsertRequest& request,
                              const link_edit::LinkSelection& context);
  void check_quick_insert_popover(host::DocumentHost& host);
  void set_popover_steps(PopoverSteps steps) { popover_steps_ = std::move(steps); }

  // ---- drags ----
  // Stores where a dragged tab would land; redraws only when something changed.
  void update_tab_drag_target(std::optional<TabDropSlot> target, std::optional<QPointF> pointer,
                              std::string_view text);
  // Follows a tab drag until `continuation` answers that it is over, or the release or a cancel
  // was reported; the drag state is cleared then. The application's own probe when none.
  void start_tab_drag_tracking(std::shared_ptr<PointerProbe> probe, std::shared_ptr<TabDragRecord> record,
                               TabDragTask::Continuation continuation);
  // ---- dragging tabs within and between windows (tab_drag.cpp) ----
  // A press on a strip item (its whole group, no member) or on a pair member's handle (that
  // member) at a window point. Nothing unless the group still stands as pressed, the tab
  // operations are allowed and every member is a Markdown tab; the pointer is then followed
  // (the application's own probe when none is given).
  void start_tab_drag(const comparison::ComparisonGroup& group, std::optional<uint64_t> member, QPointF at,
                      std::shared_ptr<PointerProbe> probe = nullptr);
  // The slot under a window point; none off the strip.
  std::optional<TabDropSlot> tab_drop_index_at(QPointF at, bool may_combine) const;
  // Another window's drag asks whether the pointer is over this window: none when not; a place
  // without a slot while this window cannot take a drop; else the point in this window and its slot.
  struct RemoteHit {
    bool over = false;
    bool takes = false;
    std::optional<QPointF> at;
    std::optional<TabDropSlot> slot;
  };
  RemoteHit remote_drop_hit(const DragPointer& pointer, bool may_combine) const;
  // A drop in this window: reorders, pairs with a single, or takes a pair member out.
  void drop_dragged_tab(const comparison::ComparisonGroup& group, std::optional<uint64_t> member, TabDropSlot slot);
  // Moves the group (or the member) to `target`, or to a new window when none. The documents
  // keep their sessions, unsaved text and history; this window changes only once the target
  // accepted.
  void move_tab_to_window(const comparison::ComparisonGroup& group, std::optional<uint64_t> member,
                          QPointer<Workspace> target, TabDropSlot slot);
  // The target's side of a move: refuses (nothing changed) or takes the documents over.
  HandoffResult accept_tab_handoff(TabHandoff& handoff);
  // The tray's view of the window: its title ("Kova" when it cannot be read), visibility, handle.
  TrayWindowInfo window_info_for_tray() const;
  bool window_is_visible() const;
  // One tick of the outline drag's timer: scrolls the list near its edges; true when it did.
  bool on_outline_row_drag();

  // ---- the frame ----
  using QWidget::render;
  // One frame of the window: hands the waiting notice to the toast, steps the home-switch fade
  // and the tab motions, updates the title, then brings every region's widgets in line with the
  // record. Runs as the record's coalesced mirror.
  void render();
  // The frame profile's per-render step (its page mode).
  void step_frame_profile();
  // The tab strip's pointer: a click (a double click ends a preview), a press that may start a
  // drag and its release, the close button.
  void on_tab_click(size_t entry, int click_count);
  // The close button of a grouped tab: only that member closes, the tab beneath takes no click.
  void on_group_member_close(const comparison::ComparisonGroup& group);
  // A row of the hidden-tabs menu: activates its group as a tab click does.
  void on_hidden_tab_click(size_t entry, int click_count);
  void end_tab_drag();
  void set_split_guide_visible(bool visible);
  // The tab index of a strip entry (the focused member of a pair).
  std::optional<size_t> tab_of_entry(size_t entry) const;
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
  std::string_view language() const { return transition_host_.language(); }
  // A message rendered in the interface language, as the notice slots hold it.
  static std::string render_message(const LocalizedMessage& message);
  // An edit-window error as the interface shows it, in the interface language.
  static std::string error_text(const EditWindowError& error);

  // ---- what the request road asks of its workspace ----
  // Leaves Mini mode at once; false when the operation that asks must not go on.
  bool ensure_not_in_mini();
  bool home_shown() const { return model_.home_shown; }
  std::optional<std::filesystem::path> active_document_folder() const;
  std::optional<std::filesystem::path> last_open_folder() const;
  // Looks again, off the UI thread, which recent files are gone: for a new list, and when a menu
  // is open a while after the last look.
  void check_recent_files();
  void set_notice_primary(std::string text);
  void set_notice_secondary(std::string text);
  void set_notice_failure(std::string text);
  void set_notice_running(std::string text);
  void end_running_notice();

  bool file_preview_enabled() const;
  void request_open_folder(const std::filesystem::path& folder, const OpenRequest& request);
  void open_document(PathOpen open);

 private:
  void build_frame();
  // The panels' controllers with the contexts and hooks that tie them to this workspace.
  void install_panels();
  void watch_library_for_close();
  void follow_library_favorites();
  // Each publication of the library: the folder order, the error notice.
  void on_library_changed();
  void render_tab_strip(framework::Instant now, float fade);
  // What the title bar shows, as this frame sees it.
  chrome::ChromeState chrome_state() const;
  void render_hidden_tabs_menu();
  // The tab context menu popup, drawn while `model_.tab_menu` is set (tab_menu.cpp).
  void render_tab_menu_popup();
  void drop_tab_menu_popup();
  void render_document_area(float fade);
  // Both panes of the shown pair (pair_panes_host.cpp); false when the active tab is not in one.
  bool render_comparison_panes();
  // The surface's layers for this frame; the tracker of the active tab (run before they paint).
  void render_surface(bool tabs_animate);
  void track_surface_tab(workspace_surface::PaintContext& ctx);
  void render_toolbar_row(framework::Instant now);
  // The strip's tools, right group and anchors for this frame; the open popup's list.
  void render_toolbar(framework::Instant now);
  void render_toolbar_popup();
  // Shows the sidebar at its width, or ends its drags and motions while it is hidden.
  void render_navigation_host();
  void render_overlays();
  // The status cluster and its open popup; true while one of their motions runs.
  bool render_status_bar(framework::Instant now);
  // The folder open's own steps (folder_open.cpp).
  bool folder_open_idle() const;
  bool folder_open_waits() const;
  void continue_folder_open(uint64_t id, FolderOpenLookup lookup);
  // Ends the open with `text` in the priority notice (none: a refusal already put its own there).
  void refuse_folder_open(std::optional<std::string> text);
  void hand_over_to_open_queue();
  // Takes a saved document out of the window: its entry and its place in the groups (a pair
  // keeps its other member); a restore aimed at it moves to the partner.
  void drop_restore_entry(uint64_t tab_id);
  void finish_restore_member(uint64_t tab_id, bool opened);
  std::optional<size_t> tab_with_id(uint64_t tab_id) const;
  // `consumed` (default `used`): whether the target's draft is gone and leaves the catalog.
  void after_load(uint64_t document_number, const OpenTarget& target, bool used,
                  const std::optional<std::string>& close_error, std::optional<bool> consumed = std::nullopt);
  void mark_open_finished(uint64_t document_number);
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
  // One tick of a tab drag of this window (tab_drag.cpp).
  TabDragAnswer on_tab_drag_move(const TabDragTick& tick, TabDragState& state);
  comparison_drag::StripGeometry strip_geometry() const;
  bool prepare_tabs(const std::vector<uint64_t>& tab_ids, TransitionKind kind, const std::function<void()>& request);
  bool mini_mode() const { return model_.mini_mode; }
  // Brings the window to the front.
  void show_and_focus();
  void set_single_editor_mode(uint8_t mode);
  // The host arranges its panes for an editor mode (the test hook when one is set).
  host::EditStatus arrange_panes(host::DocumentHost& host, uint8_t mode);
  void lock_after_settling(QPointer<host::DocumentHost> host);
  void save_after_settling(QPointer<host::DocumentHost> host, bool save_as);
  void set_pair_editor_mode(uint8_t mode, comparison::ComparisonGroup pair);
  void on_close_prompt_answer(QPointer<host::DocumentHost> host, int answer);
  void on_pair_prompt_answer(const comparison::ComparisonGroup& group, uint64_t tab_id,
                             QPointer<host::DocumentHost> host, const std::string& document_id, int answer);
  void begin_comparison_close(const comparison::ComparisonGroup& pair);
  void abandon_comparison_close();
  bool save_may_start(host::DocumentHost& host);
  void on_save_finished(QPointer<host::DocumentHost> host, bool after_close_prompt,
                        host::EditResult<markdown_session::DocumentStatus> saved);
  void auto_save_now(QPointer<host::DocumentHost> host);
  void install_action_listeners();
  // The window's answers to Mini mode (mini_host.cpp).
  friend class MiniHostAdapter;
  static std::unique_ptr<workspace_mini::MiniHost> make_mini_host(Workspace& workspace);
  // The window's answers to its pair steps (pair_steps_host.cpp).
  friend class PairStepsHostAdapter;
  static std::unique_ptr<comparison::PairStepsHost> make_pair_steps_host(Workspace& workspace);
  // The window's answers to its drafts' prompts (recovery_host.cpp).
  friend class RecoveryHostAdapter;
  static std::unique_ptr<recovery::RecoveryHost> make_recovery_host(Workspace& workspace);
  void run_editor_command(chrome::EditorCommandKind kind, uint8_t argument);
  void check_for_updates();
  QWidget* find_bar_area() const;
  void watch_window_activation();
  void render_floating_outline();
  // The outline's context menu while its state is open (outline_menu.cpp).
  void render_outline_menu();

  framework::Window* window_ = nullptr;
  bool frame_profile_step_pending_ = false;
  // The root's pointer listeners while a path drag runs (drag_tracking.cpp).
  DropWindowListener drop_window_listener_{this};
  WorkspaceModel model_;
  TransitionHost transition_host_{*this};
  ExternalChangeHost external_change_host_{*this};
  LayoutHost layout_host_{*this};
  ExportHost export_host_{*this};
  ExplorerHost explorer_host_{*this};
  ExplorerWindow explorer_window_{*this};
  // After the record and its adapters: the explorer runs over its state and goes first.
  std::unique_ptr<explorer_panel::Explorer> explorer_ =
      std::make_unique<explorer_panel::Explorer>(model_.explorer, explorer_host_, &explorer_actions::sync_moved_paths);
  CloseGuard close_guard_;
  std::unique_ptr<OpenPathRequests> requests_;
  document_transitions::PathLookupFn route_lookup_;
  PaneLayoutFn pane_layout_;
  CommandStep front_matter_step_;
  CommandStep block_comment_step_;
  ExportJobFn export_job_;
  PopoverSteps popover_steps_ = default_popover_steps();
  // The wait on the window prompt this workspace asked; dropping it drops the answer.
  dialogs::DialogWait prompt_wait_;
  // The frame's widgets, in the root's order: the title row, the body (the home view or the
  // body row), the profile canvas.
  CollapsingRow* title_row_ = nullptr;
  QWidget* body_ = nullptr;
  QStackedLayout* body_pages_ = nullptr;
  QWidget* home_page_ = nullptr;
  home::HomeView* home_view_ = nullptr;
  QWidget* body_row_ = nullptr;
  QWidget* main_column_ = nullptr;
  CollapsingRow* tab_row_ = nullptr;
  TabStrip* tab_strip_ = nullptr;
  QWidget* document_surface_ = nullptr;
  std::shared_ptr<workspace_surface::SurfaceState> surface_state_ = std::make_shared<workspace_surface::SurfaceState>();
  QColor root_fill_;  // the rail behind everything (paintEvent)
  workspace_surface::SurfaceLayer* surface_back_ = nullptr;
  workspace_surface::SurfaceLayer* surface_front_ = nullptr;
  workspace_surface::SurfaceMotion surface_motion_;
  std::unique_ptr<workspace_panels::StatusBar> status_bar_;
  QWidget* toolbar_row_ = nullptr;
  DocumentBody* document_body_ = nullptr;
  QStackedWidget* documents_ = nullptr;  // the empty state and each tab's document area
  comparison::ComparisonPanes* comparison_panes_ = nullptr;  // in documents_: the shown pair's two areas
  std::shared_ptr<comparison::ComparisonPanesHost> pair_panes_host_;  // the view holds it weakly (pair_panes_host.cpp)
  EmptyState* empty_state_ = nullptr;
  SplitGuide* split_guide_ = nullptr;
  RevealToolbarButton* reveal_toolbar_ = nullptr;
  ProfileCanvas* profile_canvas_ = nullptr;
  QPointer<components::toast::ToastView> toast_;
  QPointer<QLabel> drag_hint_;
  QPointer<QWidget> update_notice_;  // the update notice card, bottom right
  QPointer<framework::Popover> hidden_tabs_menu_;
  QPointer<framework::Popover> tab_menu_popup_;
  std::string tab_menu_signature_;
  // The panels, fed from the record (panels.cpp); declared after it, so they go first.
  std::unique_ptr<workspace_panels::OutlineController> outline_;
  std::unique_ptr<workspace_panels::NavigationController> navigation_;
  std::unique_ptr<workspace_panels::ToolbarController> toolbar_;
  std::unique_ptr<comparison::PairStepsHost> pair_steps_host_ = make_pair_steps_host(*this);
  std::unique_ptr<comparison::PairSteps> pairs_ = std::make_unique<comparison::PairSteps>(*pair_steps_host_);
  std::unique_ptr<recovery::RecoveryHost> recovery_host_ = make_recovery_host(*this);
  std::unique_ptr<recovery::RecoveryFlow> recovery_ = std::make_unique<recovery::RecoveryFlow>(*recovery_host_);
  std::unique_ptr<workspace_mini::MiniHost> mini_host_ = make_mini_host(*this);
  std::unique_ptr<workspace_mini::MiniController> mini_ = std::make_unique<workspace_mini::MiniController>(*mini_host_);
  bool menu_closed_at_button_ = false;
  std::optional<NoticeShow> shown_notice_;
};

// A new window's layout id.
using comparison::new_layout_id;
// An open dialog chose `chosen` (the first of its paths): later dialogs of every window start in
// its folder unless a document or the explorer says otherwise.
void remember_open_folder(const std::filesystem::path& chosen);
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
