/*
 * Coalesces frame requests: the queued callback shares ownership of the waiting flag, so the flag
 * outlives the FrameStep if need be.
 */
#include "framework/frame_step.h"

#include "framework/window.h"

namespace kova::framework {

bool FrameStep::request(QWidget* owner, std::function<void()> step) {
  if (*waiting_ || !owner) return false;
  *waiting_ = true;
  request_animation_frame(owner, [waiting = waiting_, step = std::move(step)] {
    *waiting = false;
    if (step) step();
  });
  return true;
}

}  // namespace kova::framework
