// Glyphs by id, vertical size variants, fences and plain text runs.
#include <hb.h>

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
  if (!ctx.face.font || !hb_font_get_nominal_glyph(ctx.face.font.get(), ch, &gid) || gid == 0)
    return MathError::from_font({FontError::Kind::MissingGlyph, ch});
  auto m = math_font::glyph_metrics(ctx.face, ch, gid);
  if (!m) return m.error();
  return MappedGlyph{static_cast<uint16_t>(gid)};
}

Dimension vertical_measure(const MathBox& b) { return dim::add(b.height, b.depth); }

}  // namespace

BoxResult glyph_extents(const LayoutContext& ctx, char32_t ch, uint16_t glyph, MathStyle style) {
  const MathFontFace& face = ctx.face;
  if (style >= kScript) {
    if (const ScriptAlternate* alt = face.alternate(glyph)) {
      const std::optional<uint16_t>& pick = style >= kScriptScript ? alt->scriptscript : alt->script;
      if (pick) glyph = *pick;
    }
  }
  auto m = math_font::glyph_metrics(face, ch, glyph);
  if (!m) return m.error();
  const Dimension s = dim::style_scale(ctx.constants, style);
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
    if (to_target == Order::equal || to_target == Order::greater)
      take = best_short || dim::less(m, b);
    else
      take = best_short && dim::compare(m, b) == Order::greater;
    if (take) {
      best = std::move(candidate.value());
      b = m;
    }
  }
  return best;
}

Dimension delimiter_size(const LayoutContext& ctx, Dimension h, Dimension d, Dimension axis) {
  const Dimension zero = dim::from_integer(0);
  Dimension upper = dim::sub(h, axis);
  if (dim::less(upper, zero)) upper = zero;
  const Dimension lower = dim::add(d, axis);
  const Dimension delta = max_dim(upper, lower);
  const Dimension y1 = dim::mul(delta, dim::normalise(901, 500));
  Dimension y2 = dim::sub(dim::mul(delta, dim::from_integer(2)), ctx.delimiter_shortfall);
  if (dim::less(y2, zero)) y2 = zero;
  return max_dim(y1, y2);
}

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
  const Dimension space = dim::mul(dim::mu_to_em(ctx.constants, style), dim::from_integer(4));
  size_t pos = 0;
  while (pos < text.size()) {
    const char32_t ch = text_util::decode(text, pos);
    if (ch == U' ') {
      boxes.push_back(kern_box(space));
      continue;
    }
    auto g = layout_char(ctx, symbols::styled_char(ch, FontStyle::rm), 0, style);
    if (!g) return g.error();
    boxes.push_back(std::move(g.value()));
  }
  return LayoutResult{hpack(std::move(boxes)), kOrd};
}

}  // namespace kova::mathwright::engine
