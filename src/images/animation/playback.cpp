// The store's side of animation playback: the per-paint frame choice, frame jobs and their
// completion, the wake timer, redraws and the release of replaced frames.
#include <algorithm>

#include "images/image_store.h"

namespace kova {

namespace {

// Rounds up so that a wake never comes before the frame is due: 20.3 ms becomes 21. A wait of zero
// or less becomes 1 ms.
framework::Millis ceil_ms(framework::Instant::duration d) {
  return std::max(framework::Millis(1), std::chrono::ceil<framework::Millis>(d));
}

}  // namespace

// Jobs, timers and releases carry the stamp they started with and check it here when they come
// back, so a late one cannot touch a playback whose stamp has changed.
bool ImageStore::ready_with(const ImageSource& key, uint64_t stamp) const {
  return revision(key) == std::pair<uint8_t, uint64_t>{1, stamp};
}

// Null when `key` has no playback. The pointer is borrowed: frame_job_done erases records, so
// posted work keeps key and stamp and looks the record up again.
animation::AnimationState* ImageStore::record(const ImageSource& key) {
  auto it = animations_.find(key);
  return it == animations_.end() ? nullptr : it->second.get();
}

std::pair<size_t, bool> ImageStore::viewers(const ImageSource& key) {
  auto* a = record(key);
  if (!a) return {0, false};
  animation::AnimationState::Access p(*a);
  return {p->viewers.size(), p->viewers_overflow};
}

bool ImageStore::has_wake_timer(const ImageSource& key) {
  auto* a = record(key);
  if (!a) return false;
  animation::AnimationState::Access p(*a);
  return static_cast<bool>(p->timer);
}

// Each paint moves playback on by at most one frame, then asks for more frames and arms the next
// wake. With no visible window painting, nothing here advances.
images::SharedBitmap ImageStore::animated_frame(const ImageSource& key, QWidget* window) {
  images::SharedBitmap preview = image(key);
  if (!preview) return nullptr;
  const Entry& e = entries_.find(key)->second;
  auto* a = record(key);
  if (!a) return preview;
  animation::AnimationState::Access p(*a);
  // Returns before the window is listed or a timer armed, so a hidden window does not drive
  // playback.
  if (hidden(window)) return preview;
  if (reduce_motion()) {
    // With the viewers forgotten as well, a frame job that completes later has no window to
    // redraw.
    p->timer.reset();
    p->viewers.clear();
    p->viewers_overflow = false;
    return preview;
  }
  if (window) {
    // The QPointer of a destroyed widget reads null, so it never matches the window being painted.
    const bool listed = std::any_of(p->viewers.begin(), p->viewers.end(),
                                    [&](const QPointer<QWidget>& v) { return v.data() == window; });
    if (!listed) {
      // Past the cap only the overflow is remembered; redraw_viewers then refreshes everything
      // instead of the listed windows.
      if (p->viewers.size() < animation::kMaxViewers) p->viewers.emplace_back(window);
      else p->viewers_overflow = true;
    }
  }
  const framework::Instant at = now();
  // The clock starts at the first paint, so the first frame gets its full delay on screen.
  if (!p->next_due) p->next_due = at + animation::frame_delay(*p->current);
  // A frame that is due still waits while the previous one is being released, which keeps at most
  // one release under way for each playback.
  if (*p->next_due <= at && !p->release_pending && !p->frames.empty()) {
    images::gif::DecodedFrame f = std::move(p->frames.front());
    p->frames.pop_front();
    images::SharedBitmap replaced = std::move(p->current);
    p->current = images::make_bitmap(std::move(f.pixels), f.delay_ms);
    // Counted from now: a late frame never makes the next ones catch up.
    p->next_due = at + animation::frame_delay(*p->current);
    // The preview stays with the entry as the fallback picture, so it is not released when the
    // first animated frame replaces it.
    if (replaced != preview) {
      p->release_pending = true;
      services_.foreground->post([weak = Weak(self_), key, stamp = e.stamp, replaced, r = a->reservation]() mutable {
        animation::release_frame(weak, key, stamp, std::move(replaced), std::move(r));
      });
    }
  }
  // One request or job at a time, aiming at two frames in hand. When the shared limit is reached
  // nothing is queued, and a later paint tries again.
  if (!p->source_ended && !p->job_running && !p->request_queued && p->frames.size() < 2 &&
      pending_loads_.size() + frame_requests_.size() < services_.max_outstanding) {
    frame_requests_.push_back(FrameRequest{key, e.stamp});
    p->request_queued = true;
    schedule_loads();
  }
  if (!p->timer && (!p->frames.empty() || !p->source_ended)) {
    if (*p->next_due > at) {
      start_wake_timer(key, e.stamp, *p, ceil_ms(*p->next_due - at));
    } else if (p->frames.empty() && (p->job_running || p->request_queued)) {
      // The frame job's completion redraws.
    } else {
      // The frame is due but cannot be shown yet, because a release is pending or no request could
      // be queued. Look again in 20 ms.
      start_wake_timer(key, e.stamp, *p, framework::Millis(20));
    }
  }
  return p->current;
}

void ImageStore::start_wake_timer(const ImageSource& key, uint64_t stamp, animation::AnimationState::Playback& p,
                                  framework::Millis wait) {
  // The handle kept in the playback and the posted callback share this flag; the callback does
  // nothing once it reads false.
  auto armed = std::make_shared<bool>(true);
  p.timer = animation::WakeHandle(armed);
  animation::wake_timer(self_, *services_.foreground, key, stamp, wait, std::move(armed));
}

void animation::wake_timer(std::weak_ptr<ImageStore*> store, framework::Executor& foreground, const ImageSource& key,
                           uint64_t stamp, framework::Millis wait, std::shared_ptr<bool> armed) {
  // The callback holds the store weakly, so a pending wake neither keeps it alive nor reaches it
  // after its end.
  foreground.post_after(wait, [store = std::move(store), key, stamp, armed = std::move(armed)] {
    if (!*armed) return;
    if (auto self = store.lock()) (*self)->redraw_viewers(key, stamp);
  });
}

// Several calls before the posted task runs lead to a single start_loads. The flag is cleared
// before that call, so requests made during it can schedule another round.
void ImageStore::schedule_loads() {
  if (loads_scheduled_) return;
  loads_scheduled_ = true;
  services_.foreground->post([weak = Weak(self_)] {
    auto self = weak.lock();
    if (!self) return;
    (*self)->loads_scheduled_ = false;
    (*self)->start_loads();
  });
}

// Fills the free job slots from the queue. Requests that are stale or no longer needed are dropped
// in the inner loop without using a slot.
void ImageStore::start_frame_jobs() {
  while (jobs_in_flight_ < kMaxJobs) {
    const bool reduced = reduce_motion();
    bool started = false;
    while (!started) {
      if (frame_requests_.empty()) return;
      FrameRequest r = std::move(frame_requests_.front());
      frame_requests_.pop_front();
      auto* a = ready_with(r.key, r.stamp) ? record(r.key) : nullptr;
      if (!a) continue;
      animation::AnimationState::Access p(*a);
      // Cleared even if the request is turned down below; otherwise animated_frame would never
      // queue another.
      p->request_queued = false;
      if (reduced || p->job_running || p->source_ended || !p->gif) continue;
      // The decoder state moves to the job and comes back in frame_job_done. Until then `gif` is
      // empty and `job_running` keeps a second job away.
      animation::GifState gif = std::move(p->gif);
      p->job_running = true;
      // Tops the queue up to two: one frame in hand asks for one more, none asks for two.
      const size_t batch = p->frames.size() >= 2 ? 0 : 2 - p->frames.size();
      ++jobs_in_flight_;
      framework::Executor* foreground = services_.foreground;
      services_.blocking->post([gif = std::move(gif), cancel = a->cancel, batch, foreground, weak = Weak(self_),
                                key = r.key, stamp = r.stamp, reservation = a->reservation]() mutable {
        auto result = std::make_shared<animation::FrameJobResult>(animation::frame_job(std::move(gif), cancel, batch));
        // The worker only carries the weak handle along; the store is locked and changed back on
        // the foreground.
        foreground->post([weak = std::move(weak), key = std::move(key), stamp, reservation = std::move(reservation),
                          result]() mutable {
          animation::apply_frame_job(weak, key, stamp, std::move(reservation), std::move(*result));
        });
      });
      started = true;
    }
  }
}

void animation::apply_frame_job(std::weak_ptr<ImageStore*> store, const ImageSource& key, uint64_t stamp,
                                SharedReservation reservation, FrameJobResult result) {
  auto self = store.lock();
  if (!self) return;
  frame_job_done(**self, key, stamp, std::move(reservation), std::move(result));
}

void frame_job_done(ImageStore& s, const ImageSource& key, uint64_t stamp, animation::SharedReservation reservation,
                    animation::FrameJobResult result) {
  // The slot is given back before the stamp check, so a stale result frees it too.
  --s.jobs_in_flight_;
  animation::AnimationState* a = s.ready_with(key, stamp) ? s.record(key) : nullptr;
  // Set when playback is over and the record has to go; the erase waits until the redraws are
  // done.
  images::SharedBitmap still;
  using Kind = animation::FrameJobResult::Kind;
  if (a && result.kind == Kind::Failed) {
    {
      animation::AnimationState::Access p(*a);
      still = p->current;
    }
    s.entries_.find(key)->second.notice =
        result.error == ImageLoadError::Budget ? ImageLoadError::Budget : ImageLoadError::Unsupported;
    // Has to come before the erase below, as redraw_viewers finds the windows through the record.
    s.redraw_viewers(key, stamp);
  } else if (a && result.kind == Kind::Frames) {
    bool due = false;
    {
      animation::AnimationState::Access p(*a);
      p->gif = std::move(result.gif);
      for (auto& f : result.frames) p->frames.push_back(std::move(f));
      p->job_running = false;
      p->source_ended = result.ended;
      // A paint that found the frame due with this job running armed no timer, so the redraw has
      // to come from here.
      due = p->next_due && *p->next_due <= s.now();
      // The stream ended without a second picture, so the preview alone is enough. If a later
      // frame is current, the record stays to keep showing it.
      if (result.ended && p->frames.empty() && p->current == s.entries_.find(key)->second.image) still = p->current;
    }
    if (due) s.redraw_viewers(key, stamp);
  }
  if (still) {
    s.animations_.erase(key);
    images::SharedBitmap preview = s.image(key);
    // After a failure the current frame may be an animated one that the entry does not hold, so it
    // is released here.
    if (still != preview) s.release({still});
  }
  // The job slot and the reservation are both given back before start_loads looks for more work.
  reservation.reset();
  s.start_loads();
}

// Takes the viewer list and leaves it empty; windows list themselves again when they next paint
// through animated_frame. Dropping the timer lets that paint arm a new one.
void ImageStore::redraw_viewers(const ImageSource& key, uint64_t stamp) {
  auto* a = ready_with(key, stamp) ? record(key) : nullptr;
  if (!a) return;
  std::vector<QPointer<QWidget>> windows;
  bool overflow = false;
  {
    animation::AnimationState::Access p(*a);
    p->timer.reset();
    windows = std::move(p->viewers);
    p->viewers.clear();
    overflow = std::exchange(p->viewers_overflow, false);
  }
  if (overflow) {
    services_.refresh_all();
    return;
  }
  for (const QPointer<QWidget>& w : windows) {
    if (!w || hidden(w.data())) continue;  // closed or out of sight
    services_.redraw_window(w.data());
  }
}

// The reservation is held until the store has released the bitmap. If the store is gone, only the
// references are dropped.
void animation::release_frame(std::weak_ptr<ImageStore*> store, const ImageSource& key, uint64_t stamp,
                              images::SharedBitmap bitmap, SharedReservation reservation) {
  auto self = store.lock();
  if (self) release_frame_step(**self, key, stamp, bitmap);
  reservation.reset();
}

void release_frame_step(ImageStore& s, const ImageSource& key, uint64_t stamp, const images::SharedBitmap& bitmap) {
  s.release({bitmap});
  // The bitmap is released whatever the stamp, but only a playback with the same stamp gets its
  // flag cleared, which lets its next frame advance.
  if (auto* a = s.ready_with(key, stamp) ? s.record(key) : nullptr) {
    animation::AnimationState::Access p(*a);
    p->release_pending = false;
  }
}

}  // namespace kova
