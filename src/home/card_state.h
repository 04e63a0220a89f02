// The home screen's per-path interaction state: the hover fade, the emphasis spring that
// drops while the button is held, the favourite star's pop, and a folder card's six-channel
// hover style. `Home::card_states` keeps one record per card or sidebar row that moves or is
// touched; the render prunes the others every frame.
//
//   home.set_card_hovered(path, true);          // calms the card hovered before
//   auto [favorite, scale] = home.favorite_state(path, /*is_folder=*/false);
//   if (state.is_animating(now)) request_frame();
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "components/motion.h"
#include "framework/clock.h"

namespace kova::home {

inline constexpr framework::Millis kHoverFade{150};
inline constexpr framework::Millis kHoverShow{160};
inline constexpr framework::Millis kHoverHide{120};
inline constexpr float kPressedEmphasis = 1.0f / 3.0f;
inline constexpr float kStarPopScale = 0.9f;

struct HomeCardMotion {
  components::motion::Fade hover;
  // [0] the emphasis (1 hovered, 1/3 hovered and pressed, 0 otherwise), [1] the star's scale.
  components::motion::SpringPair springs;

  HomeCardMotion();
  components::motion::Spring& emphasis() { return springs.springs[0]; }
  components::motion::Spring& star() { return springs.springs[1]; }
  const components::motion::Spring& emphasis() const { return springs.springs[0]; }
  const components::motion::Spring& star() const { return springs.springs[1]; }
};

struct HomeCardState {
  std::shared_ptr<HomeCardMotion> motion;
  std::shared_ptr<components::motion::SpringSet> hover_style;  // folder cards only
  uint8_t favorite_override = 2;  // 2 follows the library; 0 and 1 show the toggled state
  bool hovered = false;
  bool pressed = false;

  bool is_animating(framework::Instant now) const;
};

// Points the record's motions at its hovered and pressed flags; creates the motion.
void retarget(HomeCardState& state, framework::Instant now, bool reduce_motion);

// The star button's tooltip key for the kind and the shown state.
std::string_view favorite_toggle_key(bool is_folder, bool favorite);

}  // namespace kova::home
