/*
 * Sets superscripts and subscripts to the right of a nucleus. layout_scripts collects the finished
 * script boxes from the walk and passes them to attach_scripts, which derives an upward shift u
 * and a downward shift v from the font constants at the style's scale. adjust_script_shifts then
 * corrects the two together, after which the scripts are stacked in one column and packed into a
 * row behind the nucleus.
 */
#include "layout/scripts.h"

#include "layout/walk.h"
#include "layout/wrap.h"

namespace kova::mathwright::engine {
void adjust_script_shifts(const LayoutContext& ctx, const MathBox* superscript, const MathBox* subscript,
                          Dimension scale, bool glyph_nucleus, Dimension& u, Dimension& v) {
  if (!superscript || !subscript) return;
  const Dimension min_gap = dim::mul(ctx.constants.subSuperscriptGapMin, scale);
  // The gap runs from the superscript's bottom, u - depth, down to the subscript's top, height -
  // v. With u 0.4, depth 0.1, height 0.5 and v 0.2 both edges lie at 0.3, so the gap is 0 and a
  // minimum of 0.2 pushes v to 0.4.
  const Dimension gap = dim::sub(dim::sub(u, superscript->depth), dim::sub(subscript->height, v));
  if (dim::less(gap, min_gap)) v = dim::add(v, dim::sub(min_gap, gap));
  if (!glyph_nucleus) return;
  const Dimension highest_bottom = dim::mul(ctx.constants.superscriptBottomMaxWithSubscript, scale);
  const Dimension bottom = dim::sub(u, superscript->depth);
  if (!dim::less(bottom, highest_bottom)) return;
  // Both scripts move up by the same amount, which keeps the gap secured above.
  const Dimension raise = dim::sub(highest_bottom, bottom);
  const Dimension lowered = dim::sub(v, raise);
  // All or nothing: if the full raise would take the subscript's shift below the baseline value of
  // 0, neither shift changes.
  if (lowered.undefined || dim::less(lowered, dim::from_integer(0))) return;
  u = dim::add(u, raise);
  v = lowered;
}

LayoutResult attach_scripts(const LayoutContext& ctx, MathBox nucleus, MathClass cls,
                            std::optional<MathBox> superscript, std::optional<MathBox> subscript, MathStyle style) {
  if (!superscript && !subscript) return {std::move(nucleus), cls};
  const MathConstants& c = ctx.constants;
  const Dimension s = dim::style_scale(c, style);
  const Dimension zero = dim::from_integer(0);
  // Odd style values are the cramped variants, which take their own superscript shift.
  const bool cramped = style % 2 == 1;
  const bool glyph = nucleus.kind == BoxKind::Glyph;

  Dimension u = zero, v = zero;
  if (superscript) u = dim::mul(cramped ? c.superscriptShiftUpCramped : c.superscriptShiftUp, s);
  if (subscript) v = dim::mul(c.subscriptShiftDown, s);
  // A single glyph adds limits that depend on the scripts' size: the superscript's bottom stays at
  // or above superscriptBottomMin and the subscript's top at or below subscriptTopMax. The zero
  // keeps a low subscript from getting a negative v.
  if (glyph) {
    if (superscript) u = max_dim(u, dim::add(dim::mul(c.superscriptBottomMin, s), superscript->depth));
    if (subscript) v = max_dim(v, max_dim(dim::sub(subscript->height, dim::mul(c.subscriptTopMax, s)), zero));
  }
  adjust_script_shifts(ctx, superscript ? &*superscript : nullptr, subscript ? &*subscript : nullptr, s, glyph, u,
                       v);

  // The scripts share one column as wide as the wider of them. Positive shifts go up, so the
  // subscript's is negated, and height and depth are measured from the nucleus's baseline. Each
  // script's extents must be read before its box is moved into the column.
  MathBox column;
  column.kind = BoxKind::Overlay;
  column.width = column.height = column.depth = zero;
  if (superscript) {
    superscript->shift = u;
    column.width = max_dim(column.width, superscript->width);
    column.height = max_dim(column.height, dim::add(u, superscript->height));
    column.depth = max_dim(column.depth, dim::sub(superscript->depth, u));
    column.children.push_back(std::move(*superscript));
  }
  if (subscript) {
    subscript->shift = dim::negate(v);
    column.width = max_dim(column.width, subscript->width);
    column.height = max_dim(column.height, dim::sub(subscript->height, v));
    column.depth = max_dim(column.depth, dim::add(subscript->depth, v));
    column.children.push_back(std::move(*subscript));
  }

  // The kern clears the slant of the nucleus under a superscript; a lone subscript goes without
  // it. It precedes the column, so in a pair it moves both scripts. The italic value is read here
  // because the nucleus is moved away below.
  const bool italic_kern = superscript.has_value() && !nucleus.italic.is_zero();
  const Dimension italic = nucleus.italic;
  const Dimension space = dim::mul(c.spaceAfterScript, s);
  MathBox row;
  row.kind = BoxKind::HBox;
  // The nucleus's own height and depth lead the maxima (an undefined one stays).
  row.height = max_dim(nucleus.height, column.height);
  row.depth = max_dim(nucleus.depth, column.depth);
  row.children.push_back(std::move(nucleus));
  if (italic_kern) row.children.push_back(kern_box(italic));
  row.children.push_back(std::move(column));
  if (!space.is_zero()) row.children.push_back(kern_box(space));
  for (const MathBox& child : row.children) row.width = dim::add(row.width, child.width);
  return {std::move(row), cls};
}

Result<LayoutResult, MathError> layout_scripts(LayoutContext& ctx, MathBox nucleus, MathClass cls,
                                               bool has_subscript, bool has_superscript, MathStyle style) {
  std::optional<MathBox> superscript, subscript;
  // Each flag must match a box that the walk really produced, since taking one too many would
  // consume a box belonging to another node. A failed superscript returns at once, before the
  // subscript's box is taken.
  if (has_superscript) {
    auto b = engine_walk::take_child_box(ctx);
    if (!b) return b.error();
    superscript = std::move(b.value());
  }
  if (has_subscript) {
    auto b = engine_walk::take_child_box(ctx);
    if (!b) return b.error();
    subscript = std::move(b.value());
  }
  return attach_scripts(ctx, std::move(nucleus), cls, std::move(superscript), std::move(subscript), style);
}

}  // namespace kova::mathwright::engine
