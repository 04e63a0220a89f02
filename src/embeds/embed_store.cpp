/*
 * Turns render requests into cached bitmaps: request() records a pending entry and queues a job,
 * pump() starts jobs on the background executor, and apply_render_result() swaps the finished
 * output in on the foreground executor. An entry whose bitmap was evicted keeps its size and
 * baseline, so layout stays put while image() queues a re-render through run_rerenders(). Job
 * numbers tie a result to the entry that waits for it, so late results for pruned keys are
 * dropped. bitmap_bytes_ covers the ready entries that hold a bitmap or have a re-render under
 * way, and each path that adds or drops one must adjust it.
 */
#include "embeds/embed_store.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "common/utf8_char.h"
#include "framework/task.h"

namespace kova::embeds {
namespace {

// Allocated once and never destroyed, so the clock pointer kept by a store or a running job stays
// valid even during static teardown.
const framework::SystemClock& system_clock() {
  static const auto& clock = *new framework::SystemClock;
  return clock;
}

// One core is left for the UI thread, with a floor of two: 8 cores give 7 jobs, while 1, 2 or an
// unknown count (0) give 2.
size_t default_max_running() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::max<size_t>(2, cores > 1 ? cores - 1 : 1);
}

}  // namespace

// Cutting at a character start keeps the text valid UTF-8: with a limit of 1024 and a three-byte
// character at bytes 1023 to 1025, 1023 bytes remain.
std::string cut_message(std::string message, size_t limit) {
  if (message.size() <= limit) return message;
  message.resize(utf8::start_at_or_before(message, limit));
  return message;
}

EmbedStore::EmbedStore() : EmbedStore(Services{}) {}

EmbedStore::EmbedStore(Services services) : services_(std::move(services)) {
  if (!services_.background) services_.background = &framework::background_executor();
  if (!services_.foreground) services_.foreground = &framework::foreground_executor();
  // The clock has to be settled before the default job below, which captures it.
  if (!services_.clock) services_.clock = &system_clock();
  if (!services_.job) {
    // The job captures the clock pointer rather than the store, because it runs on a background
    // thread and may outlast the store.
    const framework::Clock* clock = services_.clock;
    services_.job = [clock](const EmbedRequest& r) { return render_job(r, clock); };
  }
  max_running_ = services_.max_running ? services_.max_running : default_max_running();
}

// Tasks already posted share this flag and check it before touching the store, so jobs still
// running at destruction simply lose their result.
EmbedStore::~EmbedStore() { *alive_ = false; }

framework::Instant EmbedStore::now() const { return services_.clock->now(); }

void EmbedStore::release(const std::vector<resources::RenderingId>& ids) const {
  if (!ids.empty() && services_.release) services_.release(ids);
}

void EmbedStore::refresh() const {
  if (services_.refresh) services_.refresh();
}

void EmbedStore::request(std::vector<EmbedRequest> requests) {
  for (EmbedRequest& r : requests) {
    const uint64_t key = render_key_hash(r);
    // A known key is skipped whatever its state, so a failed one is not retried until it has been
    // pruned. When the store is full a new key leaves no entry, and status() reports the budget
    // failure for it instead.
    if (entries_.count(key) || entries_.size() >= kMaxEntries) continue;
    if (r.source.size() + request_bytes_ <= kMaxRequestBytes) {
      request_bytes_ += r.source.size();
      auto held = requests_.find(key);
      if (held != requests_.end()) request_bytes_ -= held->second.source.size();
      const uint64_t job = ++job_counter_;
      entries_[key] = Pending{job};
      // The request is kept beside the queued copy because a re-render after eviction and the
      // scale fallback both need it.
      requests_[key] = r;
      spawn_render(key, job, std::move(r));
    } else {
      // No request is retained for an entry that fails here, so it costs nothing against the
      // source budget.
      entries_[key] = Failed{std::make_shared<const std::string>(kCacheBudgetText)};
      ++revision_;
      refresh();
    }
  }
  pump();
}

EmbedStatus EmbedStore::status(uint64_t key) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    // request() would turn this key away, so it reads as failed rather than as unknown.
    if (entries_.size() >= kMaxEntries) return EmbedStatus{RenderState::Failed, 0, 0, std::string(kCacheBudgetText), 0};
    return EmbedStatus{};
  }
  if (std::holds_alternative<Pending>(it->second)) return EmbedStatus{RenderState::Pending};
  if (const auto* f = std::get_if<Failed>(&it->second)) return EmbedStatus{RenderState::Failed, 0, 0, *f->message, 0};
  const auto& r = std::get<Ready>(it->second);
  return EmbedStatus{RenderState::Ready, r.width, r.height, {}, r.baseline};
}

bool EmbedStore::deferred(uint64_t key) const {
  auto it = entries_.find(key);
  const Ready* r = it == entries_.end() ? nullptr : std::get_if<Ready>(&it->second);
  return r && r->deferred;
}

std::string_view EmbedStore::placeholder_key(uint64_t key) const {
  return deferred(key) ? kDeferredKey : kLoadingKey;
}

// ---- Jobs ----

void EmbedStore::spawn_render(uint64_t key, uint64_t job, EmbedRequest request) {
  queue_.push_back(QueuedJob{key, job, std::move(request)});
}

// A ready entry waits only for its re-render job. A key that was pruned and requested again
// carries a newer job number, so the older result no longer matches.
bool EmbedStore::awaits(uint64_t key, uint64_t job) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  if (const auto* p = std::get_if<Pending>(&it->second)) return p->job == job;
  if (const auto* r = std::get_if<Ready>(&it->second)) return r->rerender == job;
  return false;
}

// Must run on the foreground thread, since the queue and the running count have no lock. It is
// called after each enqueue and each finished job, which keeps the slots filled.
void EmbedStore::pump() {
  while (running_ < max_running_ && !queue_.empty()) {
    QueuedJob next = std::move(queue_.front());
    queue_.pop_front();
    // A key pruned or superseded while its job waited: nothing would apply its result.
    if (!awaits(next.key, next.job)) continue;
    ++running_;
    framework::Executor* foreground = services_.foreground;
    // The background part uses only its captured copies; `this` is touched in the foreground task
    // alone, after the alive check.
    services_.background->post([job_fn = services_.job, foreground, alive = alive_, this, next = std::move(next)] {
      auto output = std::make_shared<JobOutput>(job_fn(next.request));
      foreground->post([alive, this, key = next.key, job = next.job, output] {
        if (!*alive) return;
        --running_;
        apply_render_result(key, job, std::move(*output));
        pump();
      });
    });
  }
}

// ---- Bitmaps ----

bool EmbedStore::admit_bitmap(uint64_t bytes, std::vector<resources::RenderingId>& released, framework::Instant at) {
  // Written as a subtraction so that a huge size cannot overflow the sum.
  auto fits = [&](uint64_t held) { return held <= kMaxBitmapBytes && bytes <= kMaxBitmapBytes - held; };
  if (fits(bitmap_bytes_)) return true;
  // An entry that is being re-rendered has no bitmap, so its reserved bytes are never counted as
  // evictable.
  auto evictable = [&](const Ready& r) { return r.bitmap && (!r.last_painted || at - *r.last_painted > kPaintProtection); };
  uint64_t spare = 0;
  for (const auto& [key, entry] : entries_)
    if (const auto* r = std::get_if<Ready>(&entry); r && evictable(*r)) spare += r->bytes;
  // Checks that eviction can succeed before dropping anything. With 120 of 128 MiB held, 10
  // evictable and 20 needed, 110 would still leave only 18, so the bitmap is refused and nothing
  // is lost.
  if (!fits(bitmap_bytes_ > spare ? bitmap_bytes_ - spare : 0)) return false;
  while (!fits(bitmap_bytes_)) {
    Ready* oldest = nullptr;
    for (auto& [key, entry] : entries_)
      if (auto* r = std::get_if<Ready>(&entry); r && evictable(*r) && (!oldest || r->last_use < oldest->last_use))
        oldest = r;
    if (!oldest) return false;
    released.push_back(oldest->bitmap->cacheKey());
    // Only the bitmap goes; the entry stays ready with its geometry and byte size, which the later
    // re-render reserves again. The caller adds the bytes of the admitted bitmap itself.
    oldest->bitmap.reset();
    bitmap_bytes_ -= std::min(bitmap_bytes_, oldest->bytes);
  }
  return true;
}

std::optional<QImage> EmbedStore::image(uint64_t key) const {
  auto it = entries_.find(key);
  const Ready* ready = it == entries_.end() ? nullptr : std::get_if<Ready>(&it->second);
  if (ready) {
    ready->last_painted = now();
    if (!ready->bitmap && !ready->rerender && requests_.count(key)) {
      rerender_queue_.insert(key);
      // One posted task serves all the keys queued before it runs.
      if (!rerender_scheduled_) {
        rerender_scheduled_ = true;
        // Paint has shared access only: the re-render itself is a task of its own.
        auto* self = const_cast<EmbedStore*>(this);
        services_.foreground->post([alive = alive_, self] {
          if (*alive) self->run_rerenders();
        });
      }
    }
  }
  // A counter rather than a time: it orders entries by use for eviction.
  ++use_clock_;
  if (ready) {
    ready->last_use = use_clock_;
    if (ready->bitmap) return ready->bitmap;
  }
  auto held = requests_.find(key);
  if (held == requests_.end()) return std::nullopt;
  const std::optional<ScaleFallback> fallback = nearest_scale_fallback(held->second);
  if (!fallback) return std::nullopt;
  const auto& other = std::get<Ready>(entries_.at(fallback->key));
  ++use_clock_;
  other.last_painted = now();
  other.last_use = use_clock_;
  return other.bitmap;
}

std::optional<ScaleFallback> EmbedStore::nearest_scale_fallback(const EmbedRequest& request) const {
  const std::optional<uint64_t> scale_free = render_key_hash_opt(request);
  if (!scale_free || !std::isfinite(request.font_size) || !(request.font_size > 0)) return std::nullopt;
  std::optional<ScaleFallback> best;
  double best_distance = 0;
  for (const auto& [key, entry] : entries_) {
    const auto* r = std::get_if<Ready>(&entry);
    if (!r || r->scale_free_key != scale_free || !std::isfinite(r->font_size) || !(r->font_size > 0) || !r->bitmap)
      continue;
    const float ratio = request.font_size / r->font_size;
    // The logarithm makes enlarging and shrinking by the same factor equally far. For size 16, a
    // bitmap at 24 (0.41) beats one at 8 (0.69), and its width of 30 is reported as 20.
    const double distance = std::abs(std::log(static_cast<double>(ratio)));
    // Equal distances, such as 8 and 32 for 16, go to the smaller key, because the map's iteration
    // order is unspecified.
    if (!best || distance < best_distance || (distance == best_distance && key < best->key)) {
      best = ScaleFallback{key, ratio * r->width, ratio * r->height, ratio * r->baseline};
      best_distance = distance;
    }
  }
  return best;
}

void EmbedStore::run_rerenders() {
  std::set<uint64_t> keys;
  // Emptying the queue and clearing the flag first lets a later image() call schedule a new run.
  keys.swap(rerender_queue_);
  rerender_scheduled_ = false;
  std::vector<resources::RenderingId> released;
  std::vector<QueuedJob> start;
  bool changed = false;
  const framework::Instant at = now();
  for (uint64_t key : keys) {
    auto it = entries_.find(key);
    Ready* r = it == entries_.end() ? nullptr : std::get_if<Ready>(&it->second);
    const bool was = r && r->deferred;
    auto held = requests_.find(key);
    if (r && !r->bitmap && !r->rerender && held != requests_.end()) {
      if (admit_bitmap(r->bytes, released, at)) {
        const uint64_t job = ++job_counter_;
        r->rerender = job;
        r->deferred = false;
        // The bytes are reserved before the job starts, so other admissions cannot take the room;
        // apply_render_result() or retain_owned() gives them back.
        bitmap_bytes_ += r->bytes;
        start.push_back(QueuedJob{key, job, held->second});
      } else {
        r->deferred = true;
      }
    }
    if ((r && r->deferred) != was) changed = true;
  }
  release(released);
  for (QueuedJob& j : start) spawn_render(j.key, j.job, std::move(j.request));
  pump();
  // Refreshing only on a change matters: a key that stays deferred is queued again by its next
  // paint, and an unconditional refresh would keep that cycle going.
  if (changed) refresh();
}

void EmbedStore::apply_render_result(uint64_t key, uint64_t job, JobOutput output) {
  const uint64_t noted = revision_;
  if (!awaits(key, job)) return;  // removed or superseded: the bitmap goes with the output
  auto it = entries_.find(key);
  // The old entry is taken out and its bytes returned before admission, so it neither counts
  // against its own replacement nor gets picked for eviction.
  Entry old = std::move(it->second);
  entries_.erase(it);
  std::vector<resources::RenderingId> released;
  const Ready* was = std::get_if<Ready>(&old);
  if (was) {
    if (was->bitmap || was->rerender) bitmap_bytes_ -= std::min(bitmap_bytes_, was->bytes);
    if (was->bitmap) released.push_back(was->bitmap->cacheKey());
  }
  ++use_clock_;
  if (!output) {
    entries_[key] = Failed{std::make_shared<const std::string>(cut_message(std::move(output.error().text)))};
  } else {
    RenderedEmbed& out = output.value();
    Ready r;
    if (auto held = requests_.find(key); held != requests_.end()) {
      r.scale_free_key = render_key_hash_opt(held->second);
      r.font_size = held->second.font_size;
    }
    const bool admitted = admit_bitmap(out.bytes, released, now());
    if (admitted) {
      r.bitmap = std::move(out.bitmap);
      bitmap_bytes_ += out.bytes;
    } else {
      // A refused bitmap still leaves a ready entry, marked deferred, so layout has its size and a
      // later image() call can try again.
      released.push_back(out.bitmap.cacheKey());
    }
    r.bytes = out.bytes;
    r.last_use = use_clock_;
    // A re-render keeps the geometry the layout already uses.
    r.last_painted = was ? was->last_painted : std::nullopt;
    r.width = was ? was->width : out.width;
    r.height = was ? was->height : out.height;
    r.baseline = was ? was->baseline : out.baseline;
    r.deferred = !admitted;
    entries_[key] = std::move(r);
  }
  ++revision_;
  release(released);
  if (revision_ != noted) refresh();
}

// Returns the bitmap ids instead of releasing them, which is left to the caller. A pending key can
// be dropped too: its queued job is skipped by pump(), and a running one fails awaits().
std::vector<resources::RenderingId> EmbedStore::retain_owned(const std::set<uint64_t>& owned, bool overflow) {
  std::vector<resources::RenderingId> removed;
  const size_t before = entries_.size();
  if (!overflow) {
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (owned.count(it->first)) {
        ++it;
        continue;
      }
      if (const auto* r = std::get_if<Ready>(&it->second)) {
        // A re-render in progress has no bitmap yet but already holds its reservation, which must
        // be returned as well.
        if (r->bitmap || r->rerender) bitmap_bytes_ -= std::min(bitmap_bytes_, r->bytes);
        if (r->bitmap) removed.push_back(r->bitmap->cacheKey());
      }
      it = entries_.erase(it);
    }
  }
  // Runs even on overflow, so requests and queued re-renders never outlive their entries.
  for (auto it = requests_.begin(); it != requests_.end();) {
    if (entries_.count(it->first)) {
      ++it;
      continue;
    }
    request_bytes_ -= std::min(request_bytes_, static_cast<uint64_t>(it->second.source.size()));
    it = requests_.erase(it);
  }
  for (auto it = rerender_queue_.begin(); it != rerender_queue_.end();)
    it = entries_.count(*it) ? std::next(it) : rerender_queue_.erase(it);
  // The loop above only erases, so comparing sizes is enough to detect a change.
  if (entries_.size() != before) ++revision_;
  return removed;
}

// ---- The editor's side ----

resources::RenderKey EmbedStore::render_key(const resources::EmbedRequest& request, const std::string& source) const {
  // Uses the same hash as request(), so the editor's key finds the entry stored for an equal
  // request.
  return render_key_hash(embed_request(request, source, {}));
}

std::optional<std::pair<resources::RenderKey, resources::EmbedStatus>> EmbedStore::nearest_scale_fallback(
    const resources::EmbedRequest& request, const std::string& source) const {
  const std::optional<ScaleFallback> f = nearest_scale_fallback(embed_request(request, source, {}));
  if (!f) return std::nullopt;
  resources::EmbedStatus s;
  s.state = resources::RenderState::Ready;
  s.width = f->width;
  s.height = f->height;
  return std::pair(f->key, s);
}

std::vector<resources::RenderingId> EmbedStore::retain_only(const resources::ResourceUsage& collection) {
  return retain_owned(collection.embed_keys(), collection.overflowed());
}

}  // namespace kova::embeds
