#include "components/rect_spring.h"

#include <algorithm>

#include "components/motion.h"

namespace kova::components::motion {

bool step_spring(RectSpring& r, float elapsed) {
  // The one-value step caps the frame at 32 ms; time running backwards must not move it either.
  const float dt = std::max(elapsed, 0.0f);
  bool moving = false;
  for (std::size_t i = 0; i < 4; ++i) {
    Spring s{r.rest_distance, r.rest_speed, r.position[i], r.velocity[i], r.target[i], r.stiffness, r.damping};
    step_spring(s, dt);
    r.position[i] = s.position;
    r.velocity[i] = s.velocity;
    moving = moving || s.position != s.target || s.velocity != 0;
  }
  return moving;
}

}  // namespace kova::components::motion
