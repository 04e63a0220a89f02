// Leaves of a laid-out formula: one character of the math font at the size of
// a style, with its script-size alternate, or the caller's fallback glyph.
//
//   auto g = engine::layout_char(ctx, U'x', 0, kScript);   // Glyph box, scale 7/10
#pragma once

#include "layout/box.h"
#include "layout/context.h"

namespace kova::mathwright::engine {

// font_style is the text node's font-style index, only handed on to the fallback.
Result<MathBox, MathError> layout_char(const LayoutContext& ctx, char32_t ch, uint8_t font_style, MathStyle style);

}  // namespace kova::mathwright::engine
