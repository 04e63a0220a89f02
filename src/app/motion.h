// Motion helpers' shared setting.
#pragma once

namespace kova {

// Whether animations are reduced; installed at launch with motion not reduced.
struct MotionPreference {
  bool reduce_motion = false;
};

}  // namespace kova

// The spelling older callers still use, until they name the namespace above.
namespace kova::ui {
using ::kova::MotionPreference;
}  // namespace kova::ui
