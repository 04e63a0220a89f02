// The motion record of one visible row of a draggable list: where the row is drawn (a rectangle
// on a spring towards its slot), how far it is lifted and how strongly its landing highlight
// shows. TreeDrag creates, stamps and seeds the records; the row painter steps and draws them.
#pragma once

#include <cstdint>
#include <optional>

#include "components/motion.h"
#include "components/rect_spring.h"
#include "framework/clock.h"

namespace kova::tree_drag {

// A landing start copied from the preview's last drawn rectangle (window pixels).
struct PendingStart {
  float x = 0, y = 0, width = 0, height = 0;
  float lift = 0;
  bool row = false;
};

enum class StartState : std::uint8_t { None = 0, Pending = 1 };

struct RowMotion {
  std::optional<framework::Instant> last_frame;
  PendingStart pending;
  StartState start_state = StartState::None;
  // x and y relative to the list origin.
  components::motion::RectSpring rect{{}, {}, {}, 0.05f, 0.1f, 420, 31};
  components::motion::Spring lift{0.002f, 0.02f, 0, 0, 0, 170, 26};
  components::motion::Spring highlight{0.002f, 0.02f, 0, 0, 0, 22, 9.4f};
  bool started = false;
  std::uint64_t stamp = 0;  // the frame that last drew it

  // Something still moves (the dragged row's own record aside, which the caller skips).
  bool moving() const {
    if (start_state == StartState::Pending) return true;
    for (int i = 0; i < 4; ++i)
      if (rect.position[i] != rect.target[i] || rect.velocity[i] != 0) return true;
    return lift.position != lift.target || lift.velocity != 0 || highlight.position != highlight.target ||
           highlight.velocity != 0;
  }
};

}  // namespace kova::tree_drag
