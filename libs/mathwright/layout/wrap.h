// Boxes that wrap other boxes.
//
//   MathBox c = engine::center_box(std::move(b), w);   // b unchanged when already w wide
#pragma once

#include "layout/box.h"

namespace kova::mathwright::engine {

MathBox kern_box(Dimension amount);
// Equal kerns either side (negative when the box is wider than the target).
MathBox center_box(MathBox box, Dimension target);

}  // namespace kova::mathwright::engine
