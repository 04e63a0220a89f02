// Superscripts and subscripts beside a laid-out nucleus, by the font's script rules.
//
//   auto r = engine::attach_scripts(ctx, std::move(nucleus), cls, std::move(sup), std::nullopt, kText);
//   // r.box: HBox [nucleus, italic kern, Overlay [sup at shift u], space after script]
#pragma once

#include <optional>

#include "layout/box.h"
#include "layout/context.h"

namespace kova::mathwright::engine {

// Moves a script pair apart to the minimum gap and, for a glyph nucleus, raises
// both until the superscript's bottom is high enough; nothing unless both are given.
void adjust_script_shifts(const LayoutContext& ctx, const MathBox* superscript, const MathBox* subscript,
                          Dimension scale, bool glyph_nucleus, Dimension& u, Dimension& v);

// The scripts are the walk's finished children, handed over here; with neither,
// the nucleus comes back unchanged.
LayoutResult attach_scripts(const LayoutContext& ctx, MathBox nucleus, MathClass cls,
                            std::optional<MathBox> superscript, std::optional<MathBox> subscript, MathStyle style);

// The same with the script boxes taken from the walk's finished children:
// the superscript's first, then the subscript's.
Result<LayoutResult, MathError> layout_scripts(LayoutContext& ctx, MathBox nucleus, MathClass cls,
                                               bool has_subscript, bool has_superscript, MathStyle style);

}  // namespace kova::mathwright::engine
