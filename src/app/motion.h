// Motion helpers' shared setting.
#pragma once

namespace kova {

// Whether animations are reduced; installed at launch with motion not reduced.
struct MotionPreference {
  bool reduce_motion = false;
};

}  // namespace kova
