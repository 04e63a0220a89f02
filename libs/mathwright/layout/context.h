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
#include "layout/numbering.h"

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

// Guards a list against overlapping use; the walk is single-threaded, so a
// second holder is a programming error, never a user-visible condition.
struct AccessFlag {
  bool taken = false;
};

struct LayoutContext {
  const MathFontFace& face;
  MathConstants constants;
  std::shared_ptr<GlyphFallback> glyph_fallback;
  // Finished children of the node being laid out, in the order the walk finished
  // them, and the index of the next one to hand out.
  std::vector<LayoutResult> slots;
  size_t cursor = 0;

  // Set by the walk when it starts; tests that call node layout directly fill
  // only what they read.
  Dimension em_size_pt = dim::from_integer(12);
  Dimension delimiter_shortfall = dim::normalise(5, 12);  // 5 pt in em
  Dimension stack_baseline_distance, stack_min_gap;
  // Unscaled copies of the script limits, as the walk found them.
  Dimension subscriptTopMax, subscriptBaselineDropMin, superscriptBottomMin, superscriptBottomMaxWithSubscript,
      superscriptBaselineDropMax;
  // Equation numbers and label texts of this formula, and the next number to use.
  EquationNumbers numbering;
  size_t tag_cursor = 0;
  // Nodes made during the walk; each is allocated apart so an index stays valid.
  std::vector<std::unique_ptr<MathNode>> arena;
  AccessFlag slots_flag, arena_flag;
  // Node layouts of this formula so far, against a cap that keeps duplicated
  // material from growing exponentially with nesting.
  uint64_t node_layouts = 0;
  uint64_t node_layout_limit = 0;  // set by the walk
};

}  // namespace kova::mathwright
