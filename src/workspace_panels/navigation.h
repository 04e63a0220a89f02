// The navigation sidebar's rules: its width under the window and the stored setting, the split
// between the files pane and the outline, the divider's keys and drags, and the tab indicator's
// spring and pulse. Pure functions of numbers and JSON values, so tests read them directly.
//
//   navigation::sidebar_width(std::nullopt, Json("auto"), 1000);   // 250
//   navigation::split_top_height(0.55f, 106);                      // 50: the pane's minimum
//   auto r = navigation::divider_key(0.85f, "down", true);         // 0.9
//
// The state lives in the workspace record; the sidebar's widgets are navigation_view.h's and
// navigation_controller.h draws them each frame.
#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <memory>
#include <optional>
#include <string_view>

#include "app/settings.h"
#include "components/motion.h"
#include "framework/clock.h"

namespace kova::workspace_panels {

// A shared cell a layout pass fills with bounds (window coordinates) for the next frame.
using BoundsCell = std::shared_ptr<std::optional<QRectF>>;

// The tab indicator's spring (0 files, 1 outline) and the content's pulse after a switch.
struct TabIndicatorMotion {
  std::optional<framework::Instant> pulse_start;
  float position_tolerance = 0.002f;
  float velocity_tolerance = 0.02f;
  float position = 0;
  float velocity = 0;
  float target = 0;
  float stiffness = 480;
  float damping = 36;
  std::optional<framework::Instant> last_frame;
};

// The sidebar's opening spring: 0 closed, 1 open; the first step starts it at rest at its target.
struct SidebarSpring {
  components::motion::Spring spring{0.002f, 0.02f, 0, 0, 0, 420, 31};
  std::optional<framework::Instant> last_step;
};

struct NavigationSidebarState {
  SidebarSpring spring;
  std::optional<bool> spring_home_seen;
  // The pointer's distance from the divider's top edge at the press (0..6), while a divider
  // drag runs, and the ratio it produced and has not stored yet.
  std::optional<float> split_drag_offset;
  std::optional<float> pending_split_ratio;
  components::motion::Fade divider_fade;
  TabIndicatorMotion tab_motion;
  QPointer<QWidget> focus_handle;  // the divider's
  BoundsCell sidebar_column_bounds = std::make_shared<std::optional<QRectF>>();
  BoundsCell split_bounds = std::make_shared<std::optional<QRectF>>();
};

namespace navigation {

inline constexpr float kMinWidth = 180, kMaxWidth = 500;
inline constexpr float kDividerHeight = 6;
inline constexpr float kDefaultSplitRatio = 0.55f;
inline constexpr float kUnknownSplitHeight = 394;  // before the split's first layout
inline constexpr framework::Millis kPulse{160};
inline constexpr framework::Millis kDividerFade{110};

NavigationSidebarState new_sidebar_state();

// `documentSidebarWidth` when it is a finite number, clamped to 180..500.
std::optional<float> stored_width(const Json& value);
// The widest the sidebar may be in a window: min(500, max(180, window - 420)).
float width_limit(float window_width);
// The live width, else the stored one, else 250 (208 under 850 px), within the window's limit.
float sidebar_width(std::optional<float> live, const Json& stored, float window_width);
// The width a drag gives with the pointer at `pointer_x` (window coordinates).
float dragged_width(float window_width, float pointer_x, float sidebar_left);

// One frame of the sidebar spring toward shown (1) or hidden (0); true while it still moves. A
// new target restarts from where the sidebar stands, so a second toggle reverses it smoothly;
// reduced motion jumps.
bool step_sidebar_spring(SidebarSpring& spring, bool shown, bool reduced_motion, framework::Instant now);

// `documentNavigationSplitRatio`: a finite number clamped to 0.1..0.9, anything else 0.55.
float read_split_ratio(const Json& value);
// The files pane's height for `ratio` in a split container (none: not laid out yet).
float split_top_height(float ratio, std::optional<float> container_height);
// The ratio a divider key gives from the stored one; none for a key it does not handle.
std::optional<float> divider_key(float stored, std::string_view key, bool shift);
// The ratio a divider move gives, or none when the files pane would move by less than 0.01 px.
std::optional<float> dragged_ratio(float container_top, float container_height, float pointer_y, float press_offset,
                                   float previous_ratio);

// One frame of the tab indicator: its position (0 files .. 1 outline) and the pulse's eased
// progress (1 when none runs); `animating` asks for another frame.
struct TabStep {
  float position = 0;
  float pulse = 1;
  bool animating = false;
};
TabStep step_tab_indicator(TabIndicatorMotion& motion, bool outline_selected, bool reduced_motion,
                           framework::Instant now);

}  // namespace navigation
}  // namespace kova::workspace_panels
