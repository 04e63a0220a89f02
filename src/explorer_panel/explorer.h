// The explorer of one window: the folder tree's reads and refresh, the reveal, the scrollbar's
// fade, the folder toggles, the context menu's actions, the speed search, the inline name
// editor with its create and rename, and the moves of a row drop. `Explorer` runs these over
// the window's `ExplorerState` and asks the window, through `ExplorerHost`, for what it owns:
// the on-screen gate, the notice, openings, the tree's mark, favourites and the session.
//
//   class WindowHost final : public explorer_panel::ExplorerHost { ... };  // holds the window
//   explorer_panel::Explorer explorer(model.explorer, services, host, sync, {reduced, counter});  // the
//   window stays the owner explorer.set_root("/notes");                                  // the root's read
//   starts
//
// Continuations hang on the `Explorer`: a read or a search that comes back after it is gone is
// dropped. A rename's or a move's path changes still reach every window then (`sync_moved`).
#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "explorer_panel/explorer_state.h"
#include "explorer_panel/tree_mark.h"
#include "folder_explorer/explorer_actions.h"
#include "folder_explorer/folder_snapshot.h"
#include "framework/clock.h"
#include "framework/window_services.h"

class QWidget;
class QPointF;

namespace kova::markdown_session {
class MarkdownSessionService;
}
namespace kova::library {
class Library;
struct LibrarySnapshot;
}
namespace kova::tree_drag {
class TreeDrag;
struct DropPlan;
struct PathDragPayload;
struct TreeDragRow;
}

namespace kova::explorer_panel {

class ExplorerPanel;

// The library the explorer's orders and moved paths go to: the installed one, else the shared one.
std::shared_ptr<library::Library> file_actions_library();

// Path changes of a finished rename or move, for the library and every window.
using MovedPathsSync =
    std::function<void(const std::vector<explorer_actions::PathChange>& changes,
                       const std::vector<LocalizedMessage>& warnings)>;

// What the explorer asks of its window.
class ExplorerHost {
 public:
  virtual ~ExplorerHost() = default;
  // The tree is on screen: no home screen, the side bar shown (or peeking), not the outline tab
  // of the left tabs.
  virtual bool explorer_on_screen() const = 0;
  // The folder the window shows as its workspace (the tree's root once set); none: no folder.
  virtual std::optional<std::filesystem::path> explorer_root() const = 0;
  // The tree's root was set or followed a rename (`fresh`: a new root was set).
  virtual void explorer_root_changed(const std::filesystem::path& root, bool fresh) = 0;
  // The rows changed: the mark of the active document follows.
  virtual void explorer_rows_changed() = 0;
  // Opens `path` as a tab (a preview, or pinned).
  virtual void open_explorer_path(const std::filesystem::path& path, bool preview) = 0;
  // Opens a file the explorer just created.
  virtual void open_created_file(const std::filesystem::path& path) = 0;
  // A row click on a file: `clicks` 1 opens it after the double-click time, 2 at once.
  virtual void open_clicked_file(const std::filesystem::path& path, uint32_t clicks) = 0;
  // The delayed open of a clicked file, when one waits, is dropped.
  virtual void cancel_clicked_open() = 0;
  // Opens a folder through the system dialog (the panel's button without a folder).
  virtual void prompt_open_folder() = 0;
  virtual void delete_explorer_entry(const std::filesystem::path& path) = 0;
  virtual bool is_favorite_folder(const std::filesystem::path& path) const = 0;
  virtual void set_favorite_folder(const std::filesystem::path& path, bool favorite) = 0;
  // The context menu's entry (none: the menu closed).
  virtual void set_tree_menu_target(std::optional<std::filesystem::path> path) = 0;
  // The inline name editor's field, while one is open.
  virtual void set_inline_field(QWidget* field) = 0;
  // The session service renames and moves go through; none while the session is unavailable.
  virtual std::shared_ptr<markdown_session::MarkdownSessionService> explorer_session_service() const = 0;
  // The documents the rows mark: the active one and the preview tab's.
  virtual std::optional<std::filesystem::path> active_document_path() const = 0;
  virtual std::optional<std::filesystem::path> preview_document_path() const = 0;
  // The active document's marker while it slides between rows (list coordinates without the
  // scroll); none at rest.
  virtual std::optional<QPointF> sliding_tree_marker(framework::Instant now) const = 0;
  // The window's root widget: it parents an inline field while the panel was never built and
  // takes the keyboard back when the tree leaves the screen.
  virtual QWidget* explorer_window_widget() = 0;
  // A drag starts on a row: the window starts the tree drag over the rows shown now (no window:
  // the drag starts on its first move over the list).
  virtual void refresh_tree_rows(const tree_drag::PathDragPayload& entry) { (void)entry; }
  // Escape in a tree with no search to end: the active document takes the keyboard; false when
  // no document shows.
  virtual bool focus_active_document() { return false; }
};

// The window's cells the tree's motions read: the desktop's motion setting, and the window's
// motion counter (the tree's animations share it).
struct ExplorerMotionCells {
  const bool& reduced_motion;
  uint64_t& motion_counter;
};

class Explorer : public QObject {
  Q_OBJECT

 public:
  Explorer(ExplorerState& state, framework::WindowServices& services, ExplorerHost& host,
           MovedPathsSync sync_moved, ExplorerMotionCells motion);
  ~Explorer() override;
  ExplorerState& state() { return e_; }
  const ExplorerState& state() const { return e_; }
  ExplorerHost& host() { return host_; }
  bool reduced_motion() const { return motion_.reduced_motion; }
  // The window's notices and frames.
  framework::WindowServices& services() { return services_; }

  // ---- reads, refresh, reveal (explorer.cpp) ----
  void set_root(const std::filesystem::path& folder);
  // The tree shows nothing any more (its folder went): its listings, reads, refresh and speed
  // search go.
  void close_root();
  // The rows as the window's tree mark reads them (empty without a tree); its `scroll_to`
  // asks the list for a row on the next frame.
  TreeView tree_view();
  void pause();
  void queue_tree_load(const std::filesystem::path& folder, bool force);
  void start_next_tree_load();
  void finish_tree_load(const std::filesystem::path& folder, folder_snapshot::ReadOutcome outcome, uint64_t generation);
  void reload_expanded_folders();
  // Ends a drop still waiting for its rows once the library, the moves and the reads are all done:
  // nothing more will arrive that could show it landed.
  void end_drop_when_settled();
  // A publication of the library: the tree takes its folder order (and lays its rows out again
  // when it changed), and a drop still waiting for its rows ends once nothing more can arrive.
  void follow_library(const std::shared_ptr<const library::LibrarySnapshot>& snapshot);
  // The tree follows renames of its root or inside it and reads its expanded folders again.
  void reload_tree_for_paths(const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& changes);
  // Expands the chain down to `folder` and scrolls to it (a reveal asked by the window): the
  // speed search ends first, and the reads go on until the chain is shown.
  void reveal_folder(const std::filesystem::path& folder);
  void reveal_in_tree(const std::filesystem::path& target, const std::optional<std::filesystem::path>& loaded);
  void ensure_folder_tree_loading();
  void refresh_tree_tick();
  // The gate as this frame sees it: leaving the screen pauses, coming back reads again.
  void follow_on_screen();
  void show_tree_scrollbar(framework::Millis delay);
  void fade_tree_scrollbar();
  void drag_tree_scrollbar(float y);
  void toggle_tree_folder(const std::filesystem::path& folder);
  void open_tree_context_menu(const std::filesystem::path& path, bool is_folder, bool is_root, float x, float y);
  void run_tree_action(TreeAction action, const std::filesystem::path& path);

  // ---- the speed search (explorer_search.cpp) ----
  // The field's text changed (none: emptied).
  void set_tree_search_text(std::optional<std::string> text);
  void run_tree_search();
  void clear_tree_search();
  // The keyboard arrived from another pane: the cursor row shows where it is, the active
  // document's row when it has none yet.
  void show_tree_cursor();
  // With `take_keyboard` the tree's speed search gets the keys on the next frame.
  void set_tree_cursor(std::optional<std::filesystem::path> path, bool take_keyboard = true);
  // The tree lets go of the keyboard for a document being opened: it goes to the shown document
  // until the new one takes it.
  void leave_keyboard_for_open();
  // Key names as the framework gives them ("down", "f2", "a"); true when consumed.
  bool handle_tree_search_key(const std::string& key, Qt::KeyboardModifiers modifiers);
  void activate_tree_cursor();
  void select_tree_search_match();
  void apply_tree_search_matches(uint64_t generation, const folder_tree::Rows& rows, std::vector<size_t> matches);

  // ---- file actions (explorer_file_actions.cpp) ----
  // The inline name editor: opens one (replacing any other) for a new file or folder in
  // `target` or a new name of `target`; its Enter commits, Escape and focus loss close it.
  void begin_inline_edit(explorer_actions::InlineEditKind kind, const std::filesystem::path& target);
  void commit_inline_edit();
  void drop_inline_edit();
  // The paths a rename of `target` holds: the target, and the resolved path of a link row.
  std::vector<std::filesystem::path> rename_busy_paths(const std::filesystem::path& target) const;
  // The list item of the create row (0 is the root's line), while a create editor shows one.
  std::optional<size_t> inline_create_row() const;
  // Whether `path` is, holds or lies inside a path that a running rename or move holds.
  bool path_busy(const std::filesystem::path& path) const;
  // Whether `path` is or lies inside a path that a running rename or move holds.
  bool holds(const std::filesystem::path& path) const;
  // A tree drop: into the entry's own folder it only saves the drop's order; elsewhere the
  // entry moves through the session on the blocking pool and every window follows. False when
  // refused before it starts (`tree.busy`, `tree.sessionUnavailable` in the notice).
  bool move_tree_entry(const std::filesystem::path& source, const tree_drag::DropPlan& plan);
  // A home drop: onto the home root only the home order changes; onto a folder the entry moves
  // there through the session (its own folder is the move's refusal). A refusal and the end of
  // the move go to `report` with the failure, none after success. False when refused at once.
  using MoveReport = std::function<void(std::optional<LocalizedMessage>)>;
  bool move_home_entry(const std::filesystem::path& source, const tree_drag::DropPlan& plan, MoveReport report);
  // The tree's own marks follow moved paths: the cursor, the hover and the inline editor.
  void follow_moved_paths(const std::vector<explorer_actions::PathChange>& changes);

  // ---- the panel (explorer_panel.cpp) ----
  // The panel of `width` px, built or updated for this frame; the host places it.
  ExplorerPanel* render_panel(float width, QWidget* parent);
  ExplorerPanel* panel() const;
  // The drag engine of the rows (made on first use with the app's clock).
  tree_drag::TreeDrag& tree_drag();
  // The visible rows as the drag sees them (the root row is not one of them) and the identity
  // of their snapshot (0: no tree).
  std::vector<tree_drag::TreeDragRow> tree_drag_rows() const;
  std::uint64_t tree_drag_generation() const;

 private:
  // The scrollbar's opacity moves towards `to` (set at once with reduced motion).
  void animate_scrollbar(float to);
  ExplorerState& e_;
  framework::WindowServices& services_;
  ExplorerHost& host_;
  MovedPathsSync sync_moved_;
  ExplorerMotionCells motion_;
  QPointer<ExplorerPanel> panel_;
  std::shared_ptr<tree_drag::TreeDrag> tree_drag_;
};

}  // namespace kova::explorer_panel

namespace kova::explorer_ui {

// The explorer scrollbar's fade-out after a thumb drag ends.
inline constexpr framework::Millis kScrollbarFadeDelay{900};

// A pointer move over the explorer: with the left button held a thumb drag follows `y` (relative
// to the top of the tree's viewport); without it a thumb drag ends and the scrollbar fades 900 ms
// later. The window re-renders either way.
void scrollbar_drag_listener(explorer_panel::Explorer& explorer, float y, bool left_held);

}  // namespace kova::explorer_ui
