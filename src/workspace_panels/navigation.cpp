// The navigation sidebar's sizes and the tab indicator's motion.
#include "workspace_panels/navigation.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kova::workspace_panels::navigation {

// Pure arithmetic for the sidebar's width, its files/outline split and its two springs. Stored
// JSON goes through one finite-number check, and anything else falls back to a default. Pointer
// and key input becomes a width or ratio held within limits that depend on the window or
// container. The step functions change the caller's motion state once per frame and report whether
// another frame is needed, so the same state must be passed back each time.
NavigationSidebarState new_sidebar_state() {
  NavigationSidebarState state;
  state.divider_fade.duration = std::chrono::milliseconds(150);
  return state;
}

namespace {
std::optional<double> finite_number(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  const double v = value.get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}
}  // namespace

std::optional<float> stored_width(const Json& value) {
  auto v = finite_number(value);
  if (!v) return std::nullopt;
  return static_cast<float>(std::clamp(*v, double(kMinWidth), double(kMaxWidth)));
}

// The floor of 180 wins over the 420 px reserve: a 550 px window gives 180, a 700 px one 280, and
// from 920 px on the cap of 500 holds.
float width_limit(float window_width) { return std::min(kMaxWidth, std::max(kMinWidth, window_width - 420)); }

float sidebar_width(std::optional<float> live, const Json& stored, float window_width) {
  float width = window_width < 850 ? 208.0f : 250.0f;
  if (live) width = *live;
  else if (auto s = stored_width(stored)) width = *s;
  // The window limits even a live or stored width: a stored 400 in a 700 px window shows as 280,
  // while the setting itself is untouched.
  return std::min(width, std::max(kMinWidth, window_width - 420));
}

bool step_sidebar_spring(SidebarSpring& state, bool shown, bool reduced_motion, framework::Instant now) {
  auto& s = state.spring;
  const float target = shown ? 1.0f : 0.0f;
  auto jump = [&] {
    s.position = target;
    s.velocity = 0;
  };
  // The first call only records time and target, so a sidebar that starts open doesn't slide in.
  if (!state.last_step) {
    state.last_step = now;
    s.target = target;
    jump();
    return false;
  }
  const float elapsed = std::chrono::duration<float>(now - *state.last_step).count();
  state.last_step = now;
  if (s.target != target) {
    s.target = target;
    // Position is kept and no spring step runs in this frame, so the idle time since the last call
    // doesn't enter the motion.
    s.velocity = 0;
    if (reduced_motion || (!shown && s.position <= 0)) jump();
  } else if (reduced_motion) {
    jump();
  } else if (s.position != target || s.velocity != 0) {
    components::motion::step_spring(s, std::max(0.0f, elapsed));
    // A closing spring can overshoot below zero; stopping there keeps the position from ending a
    // frame negative.
    if (!shown && s.position <= 0) jump();
  }
  return s.position != s.target || s.velocity != 0;
}

float dragged_width(float window_width, float pointer_x, float sidebar_left) {
  return std::min(width_limit(window_width), std::max(kMinWidth, pointer_x - sidebar_left));
}

float read_split_ratio(const Json& value) {
  auto v = finite_number(value);
  if (!v) return kDefaultSplitRatio;
  return static_cast<float>(std::clamp(*v, 0.1, 0.9));
}

namespace {
struct SplitSpan {
  float available, low, high;
};
SplitSpan split_span(float container_height) {
  const float a = std::max(0.0f, container_height - kDividerHeight);
  // Each pane keeps 128 px, or half when space is short: height 406 gives 400 available and a top
  // range of 128..272, height 106 pins both ends to 50.
  const float m = std::min(128.0f, a / 2);
  return {a, m, std::max(a - m, m)};
}
}  // namespace

float split_top_height(float ratio, std::optional<float> container_height) {
  const SplitSpan s = container_height ? split_span(*container_height)
                                       : SplitSpan{kUnknownSplitHeight, 128.0f, kUnknownSplitHeight - 128.0f};
  return std::clamp(ratio * s.available, s.low, s.high);
}

std::optional<float> divider_key(float stored, std::string_view key, bool shift) {
  const float step = shift ? 0.1f : 0.02f;
  float r = stored;
  if (key == "down") r = stored + step;
  else if (key == "up") r = stored - step;
  else if (key == "home") r = 0.1f;
  else if (key == "end") r = 0.9f;
  else return std::nullopt;
  return std::clamp(r, 0.1f, 0.9f);
}

std::optional<float> dragged_ratio(float container_top, float container_height, float pointer_y, float press_offset,
                                   float previous_ratio) {
  const SplitSpan s = split_span(container_height);
  // At least 1, so a container no taller than the divider doesn't divide by zero.
  const float d = std::max(1.0f, container_height - kDividerHeight);
  const float top = std::clamp((pointer_y - container_top - press_offset) / d * s.available, s.low, s.high);
  const float r = std::clamp(top / d, 0.1f, 0.9f);
  const float now_top = std::clamp(s.available * r, s.low, s.high);
  const float old_top = std::clamp(s.available * previous_ratio, s.low, s.high);
  // Clamped heights are compared, not ratios: at height 406, going from 0.30 to 0.32 leaves the
  // top at 128, so nothing is reported.
  if (std::abs(now_top - old_top) < 0.01f) return std::nullopt;
  return r;
}

TabStep step_tab_indicator(TabIndicatorMotion& m, bool outline_selected, bool reduced_motion, framework::Instant now) {
  const float tau = outline_selected ? 1.0f : 0.0f;
  // 2.
  if (reduced_motion || (m.pulse_start && now - *m.pulse_start >= kPulse)) m.pulse_start.reset();
  // 3.
  if (!m.last_frame) {
    m.position = m.target = tau;
    m.velocity = 0;
    m.position_tolerance = 0.002f;
    m.velocity_tolerance = 0.02f;
    m.stiffness = 480;
    m.damping = 36;
  }
  // 4.
  const double dt = m.last_frame ? std::chrono::duration<double>(now - *m.last_frame).count() : 0.0;
  m.last_frame = now;
  // 5.
  if (tau != m.target) {
    m.target = tau;
    if (reduced_motion) {
      m.position = tau;
      m.velocity = 0;
    } else if (!m.pulse_start) {
      m.pulse_start = now;
    }
  } else if (reduced_motion) {
    m.position = m.target;
    m.velocity = 0;
  } else if (m.position != m.target || m.velocity != 0) {
    // A frame counts for at most 32 ms, in four substeps of up to 8 ms, so a stall doesn't make
    // the spring leap.
    const float h = static_cast<float>(std::min(std::max(dt, 0.0), 0.032)) / 4;
    for (int i = 0; i < 4; ++i) {
      m.velocity += h * (m.stiffness * (m.target - m.position) - m.damping * m.velocity);
      m.position += h * m.velocity;
    }
    // Both tolerances must hold, since the indicator may cross its target at speed.
    if (std::abs(m.velocity) < m.velocity_tolerance && std::abs(m.target - m.position) < m.position_tolerance) {
      m.position = m.target;
      m.velocity = 0;
    }
  }
  // 6., 7.
  TabStep step;
  step.position = m.position;
  if (m.pulse_start) {
    const double t = std::chrono::duration<double>(now - *m.pulse_start).count() /
                     std::chrono::duration<double>(kPulse).count();
    step.pulse = components::motion::solve_easing_curve(static_cast<float>(std::min(t, 1.0)));
  }
  step.animating = m.pulse_start.has_value() || m.position != m.target || m.velocity != 0;
  return step;
}

}  // namespace kova::workspace_panels::navigation
