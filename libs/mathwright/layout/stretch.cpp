// Glyphs by id, vertical size variants, fences and plain text runs.
#include <hb.h>

#include <algorithm>

#include "layout/engine.h"
#include "symbols/symbols.h"
#include "text.h"

namespace kova::mathwright::engine {
namespace {

struct MappedGlyph {
  uint16_t glyph;
};

// The character's glyph in the math font (no fallback), checked by its metrics.
Result<MappedGlyph, MathError> mapped_glyph(const LayoutContext& ctx, char32_t ch) {
  hb_codepoint_t gid = 0;
  // Glyph 0 is the font's placeholder for missing characters, so it counts as not found.
  if (!ctx.face.font || !hb_font_get_nominal_glyph(ctx.face.font.get(), ch, &gid) || gid == 0)
    return MathError::from_font({FontError::Kind::MissingGlyph, ch});
  auto m = math_font::glyph_metrics(ctx.face, ch, gid);
  if (!m) return m.error();
  return MappedGlyph{static_cast<uint16_t>(gid)};
}

// The full vertical extent, the quantity that is compared with a stretch target.
Dimension vertical_measure(const MathBox& b) { return dim::add(b.height, b.depth); }

}  // namespace

// Example with per_unit 1: two end parts of 500, an extender of 400, connectors of 100, least
// overlap 20, target 1280. No repeat reaches 1000 - 20 = 980, one repeat reaches 1400 - 40 = 1360
// and is enough. The joints can tighten from 40 to 200 in total, so the share is 80 / 160 = 0.5,
// each overlap is 60 and the width is 1400 - 120 = 1280.
AssemblyPlan plan_vertical_assembly(const std::vector<GlyphPart>& parts, uint16_t min_overlap, Dimension per_unit,
                                    Dimension target) {
  // Each joint overlaps between the font's least overlap and the shorter connector; the
  // fewest repeats whose loosest joints reach the target, then every joint tightened
  // by the same share of its play so the whole ends at the target.
  auto expand = [&](int repeats) {
    AssemblyPlan p;
    p.repeats = repeats;
    // Extenders appear as often as asked, other parts once; with zero repeats the extenders
    // vanish.
    for (const GlyphPart& part : parts)
      for (int i = 0; i < (part.extender ? repeats : 1); ++i) p.parts.push_back(part);
    return p;
  };
  AssemblyPlan p;
  int64_t full = 0, loose = 0, tight = 0;
  std::vector<std::pair<int64_t, int64_t>> joints;
  // The cap bounds the work for targets out of reach; the plan is then the one with 64 repeats and
  // may end short of the target.
  for (int r = 0; r <= 64; ++r) {
    p = expand(r);
    full = 0, loose = 0, tight = 0;
    joints.clear();
    for (size_t i = 0; i < p.parts.size(); ++i) {
      full += p.parts[i].full_advance;
      if (i == 0) continue;
      const int64_t most = std::min(p.parts[i - 1].end_connector, p.parts[i].start_connector);
      // Capped by the shorter connector, so a joint's play, most - least, cannot go negative.
      const int64_t least = std::min<int64_t>(min_overlap, most);
      joints.push_back({least, most});
      loose += least, tight += most;
    }
    // full - loose is the greatest length that this number of repeats can give.
    const Order o = dim::compare(dim::mul(dim::from_integer(full - loose), per_unit), target);
    if (o == Order::equal || o == Order::greater) break;
  }
  // share of each joint's play used: (full - loose - target) / (tight - loose), within [0, 1]
  Dimension share = kZero;
  // Joints without play leave the share at 0, which also avoids dividing by zero.
  if (tight > loose) {
    share = dim::div(dim::sub(dim::mul(dim::from_integer(full - loose), per_unit), target),
                     dim::mul(dim::from_integer(tight - loose), per_unit));
    // A negative share means the parts are too short even at their loosest, so the joints stay
    // loose. A share above 1 means that even the tightest joints overshoot, and the result is
    // longer than the target.
    if (share.undefined || dim::less(share, kZero)) share = kZero;
    if (dim::less(dim::from_integer(1), share)) share = dim::from_integer(1);
  }
  p.width = dim::mul(dim::from_integer(full), per_unit);
  for (const auto& [least, most] : joints) {
    const Dimension overlap =
        dim::mul(dim::add(dim::from_integer(least), dim::mul(dim::from_integer(most - least), share)), per_unit);
    p.overlaps.push_back(overlap);
    p.width = dim::sub(p.width, overlap);
  }
  return p;
}

// An empty optional means that the font offers no assembly for this glyph, which the caller
// handles as a normal outcome; an error means that a part's glyph could not be measured.
Result<std::optional<MathBox>, MathError> vertical_assembly(const LayoutContext& ctx, char32_t ch, uint16_t glyph,
                                                            Dimension target, MathStyle style) {
  const uint16_t upem = ctx.face.units_per_em;
  if (!ctx.face.math || upem == 0) return std::optional<MathBox>{};
  auto construction = math_font::read_construction(*ctx.face.math, glyph, false);
  if (!construction || construction->parts.empty()) return std::optional<MathBox>{};
  const Dimension k = dim::style_scale(ctx.constants, style);
  const AssemblyPlan plan = plan_vertical_assembly(
      construction->parts, math_font::read_min_connector_overlap(*ctx.face.math).value_or(0),
      dim::div(k, dim::from_integer(upem)), target);
  // Parts run bottom to top; the whole is centred on the axis until the caller places it.
  const Dimension length = plan.width;
  const Dimension axis = dim::mul(ctx.constants.axisHeight, k);
  MathBox out;
  out.kind = BoxKind::Overlay;
  // Height and depth add up to the length: 3 with the axis at 0.25 gives 1.75 above the baseline
  // and 1.25 below.
  out.height = dim::add(half(length), axis);
  out.depth = dim::sub(half(length), axis);
  // Marks the lower edge of the next part, starting at the bottom of the whole box.
  Dimension bottom = dim::negate(out.depth);
  for (size_t i = 0; i < plan.parts.size(); ++i) {
    auto part = glyph_extents(ctx, ch, plan.parts[i].glyph, style);
    if (!part) return part.error();
    MathBox g = std::move(part.value());
    // Raises the glyph by its own depth so that its lower edge, not its baseline, lands on the
    // running edge.
    g.shift = dim::add(bottom, g.depth);
    out.width = max_dim(out.width, g.width);
    // Steps by the advance from the assembly data rather than the glyph's measured extent, because
    // plan.width was summed from the same advances.
    bottom = dim::add(bottom, dim::mul(dim::normalise(plan.parts[i].full_advance, upem), k));
    // Overlap i belongs to the joint between parts i and i + 1, so the last part has none.
    if (i < plan.overlaps.size()) bottom = dim::sub(bottom, plan.overlaps[i]);
    out.children.push_back(std::move(g));
  }
  return std::optional<MathBox>{std::move(out)};
}

BoxResult glyph_extents(const LayoutContext& ctx, char32_t ch, uint16_t glyph, MathStyle style) {
  const MathFontFace& face = ctx.face;
  // Script styles may swap in an alternate drawn for small sizes. This has to precede the metrics
  // and italic lookups, which must describe the glyph that is drawn. If the alternate for the
  // exact level is absent, the given glyph stays.
  if (style >= kScript) {
    if (const ScriptAlternate* alt = face.alternate(glyph)) {
      const std::optional<uint16_t>& pick = style >= kScriptScript ? alt->scriptscript : alt->script;
      if (pick) glyph = *pick;
    }
  }
  auto m = math_font::glyph_metrics(face, ch, glyph);
  if (!m) return m.error();
  const Dimension s = dim::style_scale(ctx.constants, style);
  // The italic correction stays 0 when the font has no math data or no value for this glyph.
  Dimension italic = dim::from_integer(0);
  if (face.math) {
    if (auto v = math_font::glyph_info_value(*face.math, 0, glyph))
      italic = face.units_per_em == 0 ? dim::undefined() : dim::mul(dim::normalise(*v, face.units_per_em), s);
  }
  MathBox box;
  box.kind = BoxKind::Glyph;
  box.scale = s;
  box.ch = ch;
  box.glyph = glyph;
  box.width = dim::mul(m->width, s);
  box.height = dim::mul(m->height, s);
  box.depth = dim::mul(m->depth, s);
  box.italic = italic;
  return box;
}

// Looks for the smallest form that reaches the target, and otherwise for the tallest one
// available. A result shorter than the target is returned as a normal box, not as an error.
BoxResult stretch_glyph(const LayoutContext& ctx, char32_t ch, Dimension target, MathStyle style) {
  auto mapped = mapped_glyph(ctx, ch);
  if (!mapped) return mapped.error();
  auto base = layout_char(ctx, ch, 0, style);
  if (!base) return base;
  MathBox best = std::move(base.value());
  Dimension b = vertical_measure(best);
  for (uint16_t v : math_font::glyph_variants(ctx.face, mapped->glyph, Direction::vertical)) {
    auto candidate = glyph_extents(ctx, ch, v, style);
    if (!candidate) return candidate;
    const Dimension m = vertical_measure(*candidate);
    const Order to_target = dim::compare(m, target);
    const bool best_short = dim::less(b, target);
    bool take;
    // A candidate that reaches the target wins over a short best or a taller one; a short
    // candidate wins only over a shorter best. With target 2, base 1 and variants 1.5, 3 and 2.4,
    // each is taken in turn and 2.4 remains. The result does not rely on the font listing variants
    // by size.
    if (to_target == Order::equal || to_target == Order::greater)
      take = best_short || dim::less(m, b);
    else
      take = best_short && dim::compare(m, b) == Order::greater;
    if (take) {
      best = std::move(candidate.value());
      b = m;
    }
  }
  if (!dim::less(b, target)) return best;
  // Past the largest variant: the font's vertical assembly, when it has one.
  auto built = vertical_assembly(ctx, ch, mapped->glyph, target, style);
  if (!built) return built.error();
  // The assembly must beat the best variant in size; otherwise the single glyph is kept.
  if (built.value() && dim::less(b, vertical_measure(*built.value()))) return std::move(*built.value());
  return best;
}

// Finds the size a fence needs to cover content of height h and depth d while staying centred on
// the axis, so the side reaching farther from the axis decides for both.
Dimension delimiter_size(const LayoutContext& ctx, Dimension h, Dimension d, Dimension axis) {
  const Dimension zero = dim::from_integer(0);
  Dimension upper = dim::sub(h, axis);
  // Content lying wholly below the axis has no upper reach.
  if (dim::less(upper, zero)) upper = zero;
  const Dimension lower = dim::add(d, axis);
  const Dimension delta = max_dim(upper, lower);
  // Two lower bounds compete: 1.802 times delta, and twice delta less a fixed shortfall. With a
  // shortfall of 0.5, a delta of 1 gives 1.802 against 1.5, while a delta of 5 gives 9.01 against
  // 9.5, so the second rules for tall content.
  const Dimension y1 = dim::mul(delta, dim::normalise(901, 500));
  Dimension y2 = dim::sub(dim::mul(delta, dim::from_integer(2)), ctx.delimiter_shortfall);
  if (dim::less(y2, zero)) y2 = zero;
  return max_dim(y1, y2);
}

// Names come without their leading backslash and are case-sensitive. The name "|" means the double
// bar, like "Vert", while the single bar is "vert".
std::optional<char32_t> delimiter_char(std::string_view name) {
  static constexpr std::pair<std::string_view, char32_t> kNames[] = {
      {"{", 0x7B},          {"|", 0x2016},         {"}", 0x7D},           {"vert", 0x7C},      {"Vert", 0x2016},
      {"lvert", 0x7C},      {"rvert", 0x7C},       {"lVert", 0x2016},     {"rVert", 0x2016},   {"lceil", 0x2308},
      {"rceil", 0x2309},    {"lfloor", 0x230A},    {"rfloor", 0x230B},    {"langle", 0x27E8},  {"rangle", 0x27E9},
      {"backslash", 0x5C},  {"uparrow", 0x2191},   {"Uparrow", 0x21D1},   {"downarrow", 0x2193},
      {"Downarrow", 0x21D3}, {"updownarrow", 0x2195}, {"Updownarrow", 0x21D5}};
  for (const auto& [n, c] : kNames)
    if (n == name) return c;
  return std::nullopt;
}

// An absent delimiter yields an empty box, so callers can treat both sides of a fence alike. An
// unknown name is reported as unsupported.
BoxResult sized_delimiter(const LayoutContext& ctx, const Delimiter& delimiter, Dimension size, MathStyle style) {
  switch (delimiter.kind) {
    case Delimiter::Kind::None: return empty_box();
    case Delimiter::Kind::Char: return stretch_glyph(ctx, delimiter.ch, size, style);
    case Delimiter::Kind::Name: {
      auto ch = delimiter_char(delimiter.name);
      if (!ch) return MathError::unsupported("delimiter " + delimiter.name);
      return stretch_glyph(ctx, *ch, size, style);
    }
  }
  return empty_box();
}

SlotResult layout_text_run(const LayoutContext& ctx, std::string_view text, MathStyle style) {
  std::vector<MathBox> boxes;
  // A space is a fixed 4 mu at the current style, not the font's own space glyph.
  const Dimension space = dim::mul(dim::mu_to_em(ctx.constants, style), dim::from_integer(4));
  size_t pos = 0;
  while (pos < text.size()) {
    // decode moves pos past the character it reads, which is what ends this loop.
    const char32_t ch = text_util::decode(text, pos);
    if (ch == U' ') {
      boxes.push_back(kern_box(space));
      continue;
    }
    // Letters are mapped to their upright form first. One character that cannot be laid out fails
    // the whole run.
    auto g = layout_char(ctx, symbols::styled_char(ch, FontStyle::rm), 0, style);
    if (!g) return g.error();
    boxes.push_back(std::move(g.value()));
  }
  return LayoutResult{hpack(std::move(boxes)), kOrd};
}

}  // namespace kova::mathwright::engine
