// Motion helpers every animated view uses: an eased 0..1 fade, spring steps,
// the slide-in geometry of a growing clip box, and the reduced-motion flag.
//
//   fade.set_target(true, motion::reduce_motion(), Millis(200));   // time from the app clock
//   painter.setOpacity(fade.value());
//   if (fade.is_running()) framework::request_animation_frame(this);
//
// The easing curve and colour mixing are the themes' (color::solve_easing_curve,
// color::mix_hsla); the helpers never read the preference themselves: callers pass it.
#pragma once

#include <array>
#include <chrono>
#include <optional>

#include "framework/clock.h"
#include "themes/color.h"

namespace kova::components::motion {

using framework::Instant;
using framework::Millis;

// Fades are capped at this length under reduced motion.
inline constexpr Millis kReducedFade{90};

// The cubic Bezier ease (0.25, 0.1) (0.25, 1) solved by twelve bisections.
inline float solve_easing_curve(float x) { return color::solve_easing_curve(x); }
// The toolbar's show and hide curve, the cubic Bezier (0.4, 0) (0.2, 1) solved by bisection:
// about 0.0259 at 0.1, 0.7754 at 0.5; the progress is clamped to 0..1 first.
float ease(float progress);

// A timed animation: when it started and how long it runs.
struct Animation {
  Instant start;
  std::chrono::nanoseconds duration{0};
};
// The CSS ease curve over the elapsed share of `animation` (capped at 1; a zero duration is 1).
float ease_progress(const Animation& animation, Instant now);

// One eased scalar between 0 and 1; at rest it shows its target.
struct Fade {
  std::chrono::nanoseconds duration{Millis(150)};
  std::optional<Instant> start;
  float from = 0;
  float target = 0;

  // Starts or retargets a transition at `now` (the app clock's by default).
  void set_target(bool on, bool reduce_motion, Millis duration);
  void set_target(bool on, bool reduce_motion, Millis duration, Instant now);
  float value() const;
  float value(Instant now) const;
  bool is_running() const;
  bool is_running(Instant now) const;
};

struct Spring {
  float rest_distance = 0.5f;
  float rest_speed = 0.5f;
  float position = 0;
  float velocity = 0;
  float target = 0;
  float stiffness = 0;
  float damping = 0;
};

struct SpringSet {
  std::optional<Instant> last;
  std::array<Spring, 6> springs;
};

struct SpringPair {
  std::optional<Instant> last;
  std::array<Spring, 2> springs;
};

// Four semi-implicit steps over min(dt, 32 ms); lands on the target once both
// the speed and the distance are under their rest thresholds.
void step_spring(Spring& spring, float dt_seconds);
std::array<float, 6> step_spring_set(SpringSet& set, Instant now, bool reset);
void step_spring_pair(SpringPair& pair, Instant now, bool reset);

// The slide-in wrapper: a clip box of width clamp(p) x W, the child at (p - 1) x W.
struct Presence {
  double clip_width = 0;
  double child_left = 0;
  double child_width = 0;
};
Presence scaled_presence(float width, float progress);

// The application's reduced-motion flag (off when no preference is installed).
bool reduce_motion();
// Reads the desktop's animation setting off the UI thread and installs the
// preference when it arrives (reduced when the desktop turned animations off).
void watch_desktop_preference();

}  // namespace kova::components::motion
