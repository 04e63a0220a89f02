// Accents over and under a base, wide accents, horizontal stretching and cancel strokes.
#include <hb.h>

#include <cmath>

#include "layout/engine.h"

namespace kova::mathwright::engine {
namespace {

// The top-accent attachment of a glyph in em (unscaled), when the font has one.
std::optional<Dimension> attachment(const LayoutContext& ctx, std::optional<uint16_t> glyph) {
  if (!glyph || !ctx.face.math) return std::nullopt;
  auto v = math_font::glyph_info_value(*ctx.face.math, 2, *glyph);
  if (!v) return std::nullopt;
  // With no em size there is nothing to divide by. The undefined result still counts as an
  // attachment, so attachment_or does not switch to its fallback.
  if (ctx.face.units_per_em == 0) return dim::undefined();
  return dim::normalise(*v, ctx.face.units_per_em);
}

// Only the font's value is multiplied by scale. The fallback is returned as it is, so callers pass
// one already measured at the current size.
Dimension attachment_or(const LayoutContext& ctx, std::optional<uint16_t> glyph, Dimension scale,
                        Dimension fallback) {
  if (auto a = attachment(ctx, glyph)) return dim::mul(*a, scale);
  return fallback;
}

bool is_font_glyph(const MathBox& b) { return b.kind == BoxKind::Glyph && !b.outline; }

}  // namespace

// Finds the single font glyph a box amounts to, looking through rows, columns and colour or frame
// wrappers. A kern beside an x gives x, but x beside y gives nullopt, as does a fallback glyph
// with an outline, a rule or an overlay. accent_base_glyph is the looser search.
std::optional<uint16_t> box_glyph_lookup(const MathBox& box) {
  std::optional<uint16_t> found;
  std::vector<const MathBox*> todo{&box};
  while (!todo.empty()) {
    const MathBox* b = todo.back();
    todo.pop_back();
    switch (b->kind) {
      case BoxKind::Glyph:
        if (!is_font_glyph(*b) || found) return std::nullopt;
        found = b->glyph;
        break;
      case BoxKind::HBox: case BoxKind::VBox:
        for (size_t i = b->children.size(); i-- > 0;) {
          const MathBox& c = b->children[i];
          // Empty boxes and kerns are dropped before they reach the switch, where the default case
          // would end the search.
          if (c.kind != BoxKind::Empty && c.kind != BoxKind::Kern) todo.push_back(&c);
        }
        break;
      case BoxKind::Colored: case BoxKind::Background: case BoxKind::Frame:
        if (b->child) todo.push_back(b->child.get());
        break;
      default: return std::nullopt;
    }
  }
  return found;
}

// Takes the first glyph in child order and ignores what follows, so x beside y gives x. Boxes that
// are neither glyphs nor containers are passed over, and overlays are searched too.
std::optional<uint16_t> accent_base_glyph(const MathBox& box) {
  std::vector<const MathBox*> todo{&box};
  while (!todo.empty()) {
    const MathBox* b = todo.back();
    todo.pop_back();
    if (b->kind == BoxKind::Glyph) {
      // A leading fallback glyph ends the search; a later font glyph is not tried in its place.
      if (b->outline) return std::nullopt;
      return b->glyph;
    }
    if (b->is_list()) {
      // Pushed last to first, so that the first child is popped first.
      for (size_t i = b->children.size(); i-- > 0;) todo.push_back(&b->children[i]);
    } else if (b->has_single_child() && b->child) {
      todo.push_back(b->child.get());
    }
  }
  return std::nullopt;
}

// Gives the width that a hat or tilde should span, and nullopt for other accents. A lone glyph
// adds its italic correction; other boxes use their plain width.
std::optional<Dimension> wide_accent_size(const MathBox& base, AccentKind kind) {
  if (kind != AccentKind::hat && kind != AccentKind::tilde && kind != AccentKind::widehat &&
      kind != AccentKind::widetilde)
    return std::nullopt;
  if (base.kind == BoxKind::Glyph) return dim::add(base.width, base.italic);
  return base.width;
}

// Gives the horizontal middle of the drawn shape, which may differ from half the advance width.
// Half the width is the fallback when the face has no bounds to offer.
Dimension ink_centre(const LayoutContext& ctx, const MathBox& glyph) {
  if (glyph.kind != BoxKind::Glyph || glyph.outline || ctx.face.units_per_em == 0) return half(glyph.width);
  const auto bounds = math_font::glyph_bounds(ctx.face, glyph.glyph);
  if (!bounds) return half(glyph.width);
  // Keeps the sum of the left and right edges and halves it through the denominator, so no half
  // unit is lost: edges 51 and 500 at 1000 units per em give 551/2000 em before scaling.
  const int64_t mid2 = static_cast<int64_t>(std::lround((*bounds)[0])) + static_cast<int64_t>(std::lround((*bounds)[2]));
  return dim::mul(dim::normalise(mid2, 2 * static_cast<int64_t>(ctx.face.units_per_em)), glyph.scale);
}

// Gives the shift that puts the accent's attachment point over the base's. With neither in the
// font, a base 0.6 wide and an accent 1.0 wide give 0.3 - 0.5 = -0.2, so the accent starts left of
// the base.
Dimension stretchable_accent_offset(const LayoutContext& ctx, const MathBox& base, const MathBox& accent,
                                    MathStyle style) {
  const Dimension k = dim::style_scale(ctx.constants, style);
  const Dimension b = attachment_or(ctx, box_glyph_lookup(base), k, half(base.width));
  const Dimension a = attachment_or(ctx, box_glyph_lookup(accent), k, half(accent.width));
  return dim::sub(b, a);
}

Dimension accent_offset(const LayoutContext& ctx, const MathBox& base, const MathBox& accent, AccentKind kind,
                        MathStyle style) {
  const Dimension with_italic = dim::add(base.width, base.italic);
  // Aligns the right edges, counting the base's italic correction, and ignores attachment points.
  if (kind == AccentKind::vec) return dim::sub(with_italic, accent.width);
  const Dimension k = dim::style_scale(ctx.constants, style);
  // The fallback centre includes the italic correction here, unlike in stretchable_accent_offset.
  const Dimension b = attachment_or(ctx, accent_base_glyph(base), k, half(with_italic));
  const Dimension a = attachment_or(ctx, accent_base_glyph(accent), k, half(accent.width));
  const Dimension x = dim::sub(b, a);
  // Acute moves right and grave left by a quarter of the accent's width: 0.1 for an accent 0.4
  // wide.
  const Dimension quarter = dim::div(accent.width, dim::from_integer(4));
  if (kind == AccentKind::acute) return dim::add(x, quarter);
  if (kind == AccentKind::grave) return dim::sub(x, quarter);
  return x;
}

// Lifts the accent by the part of the base above the accent base height: 0.7 over 0.45 gives 0.25,
// and a lower base gives 0. The flattened height is not used here, whatever the style.
Dimension stretchable_accent_raise(const LayoutContext& ctx, const MathBox& base, MathStyle style) {
  const Dimension k = dim::style_scale(ctx.constants, style);
  return max_dim(dim::sub(base.height, dim::mul(ctx.constants.accentBaseHeight, k)), kZero);
}

Dimension accent_raise(const LayoutContext& ctx, const MathBox& base, AccentKind kind, MathStyle style) {
  const Dimension k = dim::style_scale(ctx.constants, style);
  // Odd style values select the flattened height.
  const Dimension h = dim::mul(style % 2 == 1 ? ctx.constants.flattenedAccentBaseHeight
                                              : ctx.constants.accentBaseHeight,
                               k);
  const int n = static_cast<int>(kind);
  // Tests the numeric values of AccentKind, so reordering or inserting enumerators changes which
  // accents count as regular.
  const bool regular = (n >= 0 && n <= 6) || (n >= 8 && n <= 13) || kind == AccentKind::mathring;
  if (regular) return max_dim(dim::sub(base.height, h), kZero);
  // The other kinds are lifted by the full base height, or by h if that is larger. For a base of
  // 0.7 and h of 0.45 this gives 0.7, where a regular accent gets 0.25.
  return max_dim(base.height, h);
}

MathBox under_accent(const LayoutContext& ctx, MathBox base, MathBox accent, MathStyle style) {
  const Dimension k = dim::style_scale(ctx.constants, style);
  const Dimension gap = dim::mul(ctx.constants.underbarVerticalGap, k);
  const Dimension extra = dim::mul(ctx.constants.underbarExtraDescender, k);
  const Dimension w = max_dim(base.width, accent.width);
  MathBox out;
  out.kind = BoxKind::Overlay;
  out.width = w;
  out.height = base.height;
  // The extra descender only deepens the box below the accent; it moves neither part.
  out.depth = dim::add(dim::add(dim::add(dim::add(base.depth, gap), accent.height), accent.depth), extra);
  // Puts the accent's top one gap below the base: depth 0.2, gap 0.1 and accent height 0.05 give
  // 0.35. It must be computed before the moves below, which give both boxes away.
  const Dimension drop = dim::add(dim::add(base.depth, gap), accent.height);
  out.children.push_back(center_box(std::move(base), w));
  MathBox a = center_box(std::move(accent), w);
  // A positive shift raises a box, so lowering the accent needs the negated drop.
  a.shift = dim::negate(drop);
  out.children.push_back(std::move(a));
  return out;
}

MathBox layout_accent_parts(MathBox base, MathBox accent, Dimension offset, Dimension raise) {
  // Saved first, because the boxes are moved from below and the final height and depth need the
  // original sizes.
  const Dimension base_height = base.height, base_depth = base.depth;
  const Dimension accent_height = accent.height, accent_depth = accent.depth;
  // At most one of the two kerns is non-zero. An offset of -0.2 leaves the accent at the left edge
  // and pushes the base right by 0.2, so nothing starts left of the box.
  MathBox a = kern_before(std::move(accent), max_dim(offset, kZero));
  MathBox b = kern_before(std::move(base), max_dim(dim::negate(offset), kZero));
  a.shift = raise;
  MathBox out;
  out.kind = BoxKind::Overlay;
  out.width = max_dim(b.width, a.width);
  out.height = max_dim(base_height, dim::add(raise, accent_height));
  // Raising the accent lessens its depth by the same amount.
  out.depth = max_dim(base_depth, dim::sub(accent_depth, raise));
  out.children.push_back(std::move(b));
  out.children.push_back(std::move(a));
  return out;
}

// Builds the strokes in the box's own coordinates, with the origin at the left end of the baseline
// and y running from -depth up to height. Kinds other than the three cancels give an empty list.
std::vector<MathBox> cancel_strokes(const LayoutContext& ctx, const MathBox& box, AccentKind kind, MathStyle style) {
  const Dimension t = dim::mul(ctx.constants.fractionRuleThickness, dim::style_scale(ctx.constants, style));
  auto stroke = [&](Dimension x1, Dimension y1, Dimension x2, Dimension y2) {
    MathBox l;
    l.kind = BoxKind::Line;
    l.x1 = x1, l.y1 = y1, l.x2 = x2, l.y2 = y2;
    l.thickness = t;
    // Each stroke carries the size of the whole box, not that of its line.
    l.width = box.width;
    l.height = box.height;
    l.depth = box.depth;
    return l;
  };
  const Dimension low = dim::negate(box.depth);
  std::vector<MathBox> out;
  if (kind == AccentKind::cancel || kind == AccentKind::xcancel)
    out.push_back(stroke(kZero, low, box.width, box.height));
  if (kind == AccentKind::bcancel || kind == AccentKind::xcancel)
    out.push_back(stroke(kZero, box.height, box.width, low));
  return out;
}

// Finds the smallest number of extender repeats whose width reaches the target. Take parts of 500,
// 400 (extender) and 500 units, connectors of 100 and 0.001 per unit: no repeats give 0.9 and one
// gives 1.2, so a target of 1.1 takes one.
AssemblyPlan plan_assembly(const std::vector<GlyphPart>& parts, Dimension per_unit, Dimension target) {
  auto expand = [&](int repeats) {
    AssemblyPlan p;
    p.repeats = repeats;
    p.width = kZero;
    for (const GlyphPart& part : parts)
      for (int i = 0; i < (part.extender ? repeats : 1); ++i) {
        if (!p.parts.empty()) {
          // The neighbour may be a previous copy of the same extender, or the part before an
          // extender repeated zero times. The reference is used before push_back, which can move
          // the storage.
          const GlyphPart& left = p.parts.back();
          // Each joint overlaps by the shorter of the two facing connectors.
          p.overlaps.push_back(dim::mul(dim::from_integer(std::min(left.end_connector, part.start_connector)), per_unit));
          p.width = dim::sub(p.width, p.overlaps.back());
        }
        p.width = dim::add(p.width, dim::mul(dim::from_integer(part.full_advance), per_unit));
        p.parts.push_back(part);
      }
    return p;
  };
  for (int r = 0; r < 64; ++r) {
    AssemblyPlan p = expand(r);
    const Order o = dim::compare(p.width, target);
    if (o == Order::equal || o == Order::greater) return p;
  }
  // Reached when 64 tries (0 to 63 repeats) fall short or the widths cannot be ordered. The plan
  // returned may still be narrower than the target.
  return expand(64);
}

// Tries the font's ready-made variants first and builds an assembly from parts only when none is
// wide enough. The result can stay short of the target, so callers should read its width.
BoxResult stretch_horizontal(const LayoutContext& ctx, MathBox box, Dimension target, MathStyle style) {
  if (!is_font_glyph(box)) return box;
  const char32_t ch = box.ch;
  const uint16_t glyph = box.glyph;
  MathBox best = std::move(box);
  for (uint16_t v : math_font::glyph_variants(ctx.face, glyph, Direction::horizontal)) {
    auto c = glyph_extents(ctx, ch, v, style);
    if (!c) return c;
    const Order best_vs = dim::compare(best.width, target);
    const Order cand_vs = dim::compare(c->width, target);
    // An unordered comparison counts as short, so with a target that cannot be compared the widest
    // candidate wins.
    const bool best_short = best_vs == Order::less || best_vs == Order::unordered;
    const bool reaches = cand_vs == Order::equal || cand_vs == Order::greater;
    // Grows while too short, then shrinks to the narrowest glyph that still reaches. For a target
    // of 1.0 and widths 0.5, 0.8, 1.4 and 1.1, best goes through each in turn and ends at 1.1.
    if ((best_short && dim::compare(c->width, best.width) == Order::greater) ||
        (reaches && dim::less(c->width, best.width)))
      best = std::move(c.value());
  }
  const Order chosen = dim::compare(best.width, target);
  if (chosen == Order::equal || chosen == Order::greater) return best;
  const std::vector<GlyphPart> parts = math_font::glyph_construction(ctx.face, glyph);
  const uint16_t upem = ctx.face.units_per_em;
  if (parts.empty() || upem == 0) return best;

  // The length of one font unit at this style: a scale of 0.7 at 1000 units per em gives 0.0007.
  const Dimension k = dim::div(dim::style_scale(ctx.constants, style), dim::from_integer(upem));
  const AssemblyPlan plan = plan_assembly(parts, k, target);
  std::vector<MathBox> boxes;
  for (size_t i = 0; i < plan.parts.size(); ++i) {
    // A negative kern slides each part back over the one before, so hpack sums to the overlapped
    // width.
    if (i > 0) boxes.push_back(kern_box(dim::negate(plan.overlaps[i - 1])));
    auto g = glyph_extents(ctx, ch, plan.parts[i].glyph, style);
    if (!g) return g;
    boxes.push_back(std::move(g.value()));
  }
  MathBox assembly = hpack(std::move(boxes));
  // Measured again from the real glyph boxes, since the plan counted the parts' listed advances.
  // An assembly no wider than the best single glyph is dropped.
  if (dim::compare(assembly.width, best.width) == Order::greater) return assembly;
  return best;
}

// Picks a wider form for widehat and widetilde and returns other accents untouched. It uses
// variants only, without building an assembly, so a very wide base gets the widest variant found.
BoxResult wide_accent_glyph(const LayoutContext& ctx, MathBox accent, Dimension target, AccentKind kind,
                            MathStyle style) {
  char32_t mark;
  if (kind == AccentKind::widehat)
    mark = 0x0302;
  else if (kind == AccentKind::widetilde)
    mark = 0x0303;
  else
    return accent;
  hb_codepoint_t gid = 0;
  // Glyph 0 is the font's missing-glyph slot, so it is reported as an error like a failed lookup.
  if (!ctx.face.font || !hb_font_get_nominal_glyph(ctx.face.font.get(), mark, &gid) || gid == 0)
    return MathError::from_font({FontError::Kind::MissingGlyph, mark});
  auto m = math_font::glyph_metrics(ctx.face, mark, gid);
  if (!m) return m.error();
  const uint16_t g = static_cast<uint16_t>(gid);
  MathBox best = std::move(accent);
  const Order first = dim::compare(best.width, target);
  bool reached = first == Order::equal || first == Order::greater;
  for (uint16_t v : math_font::glyph_variants(ctx.face, g, Direction::horizontal)) {
    // The accent passed in already stands as the first candidate in place of the nominal glyph.
    if (v == g) continue;
    auto c = glyph_extents(ctx, mark, v, style);
    if (!c) return c;
    if (c->width.is_zero()) continue;
    const Order o = dim::compare(c->width, target);
    const bool reaches = o == Order::equal || o == Order::greater;
    // A variant that reaches the target replaces one that does not, or a wider one that does. For
    // a target of 0.9, an accent of 0.5 and variants 0.7, 1.2 and 1.0, the choice moves to 0.7,
    // 1.2 and then 1.0.
    if (reaches && (!reached || dim::less(c->width, best.width))) {
      best = std::move(c.value());
      reached = true;
    } else if (!reached && !reaches && dim::compare(c->width, best.width) == Order::greater) {
      best = std::move(c.value());
    }
  }
  return best;
}

}  // namespace kova::mathwright::engine
