// How node layout receives the finished children of the node it lays out.
//
//   auto sup = engine_walk::take_child_box(ctx);   // next finished child, or the error
#pragma once

#include "layout/context.h"

namespace kova::mathwright::style {

// Style transitions of TeX: the cramped form, and the styles of scripts.
inline MathStyle cramped(MathStyle s) { return static_cast<MathStyle>(s | 1); }
inline MathStyle script(MathStyle s) {
  return static_cast<MathStyle>((s < kScript ? kScript : kScriptScript) | (s & 1));
}
inline MathStyle crampedscript(MathStyle s) { return cramped(script(s)); }

}  // namespace kova::mathwright::style

namespace kova::mathwright::engine_walk {

// The next finished child; its slot is left holding an empty box of no class.
Result<LayoutResult, MathError> take_child(LayoutContext& ctx);
Result<MathBox, MathError> take_child_box(LayoutContext& ctx);

}  // namespace kova::mathwright::engine_walk
