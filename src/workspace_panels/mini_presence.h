// How much of the window's full interface (title bar, tab strip, sidebar, toolbar, outline,
// status cluster) Kova Mini leaves: all of it outside Mini, none once the window is compact,
// and during the switch between the two a fade that follows the window's eased transition.
//
//   MiniPresence mini{true, 0.5f};   // half-way in: every panel drawn at opacity 0.5
//   mini.withheld();                 // false: the panels are still drawn, fading
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

namespace kova::workspace_panels {

struct MiniPresence {
  bool active = false;             // a Mini session exists
  std::optional<float> switching;  // the transition's progress (0 main, 1 compact) while it runs

  // At rest in Mini: the panels are not drawn at all, and they keep no focus.
  bool withheld() const { return active && !switching; }
  // 1 outside Mini, 0 at rest in it, 1 − smoothstep(p) while switching.
  float opacity() const {
    if (!active) return 1;
    if (!switching) return 0;
    const float p = std::isnan(*switching) ? 0.0f : std::clamp(*switching, 0.0f, 1.0f);
    return 1 - (3 - 2 * p) * p * p;
  }
};

}  // namespace kova::workspace_panels
