/*
 * Advances all running motions from one delayed foreground job that reposts itself while any
 * motion remains. Progress comes from elapsed clock time, not from counting frames, so late frames
 * skip ahead.
 */
#include "framework/animator.h"

#include <algorithm>

#include "framework/app.h"
#include "framework/task.h"

namespace kova::framework {

std::uint64_t Animator::start(Millis duration, std::function<void(double)> tick, std::function<void()> done) {
  const std::uint64_t id = next_id_++;
  // At least 1 ms, so frame() never divides by zero.
  motions_.push_back(Motion{id, App::get().clock().now(), std::max(duration, Millis(1)), std::move(tick),
                            std::move(done)});
  schedule();
  return id;
}

void Animator::stop(std::uint64_t id) {
  std::erase_if(motions_, [id](const Motion& m) { return m.id == id; });
}

void Animator::schedule() {
  // Allows one outstanding frame, however many motions start.
  if (scheduled_ || motions_.empty()) return;
  scheduled_ = true;
  std::weak_ptr<bool> alive = alive_;
  foreground_executor().post_after(kFrame, [this, alive, owner = owner_] {
    auto a = alive.lock();
    if (!a || !*a || !owner) return;
    scheduled_ = false;
    frame();
  });
}

void Animator::frame() {
  if (motions_.empty()) return;
  ++ticks_;
  const Instant now = App::get().clock().now();
  // Copy: a tick may start or stop motions.
  std::vector<std::uint64_t> ids;
  for (const auto& m : motions_) ids.push_back(m.id);
  for (std::uint64_t id : ids) {
    auto it = std::find_if(motions_.begin(), motions_.end(), [id](const Motion& m) { return m.id == id; });
    if (it == motions_.end()) continue;
    // A 200 ms motion begun 50 ms ago gets 0.25.
    const double t = std::clamp(std::chrono::duration<double>(now - it->start) / it->duration, 0.0, 1.0);
    auto tick = it->tick;
    if (tick) tick(t);
    if (t >= 1.0) {
      // Looked up again because the tick may have changed the vector, invalidating the iterator,
      // or stopped this motion.
      it = std::find_if(motions_.begin(), motions_.end(), [id](const Motion& m) { return m.id == id; });
      if (it == motions_.end()) continue;
      auto done = std::move(it->done);
      // Erased before done runs, so done may start another motion.
      motions_.erase(it);
      if (done) done();
    }
  }
  schedule();
}

}  // namespace kova::framework
