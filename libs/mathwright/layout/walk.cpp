#include "layout/walk.h"

namespace kova::mathwright::engine_walk {

Result<LayoutResult, MathError> take_child(LayoutContext& ctx) {
  if (ctx.cursor >= ctx.slots.size()) return MathError::unsupported("internal: layout child missing");
  LayoutResult out = std::move(ctx.slots[ctx.cursor]);
  ctx.slots[ctx.cursor] = LayoutResult{engine::empty_box(), kNoClass};
  ++ctx.cursor;
  return out;
}

Result<MathBox, MathError> take_child_box(LayoutContext& ctx) {
  auto r = take_child(ctx);
  if (!r) return r.error();
  if (!r->box) return engine::empty_box();
  return std::move(*r->box);
}

}  // namespace kova::mathwright::engine_walk
