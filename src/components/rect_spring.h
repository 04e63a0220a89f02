// A rectangle on a spring: the drop indicator of tree and list drags glides to its new place
// instead of jumping. Each of x, y, width and height is its own spring with the shared constants.
//
//   RectSpring s{{x, y, w, h}, {}, {nx, ny, nw, nh}, 0.05f, 0.1f, 420, 31};
//   if (motion::step_spring(s, seconds_since_last_frame)) request_animation_frame();
#pragma once

#include <array>

namespace kova::components::motion {

struct RectSpring {
  std::array<float, 4> position{};  // x, y, width, height
  std::array<float, 4> velocity{};
  std::array<float, 4> target{};
  float rest_distance = 0;  // a component rests closer than this to its target
  float rest_speed = 0;     // and slower than this
  float stiffness = 0;
  float damping = 0;
};

// Advances one frame (0 on the first frame; at most 32 ms counts, a negative time moves
// nothing) and answers whether the rectangle still moves.
bool step_spring(RectSpring& spring, float elapsed_seconds);

}  // namespace kova::components::motion
