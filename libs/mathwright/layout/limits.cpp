/*
 * Places limits around an operator, either stacked in an overlay box or handed to layout_scripts
 * as ordinary scripts. One entry point takes a finished base box, the other first builds the
 * operator glyph from a character and centres it on the axis. Both draw the limit boxes from the
 * context's finished children, upper before lower, and return class Op. Shifts are positive
 * upwards, so lower limits get negated ones.
 */
#include "layout/limits.h"

#include "layout/engine.h"

#include "layout/scripts.h"
#include "layout/walk.h"
#include "layout/wrap.h"

namespace kova::mathwright::engine {

Result<LayoutResult, MathError> layout_limits(LayoutContext& ctx, MathBox base, bool has_upper, bool has_lower,
                                              MathStyle style, bool stacked) {
  // Mind the flag order: layout_scripts wants lower before upper, the reverse of this function's
  // parameters.
  if (!stacked) return layout_scripts(ctx, std::move(base), kOpClass, has_lower, has_upper, style);
  const MathConstants& c = ctx.constants;
  const Dimension s = dim::style_scale(c, style);
  auto taken_upper = engine_walk::take_optional_child_box(ctx, has_upper);
  if (!taken_upper) return taken_upper.error();
  auto taken_lower = engine_walk::take_optional_child_box(ctx, has_lower);
  if (!taken_lower) return taken_lower.error();
  std::optional<MathBox> upper = std::move(taken_upper.value()), lower = std::move(taken_lower.value());

  Dimension width = base.width;
  if (upper) width = max_dim(width, upper->width);
  if (lower) width = max_dim(width, lower->width);

  MathBox out;
  out.kind = BoxKind::Overlay;
  out.width = width;
  out.height = base.height;
  out.depth = base.depth;
  // Copied because base is moved into the overlay on the next line, while the shifts below still
  // need its extents.
  const Dimension base_height = base.height, base_depth = base.depth;
  out.children.push_back(center_box(std::move(base), width));
  // Both constants of a pair are clearances between box edges.
  if (upper) {
    const Dimension gap = max_dim(dim::mul(c.upperLimitGapMin, s), dim::mul(c.upperLimitBaselineRiseMin, s));
    // Example: base height 0.7, limit depth 0.2 and gap 0.1 put the limit's baseline at 1.0,
    // leaving exactly the gap between the two boxes.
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

SlotResult layout_big_operator(LayoutContext& ctx, char32_t ch, bool has_lower, bool has_upper, MathStyle style,
                               bool limits) {
  const MathConstants& c = ctx.constants;
  const bool display = style <= kDisplayCramped;
  auto glyph = stretch_glyph(ctx, ch, display ? c.displayOperatorMinHeight : dim::from_integer(0), style);
  if (!glyph) return glyph.error();
  MathBox g = std::move(glyph.value());
  // Stacking needs both the limits flag and a display style; otherwise no limit has been taken yet
  // and layout_scripts takes them.
  if (!(limits && display)) return layout_scripts(ctx, std::move(g), kOpClass, has_lower, has_upper, style);

  // Centred on the axis; the limits keep the font's clearances, unscaled in display styles.
  const Dimension s = dim::sub(dim::div(dim::sub(g.height, g.depth), dim::from_integer(2)), c.axisHeight);
  // Example: height 1.4, depth 0.2 and axis 0.25 give s = 0.35, so h = 1.05 and d = 0.55, whose
  // midpoint is again 0.25.
  const Dimension h = dim::sub(g.height, s), d = dim::add(g.depth, s);
  auto taken_upper = engine_walk::take_optional_child_box(ctx, has_upper);
  if (!taken_upper) return taken_upper.error();
  auto taken_lower = engine_walk::take_optional_child_box(ctx, has_lower);
  if (!taken_lower) return taken_lower.error();
  std::optional<MathBox> upper = std::move(taken_upper.value()), lower = std::move(taken_lower.value());
  Dimension width = g.width;
  if (upper) width = max_dim(width, upper->width);
  if (lower) width = max_dim(width, lower->width);

  MathBox out;
  out.kind = BoxKind::Overlay;
  out.width = width;
  out.height = h;
  out.depth = d;
  MathBox op = center_box(std::move(g), width);
  op.shift = dim::negate(s);
  out.children.push_back(std::move(op));
  if (upper) {
    // The rise is measured from the operator's top to the limit's baseline, the gap to its lower
    // edge. With rise 0.2, gap 0.1 and limit depth 0.15, the gap side wins and u = h + 0.25.
    const Dimension u =
        dim::add(h, max_dim(c.upperLimitBaselineRiseMin, dim::add(c.upperLimitGapMin, upper->depth)));
    out.height = max_dim(out.height, dim::add(u, upper->height));
    MathBox placed = center_box(std::move(*upper), width);
    placed.shift = u;
    out.children.push_back(std::move(placed));
  }
  if (lower) {
    const Dimension l =
        dim::add(d, max_dim(c.lowerLimitBaselineDropMin, dim::add(c.lowerLimitGapMin, lower->height)));
    out.depth = max_dim(out.depth, dim::add(l, lower->depth));
    MathBox placed = center_box(std::move(*lower), width);
    placed.shift = dim::negate(l);
    out.children.push_back(std::move(placed));
  }
  return LayoutResult{std::move(out), kOpClass};
}

}  // namespace kova::mathwright::engine
