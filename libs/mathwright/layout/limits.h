// Limits stacked centred above and below an operator, or set as its scripts.
//
//   auto r = engine::layout_limits(ctx, std::move(base), true, true, kDisplay, true);
#pragma once

#include "layout/context.h"

namespace kova::mathwright::engine {

inline constexpr MathClass kOpClass = static_cast<MathClass>(AtomClass::Op);

// Takes the upper limit's box, then the lower's, from the finished children.
Result<LayoutResult, MathError> layout_limits(LayoutContext& ctx, MathBox base, bool has_upper, bool has_lower,
                                              MathStyle style, bool stacked);

}  // namespace kova::mathwright::engine
