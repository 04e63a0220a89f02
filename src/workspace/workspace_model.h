// The window's record: its tabs and groups, the opens and loads under way, the transition
// and dialog flags, each panel's state and what the frame keeps between frames; with the records
// of a tab moving between windows. The workspace (workspace.h) owns one and mirrors it. It holds
// state only: its types are its neighbours' and window_record/'s, and the steps that change it
// (find_bar.h, folder_open.h, save.h, ...) live beside it, owned by the workspace.
//
//   const TabsRecord& t = ws->tabs_record();
//   t.tabs[t.active_tab].tab_id;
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
#include "document_session/session_folder.h"
#include "framework/clock.h"
#include "framework/model.h"
#include "framework/observable.h"
#include "framework/overlay.h"
#include "framework/task.h"
#include "home/home.h"
#include "home/home_view.h"
#include "library/library.h"
#include "library/recent_check.h"
#include "records/outline_records.h"
#include "chrome/chrome.h"
#include "chrome/mini_bar.h"
#include "components/icons.h"
#include "chrome/workspace_command.h"
#include "components/motion.h"
#include "components/toast.h"
#include "comparison/comparison.h"
#include "comparison/layout_restore.h"
#include "comparison/pair_steps.h"
#include "comparison/recovery_catalog.h"
#include "comparison/recovery_prompt.h"
#include "comparison/window_layout.h"
#include "document_host/document_sessions.h"
#include "popovers/dialog_wait.h"
#include "popovers/editor_popover_flow.h"
#include "popovers/find_panel.h"
#include "document_transitions/application_dialogs.h"
#include "document_transitions/deferral.h"
#include "document_transitions/external_change.h"
#include "document_transitions/open_request.h"
#include "document_transitions/routing.h"
#include "comparison/comparison_drag.h"
#include "comparison/comparison_panes.h"
#include "comparison/pair_close.h"
#include "comparison/tab_drag.h"
#include "comparison/tab_drop.h"
#include "comparison/tab_menu.h"
#include "explorer_panel/explorer.h"
#include "explorer_panel/explorer_steps.h"
#include "tree_drag/path_drag.h"
#include "tree_drag/tree_drag.h"
#include "explorer_panel/file_actions.h"
#include "explorer_panel/tree_mark.h"
#include "library/library_notice.h"
#include "workspace_panels/mini_mode.h"
#include "workspace_panels/navigation_controller.h"
#include "workspace_panels/outline_controller.h"
#include "workspace_panels/toolbar.h"
#include "workspace_panels/toolbar_controller.h"
#include "window_record/workspace_tab.h"
#include "workspace_surface/layers.h"
#include "export_flow/export_job.h"
#include "workspace_panels/status_bar.h"

namespace kova::platform {
class SaveDialog;
class PrintDialogBackend;
}

namespace kova::workspace {

// The panels' names as the workspace's code spells them.
using workspace_panels::NavigationSidebar;
using workspace_panels::NavigationSidebarState;
using workspace_panels::OutlineDropZone;
using workspace_panels::OutlinePanel;
using workspace_panels::OutlineVariant;
using workspace_panels::OutlineView;
using workspace_panels::PanelDragState;
using workspace_panels::kToolbarMotion;
using workspace_panels::ToolbarMotion;
using workspace_panels::ToolbarPopup;
using workspace_panels::ToolbarStrip;
namespace navigation = workspace_panels::navigation;
namespace outline = workspace_panels::outline;
namespace toolbar = workspace_panels::toolbar;
// The explorer's records, as the window's record and operations name them.
using explorer_panel::ExplorerState;
using explorer_panel::kTreeHighlightDuration;
using explorer_panel::TreeAction;
using explorer_panel::TreeHighlight;
using explorer_panel::TreeInlineEditor;
using explorer_panel::TreeRow;
using explorer_panel::TreeSelection;
using explorer_panel::TreeView;
using comparison::find_recovery_entry;
using comparison::RecoveryCatalog;
using comparison::RecoveryLookup;
namespace comparison_drag = comparison::comparison_drag;
using comparison::TabDropSlot;
// The request road's records, as the window's operations name them.
using document_transitions::InFlightOpen;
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
using document_transitions::FolderOpenLookup;
using document_transitions::PendingFolderOpen;
// The record's own types, with the find bar's and the popovers' state and the session service.
using window_record::QueuedSave;
using window_record::WorkspaceTab;
using editor_popovers::EditorPopoverState;
using editor_popovers::FindBar;
using editor_popovers::kToolbarAnchorSlots;
// A shared cell the toolbar records a button's bounds in, read by the popover as it lays out.
using AnchorCell = editor_popovers::BoundsCell;
using markdown_session::SessionServiceRecord;


// Set on a window whose close was approved: its next close event goes through.
inline constexpr const char* kCloseApprovedProperty = "kova-close-approved";

using document_transitions::ExternalChangeRecord;

// The window's identity and services: its label, the session and library it opens through, the
// home screen's records, the title bar and the desktop's motion setting.
struct IdentityRecord {
  std::string label;
  std::shared_ptr<SessionServiceRecord> session;  // none: no document opens
  std::shared_ptr<library::Library> library;
  std::unique_ptr<home::Home> home;
  // The title bar, a widget of the frame (owned by it).
  QPointer<chrome::Chrome> chrome;
  bool reduced_motion = false;
  framework::Timer housekeeping_task;
};

// The tabs, their strip order (`groups`) and which one shows.
struct TabsRecord {
  std::vector<WorkspaceTab> tabs;
  size_t active_tab = 0;
  bool home_shown = true;
  bool home_shown_at_start = true;
  uint64_t activation_generation = 0;
  comparison::GroupList groups;  // tab-strip order
};

// Transitions, dialogs, the export job and the window's close.
struct DialogsRecord {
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
  std::shared_ptr<export_flow::ExportJob> export_slot;
  std::shared_ptr<platform::PrintDialogBackend> print_dialog;
  bool close_prompt_open = false;        // a save-before-close prompt waits for its answer
  bool close_prompts = false;            // a group close is under way
  std::optional<comparison::ComparisonClose> comparison_close;  // its record; stale once close_prompts clears
  std::deque<uint64_t> pending_group_closes;  // tab ids whose groups close one after another
  bool close_waits_for_library = false;  // the window's close waits for the home records
};

// The folder the window shows: the delayed open of a tree click, the folder open under way, the
// explorer's state and the side bar's peek.
struct FolderRecord {
  framework::Timer open_task;  // the delayed open of a file clicked once in the folder tree
  // The folder open in progress (at most one) and its look-up of the folders on the pool.
  std::optional<PendingFolderOpen> pending_folder_open;
  framework::Task<FolderOpenLookup> folder_open_check;
  uint64_t folder_open_counter = 0;
  // The side bar and the folder tree's mark of the active document.
  bool sidebar_shown_temporarily = false;
  QPointer<QWidget> explorer_search_field;
  QPointer<QWidget> explorer_inline_field;
  std::function<TreeView()> tree_view;  // what the explorer shows; none: no folder
  std::optional<TreeSelection> tree_selection;
  std::optional<TreeHighlight> tree_highlight;
  uint64_t motion_counter = 0;
  std::shared_ptr<void> explorer_delete;  // the folder tree's delete under way
  // The folder the explorer shows (the tree's root), and the explorer's state.
  std::optional<std::filesystem::path> explorer_root;
  ExplorerState explorer;
  std::optional<std::filesystem::path> tree_menu_target;  // the explorer context menu's entry
};

// What the window follows of the library: its favourites, its errors and the recent files.
struct LibraryRecord {
  // The File menu's recent files found gone.
  library::RecentCheck recent_check;
  // Favourite folders by path key: the library's published favourites, and a toggle of this
  // window until the library has written it.
  std::set<std::string> favorite_folders;
  // The favourite folders of the last published snapshot this window followed.
  std::set<std::string> library_favorite_folders;
  // The last library error put into a notice: the same error is shown once.
  library::LibraryNoticeState library_notice;
  std::shared_ptr<const library::LibrarySnapshot> library_seen;
  uint64_t library_generation = 0;
};

// The find bar, the link or table popover and the toolbar's popup with their anchors.
struct PopoversRecord {
  // The find bar (none while closed) and the width of the area it floats over, as last measured.
  std::unique_ptr<FindBar> find_bar;
  double find_area_width = editor_popovers::kFindBarDefaultArea;
  // The link or table popover (none while closed), where it anchors, and the toolbar's button
  // bounds with the number of its entries shown inline.
  std::unique_ptr<EditorPopoverState> editor_popover;
  AnchorCell popover_anchor = std::make_shared<std::optional<QRectF>>();
  std::array<AnchorCell, kToolbarAnchorSlots> toolbar_anchors{};
  size_t toolbar_inline_count = 0;
  // The open toolbar popup (0 width, 1 formula, 2 diagram, 3 more tools) and the bounds of the
  // element that opened it.
  std::optional<ToolbarPopup> toolbar_popup;
  AnchorCell toolbar_popup_anchor = std::make_shared<std::optional<QRectF>>();
};

// The panels' state: the outline, the navigation sidebar, the home sidebar, the status cluster
// and the toolbar's mode segment.
struct PanelsRecord {
  // A heading dragged in the outline list, which scrolls the list near its edges.
  std::optional<workspace_panels::OutlineDrag> outline_drag;
  workspace_panels::OutlineScrollHandle outline_scroll;
  // The outline panel's state.
  OutlinePanel outline;
  // The navigation sidebar: the width this window's last drag gave (it wins over the setting
  // for the window's life), whether the width grip is held, and the sidebar's own state.
  std::optional<float> navigation_width;
  bool navigation_width_dragging = false;
  NavigationSidebarState navigation = navigation::new_sidebar_state();
  // The home screen's own sidebar: its opening spring.
  workspace_panels::SidebarSpring home_sidebar;
  bool content_width_dragging = false;  // a content-width slider is being dragged
  workspace_panels::StatusBarState status_bar;
  bool outline_menu_open = false;
  toolbar::ModeIndicator toolbar_mode;  // the mode segment's indicator
};

// Notices, each an already rendered text.
struct NoticesRecord {
  std::optional<std::string> notice_primary;
  std::optional<std::string> notice_secondary;
  std::optional<std::string> notice_failure;  // stays until the user dismisses it
  std::optional<std::string> notice_running;  // a running export's, until it ends
  std::optional<std::string> notice_progress;
};

// What the frame keeps between frames: the strip's state, the motions and the measured bounds.
struct FrameRecord {
  // The home-switch fade: the last `home_shown` the frame saw and when it changed.
  std::optional<bool> home_shown_seen;
  std::optional<framework::Instant> home_fade_start;
  // The tab strip: its button shows the hidden-tabs menu once the tabs overflow (measured while
  // painting, so it follows one frame behind), the menu's state, and the tab press that may
  // become a drag; a click before `tab_click_suppressed_until` (a drag just ended) does nothing.
  bool strip_overflowed = false;
  bool hidden_tabs_menu_open = false;
  // The tab context menu while it is open (comparison/tab_menu.h).
  std::optional<comparison::TabMenu> tab_menu;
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

// The window's record, one part per owner: the saved layout and its restore, the running tab
// drag, the open queue and its routing, the files changed on disk, then the parts above. The
// workspace hands each neighbour the parts it owns or reads, never the whole.
class WorkspaceModel : public framework::Model,
                       public comparison::LayoutRestoreState,
                       public comparison::TabDragState,
                       public document_transitions::RoutingRecord,
                       public document_transitions::ExternalChangeState,
                       public IdentityRecord,
                       public TabsRecord,
                       public DialogsRecord,
                       public FolderRecord,
                       public LibraryRecord,
                       public PopoversRecord,
                       public PanelsRecord,
                       public NoticesRecord,
                       public FrameRecord {};

// Step 11 of the constructor: reads the layouts file into the application-wide store unless the
// store exists or there is no data folder; the message when the read failed.
std::optional<LocalizedMessage> read_layouts_once(const std::optional<std::filesystem::path>& data_folder);
// While the store waits for the earlier generation's layouts, their import runs on the
// background pool; every window is told how it ended (layout_host.cpp).
void start_legacy_layout_import(const std::filesystem::path& data_folder);

// Decides whether a window may close now; false keeps it open. Installed by the flows that
// ask about unsaved documents; none means yes.
using CloseGuard = std::function<bool(class Workspace&)>;

}  // namespace kova::workspace
