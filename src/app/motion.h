// Motion helpers' shared setting.
#pragma once

namespace kova::app {

// Whether animations are reduced; installed at launch with motion not reduced.
struct MotionPreference {
  bool reduce_motion = false;
};

}  // namespace kova::app

// The spelling older callers still use, until they name the namespace above.
namespace kova::ui {
using app::MotionPreference;
}  // namespace kova::ui
