#include "layout/limits.h"

#include "layout/scripts.h"
#include "layout/walk.h"
#include "layout/wrap.h"

namespace kova::mathwright::engine {

Result<LayoutResult, MathError> layout_limits(LayoutContext& ctx, MathBox base, bool has_upper, bool has_lower,
                                              MathStyle style, bool stacked) {
  if (!stacked) return layout_scripts(ctx, std::move(base), kOpClass, has_lower, has_upper, style);
  const MathConstants& c = ctx.constants;
  const Dimension s = dim::style_scale(c, style);
  std::optional<MathBox> upper, lower;
  if (has_upper) {
    auto b = engine_walk::take_child_box(ctx);
    if (!b) return b.error();
    upper = std::move(b.value());
  }
  if (has_lower) {
    auto b = engine_walk::take_child_box(ctx);
    if (!b) return b.error();
    lower = std::move(b.value());
  }

  Dimension width = base.width;
  if (upper) width = max_dim(width, upper->width);
  if (lower) width = max_dim(width, lower->width);

  MathBox out;
  out.kind = BoxKind::Overlay;
  out.width = width;
  out.height = base.height;
  out.depth = base.depth;
  const Dimension base_height = base.height, base_depth = base.depth;
  out.children.push_back(center_box(std::move(base), width));
  // Both constants of a pair are clearances between box edges.
  if (upper) {
    const Dimension gap = max_dim(dim::mul(c.upperLimitGapMin, s), dim::mul(c.upperLimitBaselineRiseMin, s));
    const Dimension raise = dim::add(dim::add(base_height, upper->depth), gap);
    out.height = dim::add(raise, upper->height);
    MathBox placed = center_box(std::move(*upper), width);
    placed.shift = raise;
    out.children.push_back(std::move(placed));
  }
  if (lower) {
    const Dimension gap = max_dim(dim::mul(c.lowerLimitGapMin, s), dim::mul(c.lowerLimitBaselineDropMin, s));
    const Dimension drop = dim::add(dim::add(base_depth, lower->height), gap);
    out.depth = dim::add(drop, lower->depth);
    MathBox placed = center_box(std::move(*lower), width);
    placed.shift = dim::negate(drop);
    out.children.push_back(std::move(placed));
  }
  return LayoutResult{std::move(out), kOpClass};
}

}  // namespace kova::mathwright::engine
