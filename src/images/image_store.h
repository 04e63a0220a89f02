// The application-wide cache of the images documents show: keys are admitted under fixed
// budgets, loaded at most two at a time (loads and animation frame jobs together) on the
// blocking-I/O pool, kept as one preview bitmap each and evicted least recently used.
//
//   ImageStore& store = framework::App::get().global<ImageStore>();
//   store.request_paths({key});                       // from a view's render requests
//   if (auto b = store.animated_frame(key, window)) painter.drawImage(rect, b->image);
//   else if (auto why = store.error_message(key)) show(i18n_message::render(*why, language));
//
// Budgets: 512 entries; 524,288 bytes of keys (4 × length + 1024 each, so no key over
// 130,816 bytes is stored); 256 MiB of previews and animation reservations; 64 outstanding
// requests; 2048 remembered failures, kept as 64-bit fingerprints, so a failed image is not
// read again until pruning leaves the store empty. UI thread only, without locks; job results
// come back through foreground tasks that do nothing once the store is gone.
#pragma once

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "framework/clock.h"
#include "framework/executor.h"
#include "i18n/i18n_message.h"
#include "images/animation/animation.h"
#include "images/bitmap.h"
#include "images/image_load.h"
#include "images/image_source.h"
#include "kova_mark/resources.h"

namespace kova {

class ImageStore;
// The steps behind images::finish_load and the animation tasks, run once the store is known alive.
void finish_load_step(ImageStore& store, const ImageSource& key, uint64_t job_id, images::LoadResult result);
void frame_job_done(ImageStore& store, const ImageSource& key, uint64_t stamp,
                    animation::SharedReservation reservation, animation::FrameJobResult result);
void release_frame_step(ImageStore& store, const ImageSource& key, uint64_t stamp, const images::SharedBitmap& bitmap);

class ImageStore final : public resources::ImageStoreAccess {
 public:
  static constexpr size_t kMaxEntries = 512;
  static constexpr uint64_t kMaxKeyCost = 524'288;
  static constexpr uint64_t kMaxKeyLength = 130'816;
  static constexpr uint64_t kMaxBitmapBytes = 268'435'456;
  static constexpr size_t kMaxOutstanding = 64;
  static constexpr uint64_t kMaxJobs = 2;
  static constexpr size_t kMaxFailures = 2048;

  enum class State : uint8_t { Pending, Loading, Ready, Failed };

  struct Entry {
    State state = State::Pending;
    uint64_t job_id = 0;                   // Loading
    std::optional<ImageLoadError> notice;  // Ready: an animation shown still
    uint32_t width = 0, height = 0;        // Ready: the source's own size
    uint64_t bytes = 0;                    // Ready: the preview's size in bytes
    uint64_t last_use = 0, stamp = 0;      // Ready and Failed
    images::SharedBitmap image;            // Ready
    ImageLoadError kind = ImageLoadError::Unsupported;  // Failed
  };

  // What the store runs on; every unset member takes the application's own.
  struct Services {
    framework::Executor* blocking = nullptr;    // load and frame jobs
    framework::Executor* foreground = nullptr;  // their completions, timers, deferred starts
    const framework::Clock* clock = nullptr;
    std::function<images::LoadResult(const ImageSource&, bool allow_remote)> load;  // load_job
    std::function<bool()> remote_allowed;  // the user's consent to download (loadRemoteImages)
    std::function<void(const std::vector<resources::RenderingId>&)> release;  // texture frees
    std::function<void()> refresh_all;                  // redraws every window
    std::function<void(QWidget*)> redraw_window;        // redraws one viewer (the view that painted)
    std::function<bool(QWidget*)> window_hidden;        // hidden, or in a minimized window
    std::function<bool()> reduce_motion;                // read on every call
    // The outstanding-request limit; tests raise it to fill the entry table with waiting keys.
    size_t max_outstanding = kMaxOutstanding;
  };

  ImageStore();
  explicit ImageStore(Services services);
  ~ImageStore() override;
  ImageStore(const ImageStore&) = delete;
  ImageStore& operator=(const ImageStore&) = delete;

  // Admits the unknown keys in order, frees retired textures, starts loads.
  void request_paths(const std::vector<ImageSource>& keys);
  // The user agreed to download this remote picture (for the document that shows it), whatever
  // the setting says. Kept for the session, up to kMaxConsented keys.
  void consent_remote(const ImageSource& key);
  bool remote_consented(const ImageSource& key) const { return consented_.count(key) != 0; }
  static constexpr size_t kMaxConsented = 4096;
  void start_loads();
  // The preview of a Ready entry; every call advances the use clock.
  images::SharedBitmap image(const ImageSource& key);
  std::optional<std::pair<uint32_t, uint32_t>> image_size(const ImageSource& key) const;
  // Known in any state, over-long, or remembered as failed.
  bool contains(const ImageSource& key) const override;
  // Why the image is not shown, or the notice over a still animation, by catalogue key.
  std::optional<LocalizedMessage> error_message(const ImageSource& key) const;
  std::optional<LocalizedMessage> animation_notice(const ImageSource& key) const;
  // (code, value) for layout caches: 0 pending or loading, 1 ready (its stamp), 2 failed (its
  // stamp; (2, 0) for an over-long key), 3 unknown (the completion count).
  std::pair<uint8_t, uint64_t> revision(const ImageSource& key) const;
  // The bitmap to paint in `window` (the view painting it) now: an animation's current frame,
  // or the preview. Plays the animation on: registers the viewer, advances a due frame, asks
  // for frames, arms the wake timer.
  images::SharedBitmap animated_frame(const ImageSource& key, QWidget* window);
  // Removes the entries the owners no longer use (nothing while they overflowed).
  void retain_owned(const resources::ResourceUsage& owners, std::vector<images::SharedBitmap>& retired);

  // The editor's side.
  std::optional<resources::ImageSize> ready_size(const resources::ImageKey& key) const override;
  std::vector<resources::RenderingId> retain_only(const resources::ResourceUsage& collection) override;

  // Counters for tests, the tool and benchmarks.
  const Entry* entry(const ImageSource& key) const;
  size_t entry_count() const { return entries_.size(); }
  size_t pending_count() const { return pending_loads_.size(); }
  size_t frame_request_count() const { return frame_requests_.size(); }
  uint64_t decoded_bytes() const { return decoded_bytes_; }
  uint64_t animation_bytes() const { return animation_bytes_->load(); }
  uint64_t key_cost() const { return key_cost_; }
  uint64_t jobs_in_flight() const { return jobs_in_flight_; }
  uint64_t completions() const { return completions_; }
  size_t failure_count() const { return failures_.size(); }
  bool animates(const ImageSource& key) const { return animations_.count(key) != 0; }
  // The windows listed by the key's animation, and its overflow flag.
  std::pair<size_t, bool> viewers(const ImageSource& key);
  bool has_wake_timer(const ImageSource& key);
  static uint64_t key_cost_of(const ImageSource& key) { return 4 * key.size() + 1024; }
  static uint64_t fingerprint(const ImageSource& key);

  // The internal steps, public for the tests that drive them one by one.
  struct Loaded {
    images::SharedBitmap image;
    uint32_t width = 0, height = 0;
    uint64_t bytes = 0;
  };
  using LoadOutcome = std::variant<Loaded, ImageLoadError>;
  void complete_load(const ImageSource& key, uint64_t job_id, LoadOutcome outcome,
                     std::vector<images::SharedBitmap>& retired);
  std::optional<Entry> remove_entry(const ImageSource& key);
  bool evict_one(std::vector<images::SharedBitmap>& retired);
  void remember_failure(const ImageSource& key, ImageLoadError kind);
  void schedule_loads();
  void redraw_viewers(const ImageSource& key, uint64_t stamp);

 private:
  struct FrameRequest {
    ImageSource key;
    uint64_t stamp = 0;
  };
  struct Failure {
    ImageLoadError kind;
    uint64_t stamp;
  };
  using Weak = std::weak_ptr<ImageStore*>;

  friend void finish_load_step(ImageStore& store, const ImageSource& key, uint64_t job_id, images::LoadResult result);
  friend void frame_job_done(ImageStore& store, const ImageSource& key, uint64_t stamp,
                             animation::SharedReservation reservation, animation::FrameJobResult result);
  friend void release_frame_step(ImageStore& store, const ImageSource& key, uint64_t stamp,
                                 const images::SharedBitmap& bitmap);

  void start_frame_jobs();
  void start_wake_timer(const ImageSource& key, uint64_t stamp, animation::AnimationState::Playback& p,
                        framework::Millis wait);
  bool ready_with(const ImageSource& key, uint64_t stamp) const;
  animation::AnimationState* record(const ImageSource& key);
  void release(const std::vector<images::SharedBitmap>& bitmaps) const;
  void evict_over_bitmap_budget(std::vector<images::SharedBitmap>& retired);
  bool reduce_motion() const;
  bool hidden(QWidget* window) const;
  framework::Instant now() const { return services_.clock->now(); }

  std::unordered_map<ImageSource, Entry, ImageSourceHash> entries_;
  std::deque<ImageSource> pending_loads_;
  std::deque<FrameRequest> frame_requests_;
  std::unordered_map<ImageSource, std::unique_ptr<animation::AnimationState>, ImageSourceHash> animations_;
  animation::ByteCounter animation_bytes_ = std::make_shared<std::atomic<uint64_t>>(0);
  std::unordered_map<uint64_t, Failure> failures_;
  std::unordered_set<ImageSource, ImageSourceHash> consented_;
  std::deque<std::pair<uint64_t, uint64_t>> failure_order_;
  std::vector<images::SharedBitmap> retired_images_;
  uint64_t decoded_bytes_ = 0;
  uint64_t key_cost_ = 0;
  uint64_t use_clock_ = 0;
  uint64_t completions_ = 0;
  uint64_t jobs_in_flight_ = 0;
  uint64_t next_job_id_ = 0;
  bool loads_scheduled_ = false;

  Services services_;
  std::shared_ptr<ImageStore*> self_;
};

namespace images {
// The foreground continuation of a load job: applies its result when the store still exists.
void finish_load(std::weak_ptr<ImageStore*> store, const ImageSource& key, uint64_t job_id, LoadResult result);
}  // namespace images

namespace animation {
// The foreground steps of playback; each does nothing once the store is gone, and acts only
// while the key is Ready with the stamp and still has its record.
void apply_frame_job(std::weak_ptr<ImageStore*> store, const ImageSource& key, uint64_t stamp,
                     SharedReservation reservation, FrameJobResult result);
void wake_timer(std::weak_ptr<ImageStore*> store, framework::Executor& foreground, const ImageSource& key,
                uint64_t stamp, framework::Millis wait, std::shared_ptr<bool> armed);
void release_frame(std::weak_ptr<ImageStore*> store, const ImageSource& key, uint64_t stamp,
                   images::SharedBitmap bitmap, SharedReservation reservation);
}  // namespace animation

}  // namespace kova
