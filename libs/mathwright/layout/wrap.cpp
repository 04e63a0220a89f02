#include "layout/wrap.h"

namespace kova::mathwright::engine {

MathBox kern_box(Dimension amount) {
  MathBox k;
  k.kind = BoxKind::Kern;
  k.amount = amount;
  k.width = amount;
  return k;
}

MathBox center_box(MathBox box, Dimension target) {
  if (box.width == target && !target.undefined) return box;
  const Dimension half = dim::div(dim::sub(target, box.width), dim::from_integer(2));
  MathBox out;
  out.kind = BoxKind::HBox;
  out.height = box.height;
  out.depth = box.depth;
  out.children.push_back(kern_box(half));
  out.children.push_back(std::move(box));
  out.children.push_back(kern_box(half));
  for (const MathBox& child : out.children) out.width = dim::add(out.width, child.width);
  return out;
}

}  // namespace kova::mathwright::engine
