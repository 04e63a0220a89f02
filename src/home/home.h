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
#include "library/library.h"
#include "library/thumbnail.h"

namespace kova::home {

inline constexpr size_t kPreviewTargetLimit = 36;
inline constexpr uint64_t kPreviewBudget = 25'165'824;  // 24 MiB
inline constexpr size_t kPreviewCountLimit = 200;
inline constexpr uint64_t kPreviewImageBytes = 448ull * 384 * 4;
inline constexpr framework::Millis kPreviewFade{140};

// Per card or row; the favourite override follows the library at 2.
struct HomeCardState {
  uint8_t favorite_override = 2;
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
  void finish_preview(const Path& path, thumbnail::PreviewOutcome outcome, const thumbnail::PreviewStyle& style,
                      const CancelFlag& cancel);
  void evict_preview(const Path& path);
  // The render computes the style every frame; a new one clears the cache.
  void set_preview_style(thumbnail::PreviewStyle style);

  // Tests and tools: the reduced-motion flag instead of the application's.
  void set_reduce_motion_override(std::optional<bool> reduced) { reduce_motion_override_ = reduced; }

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
  std::optional<Path> drag_source;

 private:
  bool reduced_motion() const;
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
  framework::Task<thumbnail::PreviewOutcome> preview_task_;
  uint64_t visibility_stamp_ = 0;
  bool preview_refresh_scheduled_ = false;

  std::optional<bool> reduce_motion_override_;
  uint64_t frames_requested_ = 0;
  uint64_t refresh_count_ = 0;
  int next_frame_jobs_ = 0;
  bool next_frame_pending_ = false;
};

// "home.favoriteFolderUnavailable" in the interface language, with the display path.
std::string favorite_folder_unavailable_message(const Path& folder);

}  // namespace kova::home
