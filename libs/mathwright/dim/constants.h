// The math font's global constants as exact lengths in ems, and the sizes of the
// formula styles.
//
//   auto c = dim::math_constants(face);        // or the "OpenType MATH table" error
//   dim::style_scale(*c, kScript);             // 7/10 for STIX Two Math
#pragma once

#include "dim/dimension.h"
#include "error.h"
#include "font/math_font.h"

namespace kova::mathwright {

struct MathConstants {
  Dimension x_height, quad, axisHeight, accentBaseHeight, flattenedAccentBaseHeight, fractionRuleThickness,
      fractionNumeratorShiftUp, fractionNumeratorDisplayStyleShiftUp, fractionDenominatorShiftDown,
      fractionDenominatorDisplayStyleShiftDown, fractionNumeratorGapMin, fractionNumDisplayStyleGapMin,
      fractionDenominatorGapMin, fractionDenomDisplayStyleGapMin, superscriptShiftUp, superscriptShiftUpCramped,
      subscriptShiftDown, subscriptTopMax, subscriptBaselineDropMin, superscriptBottomMin,
      superscriptBottomMaxWithSubscript, superscriptBaselineDropMax, subSuperscriptGapMin, spaceAfterScript,
      stackTopShiftUp, stackBottomShiftDown, stackGapMin, radicalVerticalGap, radicalDisplayStyleVerticalGap,
      radicalRuleThickness, radicalExtraAscender, radicalKernBeforeDegree, radicalKernAfterDegree,
      overbarVerticalGap, overbarRuleThickness, overbarExtraAscender, underbarVerticalGap, underbarRuleThickness,
      underbarExtraDescender, upperLimitGapMin, upperLimitBaselineRiseMin, lowerLimitGapMin,
      lowerLimitBaselineDropMin, displayOperatorMinHeight;
  // Display forms of the stack constants, for the barless fraction of \binom.
  Dimension stackTopDisplayStyleShiftUp, stackBottomDisplayStyleShiftDown, stackDisplayStyleGapMin;
  int16_t radicalDegreeBottomRaisePercent = 0, scriptPercentScaleDown = 0, scriptScriptPercentScaleDown = 0;
  uint16_t units_per_em = 0;
};

namespace dim {

Result<MathConstants, MathError> math_constants(const MathFontFace& face);
Dimension style_scale(const MathConstants& c, MathStyle style);
Dimension style_em(const MathConstants& c, MathStyle style);
Dimension mu_to_em(const MathConstants& c, MathStyle style);

}  // namespace dim
}  // namespace kova::mathwright
