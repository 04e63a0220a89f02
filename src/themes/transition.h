// The animated theme change: for 160 ms after a new Theme is installed every view paints
// with colours blended from the theme that was on screen (surfaces over the long 0.16 s
// curve, text and accents over the short 0.12 s one). Views paint with theme::current and
// keep requesting frames while ThemeTransition::is_animating.
//
//   Theme t = theme::current();                  // a value the caller owns
//   if (ThemeTransition::is_animating()) request_frame();
//
// Time comes from the application clock; reduced motion shows the new theme at once.
#pragma once

#include <optional>

#include "framework/clock.h"
#include "themes/theme.h"

namespace kova {

struct ThemeTransition {
  Theme from;
  Theme to;
  std::optional<framework::Instant> started;  // none: no change under way

  // Creates the record (from = to = the Theme global, idle) unless one exists.
  static void install();
  // Ends any change: from = to = the Theme global, idle. Nothing when there is no record.
  static void reset();
  // True for 160 ms after a change began, unless motion is reduced.
  static bool is_animating();
  // Records a change from `from` to the Theme global now (idle under reduced motion).
  static void begin(Theme from);
};

namespace theme {
inline constexpr float kLongCurveSeconds = 0.16f;
inline constexpr float kShortCurveSeconds = 0.12f;

// The theme to paint with: the Theme global, blended while a change runs.
Theme current();
// The blend of two themes `elapsed` seconds into a change (`to` outside the colours).
Theme blend(const Theme& from, const Theme& to, float elapsed);
// Whether reduced motion is asked for (a missing preference allows motion).
bool reduce_motion();
}  // namespace theme

}  // namespace kova
