// The ease-out curve of the interface's enter animations (popovers, drop-down menus, the
// editor's overlay frames, sliding indicators): fast at first, settling at the end.
//
//   const double p = easing::ease_out_cubic(t);                 // opacity
//   const int dy = lround(easing::ease_out_cubic_remainder(t) * 3);   // distance still to go
#pragma once

#include <algorithm>

namespace kova::easing {

// (1 - t)^3 for t clamped to 0..1: the share of the way still to go.
constexpr double ease_out_cubic_remainder(double t) {
  const double u = 1.0 - std::clamp(t, 0.0, 1.0);
  return u * u * u;
}

// 1 - (1 - t)^3 for t clamped to 0..1.
constexpr double ease_out_cubic(double t) { return 1.0 - ease_out_cubic_remainder(t); }

}  // namespace kova::easing
