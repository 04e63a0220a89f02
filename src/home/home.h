// The home screen's model: what a window shows while no document is its current surface.
// It holds the library's published snapshot, the browser's rows and folder listings, the
// folders and documents on screen and the card previews, and it does work only while the
// home screen is shown: leaving frees every listing and preview.
//
//   auto home = std::make_unique<home::Home>(library::shared_library(), /*active=*/true);
//   home->apply_visible_items(folders_on_screen, documents_on_screen);   // after each layout
//   home->set_active(false);                                             // a tab is shown
//
// Reads and preview loads run on the blocking pool one at a time; their results come back
// on the UI thread through the home's owner object and are dropped once the home is gone.
#pragma once

#include <QImage>
#include <QObject>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/clock.h"
#include "framework/executor.h"
#include "framework/model.h"
#include "home/browser.h"
#include "home/card_state.h"
#include "home/home_layout.h"
#include "library/library.h"
#include "library/thumbnail.h"
#include "tree_drag/tree_drag.h"

namespace kova::home {

inline constexpr size_t kPreviewTargetLimit = 36;
inline constexpr uint64_t kPreviewBudget = 25'165'824;  // 24 MiB
inline constexpr size_t kPreviewCountLimit = 200;
inline constexpr uint64_t kPreviewImageBytes = 448ull * 384 * 4;
inline constexpr framework::Millis kPreviewFade{140};

// Where a dropped or cancelled card's preview was last drawn (window pixels): the card flies
// from there into its slot. Kept for the card of the same kind only.
struct CardLanding {
  float x = 0, y = 0, width = 0, height = 0;
  float start = 0;   // the preview's lift then
  float target = 1;  // 1 after a drop, 0 after a cancel
  bool folder = false;
};

// A grid card's place: where it stands and where it travels, stamped with the last frame
// that drew it.
struct CardPosition {
  float x = 0, y = 0;
  float target_x = 0, target_y = 0;
  float velocity_x = 0, velocity_y = 0;
  std::optional<framework::Instant> restarted;
  std::optional<framework::Instant> stepped;   // the travel's last step
  std::optional<framework::Instant> entrance;  // a jump's fade-in started then
  uint64_t stamp = 0;
  std::optional<CardLanding> landing;  // taken by the next paint of the card
  bool moving() const { return x != target_x || y != target_y || velocity_x != 0 || velocity_y != 0; }
};

// What one render needs of the window, and what the upkeep hands back to it.
struct FrameInput {
  float viewport_width = 0;
  std::optional<float> grid_scroll;  // the grid's offset once it has been laid out
  float grid_viewport_height = 0;
  bool framework_drag = false;       // a drag the window runs now
};
struct FrameOutput {
  GridGeometry grid;
  float sidebar_extent = 0;
  bool animate = false;         // something still moves: another frame
  bool move_animation = false;  // the column count changed at the same card width
  std::optional<float> scroll_to;
};

struct PreviewEntry {
  struct Ready {
    std::string fingerprint;
    std::shared_ptr<const std::string> title;
    std::shared_ptr<const QImage> image;
  };
  std::variant<Ready, LocalizedMessage> state;
  std::optional<framework::Instant> fade_start;
  uint64_t stamp = 0;
  bool stale = false;
  // A failure because the document's file is gone: its card offers to remove the entry.
  bool missing = false;

  bool ready() const { return std::holds_alternative<Ready>(state); }
  // What the entry counts against the budget: 0 for a failure.
  uint64_t charge() const;
};

class Home : public framework::Model {
 public:
  // The library must exist; `active` is set when the window opened without paths.
  Home(std::shared_ptr<library::Library> library, bool active,
       framework::Executor& pool = framework::blocking_executor(),
       framework::Executor& foreground = framework::foreground_executor());
  ~Home() override;

  void set_active(bool active);
  void refresh();
  void clear_previews();
  void on_library_changed();

  // ---- browser ----
  void request_folder_listing(const Path& path, bool force);
  void start_next_tree_load();
  void apply_tree_listing(const Path& path, folder_snapshot::ReadOutcome result, uint64_t generation,
                          const CancelFlag& cancel);
  void trim_tree_loads();
  void reload_visible_folders();
  void requeue_visible_folders();
  void forget_browser_paths(const std::vector<Path>& paths);
  std::optional<Path> containing_library_folder(const Path& path) const;

  // ---- visible items ----
  // The folders and the documents on screen after a layout pass, in screen order.
  void apply_visible_items(std::vector<Path> folders, const std::vector<Path>& documents);
  void schedule_preview_refresh();
  void request_missing_listings(const std::vector<Path>& folders);

  // ---- previews ----
  void request_next_preview();
  // `missing`: the job found the document's file gone.
  void finish_preview(const Path& path, thumbnail::PreviewOutcome outcome, const thumbnail::PreviewStyle& style,
                      const CancelFlag& cancel, bool missing = false);
  void evict_preview(const Path& path);
  // The render computes the style every frame; a new one clears the cache.
  void set_preview_style(thumbnail::PreviewStyle style);

  // ---- interaction (card_state.cpp) ----
  void set_card_hovered(const Path& path, bool hovered);
  void set_card_pressed(const Path& path, bool pressed);
  // Shown as favourite, and the star's scale.
  std::pair<bool, float> favorite_state(const Path& path, bool is_folder) const;
  void prune_card_states(framework::Instant now, bool reduce_motion);
  // The star: shows the other state at once and asks the library for it.
  void toggle_favorite(const Path& path, bool is_folder);
  void unfavorite(const Path& path, bool is_folder);
  void remove_entry(const Path& path, bool is_folder);
  void clear_entries();
  // Escape on the home screen: ends a drag under way; false lets the key pass on.
  bool cancel_drag_on_escape();
  void cancel_drags();

  // ---- drag and drop (home_drag.cpp) ----
  // The pointer over the sidebar list or the grid: relative to its top-left, with its scroll
  // offset (0 at the top, negative below).
  struct DragPointer {
    float x = 0, y = 0;
    bool inside = false;
    float scroll = 0;
  };
  // Hand the rows to the tree drag once per drag; true when this call began it.
  bool begin_navigation_drag(const HomeRowModel& row);
  bool begin_grid_drag(const HomeRowModel& row);
  // Hover in the list (30 px rows) and in the grid (the last layout's pitch); true on a redraw.
  bool on_navigation_drag_move(const HomeRowModel& row, const DragPointer& at);
  bool on_grid_drag_move(const HomeRowModel& row, const DragPointer& at);
  // A drop with a plan: the row settles, the drop waits and `MoveEntry` goes to the window.
  bool on_navigation_drop(const HomeRowModel& row);
  bool on_grid_drop(const HomeRowModel& row);
  // The window's answer to a move: its failure or refusal, none after success.
  void finish_navigation_drag(const Path& moved, const Path& target, std::optional<LocalizedMessage> failure);
  // A drop waits for the window or the library on either surface.
  bool drop_pending() const { return navigation_drag.frozen() || grid_drag.frozen(); }

  // ---- events and the window's inputs ----
  void set_event_handler(std::function<void(const HomeEvent&)> handler) { event_handler_ = std::move(handler); }
  void emit_event(const HomeEvent& event) const {
    if (event_handler_) event_handler_(event);
  }
  // A click on a document card: opens it, or, when its file is gone, removes its entry.
  void activate_document_card(const Path& path);
  // What the window pushes before each render; redraws only on a change.
  void set_workspace_inputs(const WorkspaceInputs& inputs);
  const WorkspaceInputs& workspace_inputs() const { return inputs_; }

  // ---- the render's upkeep (home_frame.cpp) ----
  FrameOutput frame_upkeep(const FrameInput& input);
  // The grid has no row: cards, visible folders and their reads go.
  void enter_empty_state();

  // Tests and tools: the reduced-motion flag instead of the application's.
  void set_reduce_motion_override(std::optional<bool> reduced) { reduce_motion_override_ = reduced; }

  bool reduced_motion() const;
  bool active() const { return active_; }
  const std::shared_ptr<library::Library>& library() const { return library_; }
  const std::shared_ptr<const library::LibrarySnapshot>& library_state() const { return library_state_; }
  const HomeBrowser& browser() const { return browser_; }
  const std::vector<Path>& visible_folders() const { return visible_folders_; }
  const std::unordered_map<Path, PreviewEntry, PathHash>& previews() const { return previews_; }
  uint64_t preview_bytes() const { return preview_bytes_; }
  const std::vector<Path>& preview_targets() const { return preview_targets_; }
  const std::deque<Path>& preview_queue() const { return preview_queue_; }
  const std::optional<std::pair<Path, CancelFlag>>& preview_job() const { return preview_job_; }
  bool preview_running() const { return preview_task_.valid(); }
  const thumbnail::PreviewStyle& preview_style() const { return preview_style_; }
  uint64_t visibility_stamp() const { return visibility_stamp_; }
  uint64_t frames_requested() const { return frames_requested_; }
  uint64_t refresh_count() const { return refresh_count_; }
  // Nothing read or loaded now, nothing scheduled for the next frame.
  bool idle() const { return !browser_.load_running() && !preview_task_.valid() && !next_frame_pending_; }

  std::unordered_map<Path, HomeCardState, PathHash> card_states;
  std::unordered_map<Path, CardPosition, PathHash> card_positions;
  std::optional<std::pair<uint64_t, float>> grid_layout;  // columns, card width
  uint64_t frame_counter = 0;
  framework::Instant last_frame_at{};
  std::optional<Path> drag_source;
  GridGeometry last_grid;  // the last render's grid, for the drag's hit testing
  tree_drag::TreeDrag navigation_drag;
  tree_drag::TreeDrag grid_drag;

 private:
  void redraw() { notify(); }
  void request_frame();
  void next_frame(std::function<void()> job);
  // Cancels the running job when `test` holds for its path.
  void cancel_preview_job_if(const std::function<bool(const Path&)>& test);

  std::shared_ptr<library::Library> library_;
  std::shared_ptr<const library::LibrarySnapshot> library_state_;
  framework::Subscription library_subscription_;
  framework::Executor& pool_;
  framework::Executor& foreground_;
  std::unique_ptr<QObject> owner_;  // results come back while it lives
  bool active_ = false;

  HomeBrowser browser_;
  std::vector<Path> visible_folders_;

  thumbnail::PreviewStyle preview_style_;
  std::unordered_map<Path, PreviewEntry, PathHash> previews_;
  uint64_t preview_bytes_ = 0;
  std::deque<Path> preview_queue_;
  std::vector<Path> preview_targets_;
  std::optional<std::pair<Path, CancelFlag>> preview_job_;
  framework::Task<std::pair<thumbnail::PreviewOutcome, bool>> preview_task_;  // and: the file is gone
  uint64_t visibility_stamp_ = 0;
  bool preview_refresh_scheduled_ = false;

  std::optional<bool> reduce_motion_override_;
  std::function<void(const HomeEvent&)> event_handler_;
  WorkspaceInputs inputs_;
  uint64_t frames_requested_ = 0;
  uint64_t refresh_count_ = 0;
  int next_frame_jobs_ = 0;
  bool next_frame_pending_ = false;
};

// "home.favoriteFolderUnavailable" in the interface language, with the display path.
std::string favorite_folder_unavailable_message(const Path& folder);

}  // namespace kova::home
