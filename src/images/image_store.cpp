/*
 * Turns image keys into cached preview bitmaps and bounds what that costs. A request puts a
 * Pending entry in the table and its key in a queue; start_loads moves queued keys to a background
 * executor, and the result comes back through finish_load to complete_load, which leaves the entry
 * Ready or Failed. Entries, key bytes and bitmap bytes have limits, kept by evicting the settled
 * entry used longest ago. Bitmaps that leave the table gather in retired_images_ until their
 * rendering ids can be released. A job holds only a weak handle to the store, so it can outlive
 * it.
 */
#include "images/image_store.h"

#include <algorithm>

#include "app/motion.h"
#include "app/settings.h"
#include "common/siphash.h"
#include "framework/app.h"
#include "framework/task.h"
#include "framework/window.h"

namespace kova {

namespace {

// Allocated once and not destroyed, so the reference stays valid even while other statics are torn
// down at exit.
const framework::SystemClock& system_clock() {
  static const auto& clock = *new framework::SystemClock;
  return clock;
}

// Without an installed preference, motion is not reduced.
bool app_reduces_motion() {
  auto* pref = framework::App::get().try_global<MotionPreference>();
  return pref && pref->reduce_motion;
}

// With no settings installed the answer is no, so nothing is downloaded on that ground.
bool remote_allowed() {
  const Settings* s = installed_settings();
  return s && s->load_remote_images;
}

// A framework window paints its content through a root view, so that widget is updated as well as
// the window itself.
void redraw(QWidget* w) {
  w->update();
  if (auto* fw = qobject_cast<framework::Window*>(w))
    if (QWidget* root = fw->root_view()) root->update();
}

// A view is out of sight when it or its window is hidden, or its window is minimized.
bool window_is_hidden(QWidget* w) { return !w->isVisible() || w->window()->isMinimized(); }

}  // namespace

ImageStore::ImageStore() : ImageStore(Services{}) {}

// Fills the empty services with the application's own. `release` gets no default: while it is
// empty, release() returns without freeing anything. self_ is the handle whose weak copies travel
// with the jobs.
ImageStore::ImageStore(Services services) : services_(std::move(services)) {
  if (!services_.blocking) services_.blocking = &framework::blocking_executor();
  if (!services_.foreground) services_.foreground = &framework::foreground_executor();
  if (!services_.clock) services_.clock = &system_clock();
  if (!services_.load) services_.load = [](const ImageSource& key, bool remote) { return images::load_job(key, remote); };
  if (!services_.remote_allowed) services_.remote_allowed = remote_allowed;
  if (!services_.refresh_all) services_.refresh_all = framework::redraw_all_windows;
  if (!services_.redraw_window) services_.redraw_window = redraw;
  if (!services_.window_hidden) services_.window_hidden = window_is_hidden;
  if (!services_.reduce_motion) services_.reduce_motion = app_reduces_motion;
  self_ = std::make_shared<ImageStore*>(this);
}

ImageStore::~ImageStore() {
  // The handle goes first, so that a completion running later finds its weak pointer expired and
  // does nothing.
  self_.reset();
  animations_.clear();
}

uint64_t ImageStore::fingerprint(const ImageSource& key) {
  SipHasher13 h;
  // Fingerprints are taken on failures only; the component list may allocate.
  for (std::string_view c : key.components()) {
    // The length goes in before the bytes to keep component boundaries distinct: "ab", "c" and
    // "a", "bc" would otherwise hash the same input.
    h.put(static_cast<uint64_t>(c.size()));
    h.put_bytes(c);
  }
  return h.finish();
}

// ---- Admission and jobs ----

void ImageStore::request_paths(const std::vector<ImageSource>& keys) {
  for (const ImageSource& key : keys) {
    if (contains(key)) continue;
    // Waiting loads and frame requests share one limit; jobs already running are not counted. A
    // key passed over here leaves no trace, so the caller has to request it again later.
    if (pending_loads_.size() + frame_requests_.size() >= services_.max_outstanding) continue;
    const uint64_t cost = key_cost_of(key);
    // Evicts one entry at a time until the key fits both limits. A key of 30 bytes costs 4 * 30 +
    // 1024 = 1144. If only Pending and Loading entries remain, nothing can be evicted and the key
    // is not admitted.
    for (;;) {
      if (entries_.size() < kMaxEntries && key_cost_ + cost <= kMaxKeyCost) {
        key_cost_ += cost;
        entries_.emplace(key, Entry{});
        pending_loads_.push_back(key);
        break;
      }
      if (!evict_one(retired_images_)) break;
    }
  }
  std::vector<images::SharedBitmap> retired = std::move(retired_images_);
  // A moved-from vector has an unspecified content, so it is emptied explicitly before reuse.
  retired_images_.clear();
  release(retired);
  start_loads();
}

void ImageStore::consent_remote(const ImageSource& key) {
  // Local keys need no consent. Once the set is full, further keys are ignored and older consents
  // stay.
  if (!key.is_remote() || consented_.size() >= kMaxConsented) return;
  consented_.insert(key);
}

// Fills the free job slots. Loads come first: frame jobs get a turn only when no load is waiting.
void ImageStore::start_loads() {
  for (;;) {
    if (jobs_in_flight_ >= kMaxJobs) return;
    if (pending_loads_.empty()) {
      start_frame_jobs();
      return;
    }
    ImageSource key = std::move(pending_loads_.front());
    pending_loads_.pop_front();
    auto it = entries_.find(key);
    // Queue items can be stale, because remove_entry leaves pending_loads_ alone. A key removed
    // and admitted again may be queued twice; the first item makes it Loading and the second is
    // skipped here.
    if (it == entries_.end() || it->second.state != State::Pending) continue;
    // The id ties the entry to this job. If the key is removed and loaded again meanwhile, the
    // older job's result no longer matches and is dropped.
    const uint64_t job = ++next_job_id_;
    it->second.state = State::Loading;
    it->second.job_id = job;
    ++jobs_in_flight_;
    framework::Executor* foreground = services_.foreground;
    // Consent is read as the load starts, on the UI thread, so a changed setting counts at once.
    const bool remote = services_.remote_allowed() || consented_.count(key) != 0;
    // The job works on copies and does not touch the store from the background thread.
    // `foreground` is a plain pointer, so that executor must outlive the job.
    services_.blocking->post([load = services_.load, remote, foreground, weak = Weak(self_), key, job]() mutable {
      auto result = std::make_shared<images::LoadResult>(load(key, remote));
      foreground->post([weak = std::move(weak), key = std::move(key), job, result] {
        images::finish_load(weak, key, job, std::move(*result));
      });
    });
  }
}

void images::finish_load(std::weak_ptr<ImageStore*> store, const ImageSource& key, uint64_t job_id,
                         LoadResult result) {
  // The lock yields the shared handle, which in turn points to the store, hence the double
  // dereference below.
  auto self = store.lock();
  if (!self) return;
  finish_load_step(**self, key, job_id, std::move(result));
}

void finish_load_step(ImageStore& s, const ImageSource& key, uint64_t job_id, images::LoadResult result) {
  // The slot is given back before the entry is checked, since the job has ended even if its key
  // was removed. Otherwise such jobs would use up the slots for good.
  --s.jobs_in_flight_;
  std::vector<images::SharedBitmap> local;
  auto it = s.entries_.find(key);
  if (it != s.entries_.end() && it->second.state == ImageStore::State::Loading && it->second.job_id == job_id) {
    if (auto* failed = std::get_if<ImageLoadError>(&result)) {
      s.complete_load(key, job_id, *failed, local);
    } else {
      auto& d = std::get<images::DecodedImage>(result);
      images::SharedBitmap bitmap = images::make_bitmap(std::move(d.image), d.delay_ms);
      s.complete_load(key, job_id, ImageStore::Loaded{bitmap, d.width, d.height, d.bytes}, local);
      // Looked up again because complete_load replaces the entry, which invalidates `it`, and its
      // budget check may even evict the new one.
      auto ready = s.entries_.find(key);
      if (ready != s.entries_.end() && ready->second.state == ImageStore::State::Ready) {
        ready->second.notice = d.notice;
        if (d.animation) {
          s.animations_[key] =
              std::make_unique<animation::AnimationState>(std::move(d.animation), ready->second.image, s.animation_bytes_);
        }
      }
      // The animation record shares the byte counter, so the budget is checked once more after it
      // has been added.
      s.evict_over_bitmap_budget(s.retired_images_);
      local.insert(local.end(), s.retired_images_.begin(), s.retired_images_.end());
      s.retired_images_.clear();
    }
  }
  s.release(local);
  s.start_loads();
  s.services_.refresh_all();
}

void ImageStore::complete_load(const ImageSource& key, uint64_t job_id, LoadOutcome outcome,
                               std::vector<images::SharedBitmap>& retired) {
  auto it = entries_.find(key);
  if (it == entries_.end() || it->second.state != State::Loading || it->second.job_id != job_id) return;
  // The old entry is taken out and a new one inserted. remove_entry subtracts the key's cost, so
  // it is added back below.
  remove_entry(key);
  ++use_clock_;
  key_cost_ += key_cost_of(key);
  // The count doubles as the entry's stamp, so a reload of the same key gets a different one and
  // revision() changes.
  ++completions_;
  Entry e;
  e.last_use = use_clock_;
  e.stamp = completions_;
  if (auto* loaded = std::get_if<Loaded>(&outcome)) {
    const uint64_t f = fingerprint(key);
    // A success wipes an earlier failure; otherwise contains() would keep refusing the key after
    // its entry is evicted.
    failures_.erase(f);
    decoded_bytes_ += loaded->bytes;
    e.state = State::Ready;
    e.width = loaded->width;
    e.height = loaded->height;
    e.bytes = loaded->bytes;
    e.image = std::move(loaded->image);
    entries_.emplace(key, std::move(e));
    evict_over_bitmap_budget(retired_images_);
  } else {
    const ImageLoadError kind = std::get<ImageLoadError>(outcome);
    e.state = State::Failed;
    e.kind = kind;
    entries_.emplace(key, std::move(e));
    remember_failure(key, kind);
  }
  while (entries_.size() > kMaxEntries || key_cost_ > kMaxKeyCost) {
    if (!evict_one(retired_images_)) break;
  }
  retired.insert(retired.end(), retired_images_.begin(), retired_images_.end());
  retired_images_.clear();
}

void ImageStore::evict_over_bitmap_budget(std::vector<images::SharedBitmap>& retired) {
  // Previews and animation memory count together: 200 MiB of previews with 60 MiB of animation
  // exceed 256 MiB. The total may stay above the limit when no settled entry is left to evict.
  while (decoded_bytes_ + animation_bytes_->load() > kMaxBitmapBytes) {
    if (!evict_one(retired)) break;
  }
}

// Takes the entry out with everything accounted to it. The preview goes back to the caller inside
// the entry, and the caller must retire it; only a differing current animation frame is put in
// retired_images_ here.
std::optional<ImageStore::Entry> ImageStore::remove_entry(const ImageSource& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  Entry e = std::move(it->second);
  entries_.erase(it);
  if (auto a = animations_.find(key); a != animations_.end()) {
    {
      // The inner scope ends this access before the erase below destroys the state it refers to.
      animation::AnimationState::Access p(*a->second);
      if (p->current && p->current != e.image) retired_images_.push_back(p->current);
    }
    animations_.erase(a);  // sets cancel; the bytes return with the last reservation clone
  }
  std::erase_if(frame_requests_, [&](const FrameRequest& r) { return r.key == key; });
  const uint64_t cost = key_cost_of(key);
  // Clamped at zero, as an unsigned difference would wrap to a huge cost and block admissions.
  key_cost_ = key_cost_ > cost ? key_cost_ - cost : 0;
  if (e.state == State::Ready) decoded_bytes_ -= std::min(decoded_bytes_, e.bytes);
  return e;
}

// Scans the whole table for the smallest last_use. Pending and Loading entries are passed over,
// since a queue item or a running job still refers to them. Returns false when nothing qualifies,
// which ends the callers' loops.
bool ImageStore::evict_one(std::vector<images::SharedBitmap>& retired) {
  auto oldest = entries_.end();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    const State s = it->second.state;
    if (s != State::Ready && s != State::Failed) continue;
    if (oldest == entries_.end() || it->second.last_use < oldest->second.last_use) oldest = it;
  }
  if (oldest == entries_.end()) return false;
  // A copy, because remove_entry destroys the node that holds the original key.
  const ImageSource key = oldest->first;
  std::optional<Entry> e = remove_entry(key);
  if (e && e->state == State::Ready && e->image) retired.push_back(e->image);
  return true;
}

void ImageStore::remember_failure(const ImageSource& key, ImageLoadError kind) {
  const uint64_t f = fingerprint(key);
  // A second failure under the same completion count only updates the kind, so failure_order_
  // gains no duplicate record.
  if (auto it = failures_.find(f); it != failures_.end() && it->second.stamp == completions_) {
    it->second.kind = kind;
    return;
  }
  while (failure_order_.size() >= kMaxFailures) {
    const auto [old, stamp] = failure_order_.front();
    failure_order_.pop_front();
    // A key that failed at stamps 5 and 9 has two order records. Dropping the one for 5 must not
    // forget the newer failure, so the stamps are compared.
    if (auto it = failures_.find(old); it != failures_.end() && it->second.stamp == stamp) failures_.erase(it);
  }
  failures_[f] = Failure{kind, completions_};
  failure_order_.emplace_back(f, completions_);
}

// ---- Queries ----

const ImageStore::Entry* ImageStore::entry(const ImageSource& key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

bool ImageStore::contains(const ImageSource& key) const {
  if (entries_.count(key)) return true;
  // The longest key that fits the budget alone: 4 * 130,816 + 1024 = 524,288. Longer keys count as
  // known, which keeps request_paths from admitting them.
  if (key.size() > kMaxKeyLength) return true;
  return failures_.count(fingerprint(key)) != 0;
}

images::SharedBitmap ImageStore::image(const ImageSource& key) {
  // The clock advances on a miss too; only the order of the values matters to eviction.
  ++use_clock_;
  auto it = entries_.find(key);
  if (it == entries_.end() || it->second.state != State::Ready) return nullptr;
  it->second.last_use = use_clock_;
  return it->second.image;
}

std::optional<std::pair<uint32_t, uint32_t>> ImageStore::image_size(const ImageSource& key) const {
  const Entry* e = entry(key);
  if (!e || e->state != State::Ready) return std::nullopt;
  return std::make_pair(e->width, e->height);
}

std::optional<LocalizedMessage> ImageStore::error_message(const ImageSource& key) const {
  auto message = [](ImageLoadError kind) { return LocalizedMessage::make(images::image_load_error_key(kind)); };
  if (key.size() > kMaxKeyLength) return message(ImageLoadError::Budget);
  // A live entry outranks the remembered failures, so an image still loading reports no error.
  if (const Entry* e = entry(key)) {
    if (e->state == State::Failed) return message(e->kind);
    return std::nullopt;
  }
  if (auto it = failures_.find(fingerprint(key)); it != failures_.end()) return message(it->second.kind);
  return std::nullopt;
}

std::optional<LocalizedMessage> ImageStore::animation_notice(const ImageSource& key) const {
  const Entry* e = entry(key);
  if (!e || e->state != State::Ready || !e->notice) return std::nullopt;
  return LocalizedMessage::make(*e->notice == ImageLoadError::Budget ? "image.animationBudget"
                                                                     : "image.animationFrames");
}

std::pair<uint8_t, uint64_t> ImageStore::revision(const ImageSource& key) const {
  if (key.size() > kMaxKeyLength) return {2, 0};
  if (const Entry* e = entry(key)) {
    switch (e->state) {
      case State::Ready: return {1, e->stamp};
      case State::Failed: return {2, e->stamp};
      default: return {0, 0};
    }
  }
  if (auto it = failures_.find(fingerprint(key)); it != failures_.end()) return {2, it->second.stamp};
  // The count moves with later completions and prunings, so a layout cached for an unknown key
  // becomes outdated and asks again.
  return {3, completions_};
}

std::optional<resources::ImageSize> ImageStore::ready_size(const resources::ImageKey& key) const {
  auto size = image_size(key);
  if (!size) return std::nullopt;
  return resources::ImageSize{size->first, size->second};
}

// ---- Pruning ----

void ImageStore::retain_owned(const resources::ResourceUsage& owners, std::vector<images::SharedBitmap>& retired) {
  // After an overflow the owners may be incomplete, and removing by them could drop images still
  // shown.
  if (owners.overflowed()) return;
  // Keys are collected first, because remove_entry erases from the map this loop walks.
  std::vector<ImageSource> gone;
  for (const auto& [key, e] : entries_)
    if (!owners.uses_image(key)) gone.push_back(key);
  if (gone.empty()) return;
  for (const ImageSource& key : gone) {
    std::optional<Entry> e = remove_entry(key);
    if (e && e->state == State::Ready && e->image) retired.push_back(e->image);
  }
  // Drops queue items whose entry has gone, so they stop counting against the outstanding limit.
  std::erase_if(pending_loads_, [&](const ImageSource& k) { return !entries_.count(k); });
  if (entries_.empty()) {
    failures_.clear();
    failure_order_.clear();
  }
  // Gives the keys now unknown a revision that differs from one cached before this pruning.
  ++completions_;
  retired.insert(retired.end(), retired_images_.begin(), retired_images_.end());
  retired_images_.clear();
}

// Hands the ids to the caller to free; release() is not called for them here.
std::vector<resources::RenderingId> ImageStore::retain_only(const resources::ResourceUsage& collection) {
  std::vector<images::SharedBitmap> retired;
  retain_owned(collection, retired);
  std::vector<resources::RenderingId> ids;
  ids.reserve(retired.size());
  for (const auto& b : retired) ids.push_back(b->id);
  return ids;
}

void ImageStore::release(const std::vector<images::SharedBitmap>& bitmaps) const {
  if (bitmaps.empty() || !services_.release) return;
  std::vector<resources::RenderingId> ids;
  ids.reserve(bitmaps.size());
  for (const auto& b : bitmaps) ids.push_back(b->id);
  services_.release(ids);
}

bool ImageStore::reduce_motion() const { return services_.reduce_motion(); }

// A null window counts as visible.
bool ImageStore::hidden(QWidget* window) const { return window && services_.window_hidden(window); }

}  // namespace kova
