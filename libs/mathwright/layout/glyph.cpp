/*
 * Turns one character into a leaf box, trying the context's own font first and the caller's
 * fallback provider when that font lacks the glyph. Font metrics are scaled by the style factor
 * and a script-size alternate may replace the nominal glyph. The fallback path yields a glyph box
 * with its own outline, or a kern when there is nothing to draw.
 */
#include "layout/glyph.h"

#include <hb.h>

#include <numeric>

namespace kova::mathwright::engine {
namespace {

Result<MathBox, MathError> font_glyph(const LayoutContext& ctx, char32_t ch, MathStyle style) {
  const MathFontFace& face = ctx.face;
  hb_codepoint_t gid = 0;
  // Glyph 0 is the font's missing-glyph slot, so it counts as absent. Having no font gives the
  // same error, which lets the fallback step in.
  if (!face.font || !hb_font_get_nominal_glyph(face.font.get(), ch, &gid) || gid == 0)
    return MathError::from_font({FontError::Kind::MissingGlyph, ch});
  auto metrics = math_font::glyph_metrics(face, ch, gid);
  if (!metrics) return metrics.error();
  GlyphMetrics m = metrics.value();
  uint16_t glyph = static_cast<uint16_t>(gid);

  // Metrics are read again for the alternate so that the size, the glyph id and the italic lookup
  // below describe the same glyph.
  if (style >= kScript) {
    if (const ScriptAlternate* alt = face.alternate(glyph)) {
      const std::optional<uint16_t>& pick = style >= kScriptScript ? alt->scriptscript : alt->script;
      if (pick && *pick != glyph) {
        auto second = math_font::glyph_metrics(face, ch, *pick);
        if (!second) return second.error();
        m = second.value();
        glyph = *pick;
      }
    }
  }

  const Dimension s = dim::style_scale(ctx.constants, style);
  Dimension italic = dim::from_integer(0);
  if (face.math) {
    if (auto value = math_font::glyph_info_value(*face.math, 0, glyph)) {
      if (face.units_per_em == 0)
        italic = dim::undefined();
      else if (*value != 0)
        italic = dim::mul(dim::normalise(*value, face.units_per_em), s);
    }
  }

  MathBox box;
  box.kind = BoxKind::Glyph;
  box.scale = s;
  box.ch = ch;
  box.glyph = glyph;
  box.width = dim::mul(m.width, s);
  box.height = dim::mul(m.height, s);
  box.depth = dim::mul(m.depth, s);
  box.italic = italic;
  return box;
}

}  // namespace

Result<MathBox, MathError> layout_char(const LayoutContext& ctx, char32_t ch, uint8_t font_style, MathStyle style) {
  auto own = font_glyph(ctx, ch, style);
  if (own) return own;
  const MathError& err = own.error();
  if (err.kind != MathError::Kind::Font || err.font.kind != FontError::Kind::MissingGlyph || !ctx.glyph_fallback)
    return own;

  auto provided = ctx.glyph_fallback->fallback_glyph(ch, font_style);
  if (!provided) return provided.error();
  // Returning the first error reports the missing glyph; ruling out a zero em here also protects
  // the division below.
  if (!provided.value() || provided.value()->units_per_em == 0) return own;
  FallbackGlyph g = std::move(*provided.value());

  const Dimension s = dim::style_scale(ctx.constants, style);
  MathBox box;
  box.width = dim::mul(g.advance, s);
  if (!g.outline_path || g.outline_path->empty()) {
    // Nothing to draw: keep only the advance as space.
    box.kind = BoxKind::Kern;
    box.amount = box.width;
    return box;
  }
  const int64_t math_upem = ctx.face.units_per_em;
  // Example: 1000 and 2048 units share 8, so the ratio is 125/256. It enters the outline's scale,
  // while advance, height and depth take s alone.
  const int64_t ratio_gcd = std::gcd(math_upem, int64_t{g.units_per_em});
  const Dimension ratio = math_upem == 0 ? dim::from_integer(0)
                                         : dim::normalise(math_upem / ratio_gcd, g.units_per_em / ratio_gcd);
  box.kind = BoxKind::Glyph;
  box.scale = dim::mul(s, ratio);
  box.outline = std::move(g.outline_path);
  box.ch = ch;
  box.height = dim::mul(g.height, s);
  box.depth = dim::mul(g.depth, s);
  return box;
}

}  // namespace kova::mathwright::engine
