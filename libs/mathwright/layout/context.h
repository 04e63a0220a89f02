// The context of one layout: the font, its constants and the caller's glyph
// fallback, read by every node-layout step.
//
//   LayoutContext ctx{face, constants};
//   ctx.glyph_fallback = std::make_shared<MyFallback>();
//   auto box = engine::layout_char(ctx, U'x', 0, kScript);
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "dim/constants.h"
#include "error.h"
#include "font/math_font.h"
#include "layout/box.h"

namespace kova::mathwright {

// A glyph drawn from another font when the math font lacks the character.
struct FallbackGlyph {
  std::shared_ptr<const std::string> outline_path;  // SVG path data in the fallback font's units
  Dimension advance, height, depth;                 // in em
  uint16_t units_per_em = 0;
};

// Installed by the caller of the layout; may keep caches or budgets of its own.
class GlyphFallback {
 public:
  virtual ~GlyphFallback() = default;
  // An error, nothing (the character stays missing), or a glyph.
  virtual Result<std::optional<FallbackGlyph>, MathError> fallback_glyph(char32_t ch, uint8_t font_style) = 0;
};

struct LayoutContext {
  const MathFontFace& face;
  MathConstants constants;
  std::shared_ptr<GlyphFallback> glyph_fallback;
  // Finished children of the node being laid out, in the order the walk finished
  // them, and the index of the next one to hand out.
  std::vector<LayoutResult> slots;
  size_t cursor = 0;
};

}  // namespace kova::mathwright
