/*
 * Computes animation values from time points. A fade stores its start and is evaluated on demand,
 * while springs are integrated step by step and carry position and velocity from call to call. The
 * Fade overloads without a time read the app clock and forward to the timed ones. The
 * reduced-motion flag is an app global that the desktop query fills in later, so until then
 * reduce_motion reports whatever is installed.
 */
#include "components/motion.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

#include "framework/app.h"
#include "framework/task.h"
#include "platform/desktop.h"
#include "app/motion.h"

namespace kova::components::motion {

namespace {
Instant clock_now() { return framework::App::get().clock().now(); }

float seconds(std::chrono::nanoseconds d) {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
  return static_cast<float>(whole.count()) + static_cast<float>((d - whole).count()) / 1e9f;
}
}  // namespace

void Fade::set_target(bool on, bool reduce, Millis requested) { set_target(on, reduce, requested, clock_now()); }

void Fade::set_target(bool on, bool reduce, Millis requested, Instant now) {
  const float new_target = on ? 1.0f : 0.0f;
  // Reduced motion only shortens: a 200 ms request becomes 90 ms, a 50 ms one stays.
  const std::chrono::nanoseconds effective = reduce && requested > kReducedFade ? kReducedFade : requested;
  if (new_target == target) {
    // Asking again for the same target restarts only a running fade whose length changes. Without
    // this return, a call on every frame would keep moving the start and the fade would not
    // finish.
    if (!start || now - *start >= duration || effective == duration) return;
  }
  // Read the current value before target, duration and start change, since it depends on them. A
  // fade reversed at 0.6 then goes on from 0.6 without a jump.
  from = value(now);
  target = new_target;
  duration = effective;
  start = now;
}

float ease_progress(const Animation& a, Instant now) {
  const float duration = std::chrono::duration<float>(a.duration).count();
  const float elapsed = std::chrono::duration<float>(now - a.start).count();
  const float t = duration <= 0 ? 1.0f : std::min(elapsed / duration, 1.0f);
  return solve_easing_curve(t);
}

float ease(float progress) {
  const float x = std::clamp(progress, 0.0f, 1.0f);
  // Bisection only comes close to the ends, so exact 0 and 1 are returned directly.
  if (x == 0.0f || x == 1.0f) return x;
  // The curve's x rises steadily with t, which the bisection relies on to choose a half.
  auto curve_x = [](float t) {
    const float u = 1.0f - t;
    return 3 * u * u * t * 0.4f + 3 * u * t * t * 0.2f + t * t * t;
  };
  // x(0.5) = 0.35: the first halving picks the half, eleven more narrow it down.
  float lo = 0.0f, hi = 0.5f;
  if (x > 0.35000002f) lo = 0.5f, hi = 1.0f;
  for (int i = 0; i < 11; ++i) {
    const float mid = (lo + hi) / 2.0f;
    if (curve_x(mid) < x) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  const float t = (lo + hi) / 2.0f;
  return 3 * (1.0f - t) * t * t + t * t * t;
}

float Fade::value() const { return value(clock_now()); }

float Fade::value(Instant now) const {
  if (!start) return target;
  const float total = seconds(duration);
  // A time before the start counts as no time elapsed, so the fade holds its from value.
  const float elapsed = seconds(std::max(now - *start, std::chrono::nanoseconds(0)));
  const float p = total <= 0 ? 1.0f : std::min(elapsed / total, 1.0f);
  return from + solve_easing_curve(p) * (target - from);
}

bool Fade::is_running() const { return is_running(clock_now()); }
bool Fade::is_running(Instant now) const { return start && now - *start < duration; }

void step_spring(Spring& s, float dt) {
  // The cap limits each of the four substeps to 8 ms, so a long gap between frames cannot throw
  // the spring far past its target.
  const float h = std::min(dt, 0.032f) / 4.0f;
  float position = s.position, velocity = s.velocity;
  for (int i = 0; i < 4; ++i) {
    velocity += ((s.target - position) * s.stiffness - s.damping * velocity) * h;
    position += velocity * h;
  }
  if (std::fabs(velocity) < s.rest_speed && std::fabs(s.target - position) < s.rest_distance) {
    s.position = s.target;
    s.velocity = 0;
  } else {
    s.position = position;
    s.velocity = velocity;
  }
}

std::array<float, 6> step_spring_set(SpringSet& set, Instant now, bool reset) {
  // The first call has no earlier time and assumes one frame at 120 Hz, about 8.3 ms.
  const float dt = set.last ? seconds(now - *set.last) : 1.0f / 120.0f;
  set.last = now;
  if (reset) {
    // A reset zeroes the first five springs together with their targets, while the sixth jumps to
    // the target the caller has set.
    for (std::size_t i = 0; i < 5; ++i) set.springs[i].position = set.springs[i].velocity = set.springs[i].target = 0;
    set.springs[5].position = set.springs[5].target;
    set.springs[5].velocity = 0;
  } else {
    for (auto& s : set.springs) step_spring(s, dt);
  }
  std::array<float, 6> out;
  for (std::size_t i = 0; i < 6; ++i) out[i] = set.springs[i].position;
  return out;
}

void step_spring_pair(SpringPair& pair, Instant now, bool reset) {
  // The first call, or a time earlier than the last, gives a step of 0. That moves nothing, but
  // step_spring can still settle a spring already within its rest thresholds.
  const Instant previous = pair.last.value_or(now);
  pair.last = std::max(previous, now);
  if (reset) {
    for (auto& s : pair.springs) {
      s.position = s.target;
      s.velocity = 0;
    }
    return;
  }
  const float dt = now > previous ? seconds(now - previous) : 0.0f;
  for (auto& s : pair.springs) {
    if (s.position != s.target || s.velocity != 0) step_spring(s, dt);
  }
}

Presence scaled_presence(float width, float progress) {
  // At progress 0.25 and width 200 the clip is 50 wide and the child sits at -150, so their right
  // edges meet. Only the clip is clamped; the child's offset follows progress beyond 0..1.
  return {std::clamp(progress, 0.0f, 1.0f) * static_cast<double>(width), (progress - 1.0) * width, width};
}

bool reduce_motion() {
  const auto* m = framework::App::get().try_global<MotionPreference>();
  return m && m->reduce_motion;
}

void watch_desktop_preference() {
  auto task = framework::spawn_blocking([](framework::CancelToken) { return platform::desktop().animations_enabled(); });
  task.then_on(qApp, [](std::optional<bool> enabled) {
    // Without a result the current preference stays as it is.
    if (!enabled) return;
    auto& app = framework::App::get();
    if (!app.try_global<MotionPreference>()) {
      app.set_global<MotionPreference>(MotionPreference{!*enabled});
    } else {
      app.update_global<MotionPreference>([&](MotionPreference& m) { m.reduce_motion = !*enabled; });
    }
  });
  task.detach();
}

}  // namespace kova::components::motion
