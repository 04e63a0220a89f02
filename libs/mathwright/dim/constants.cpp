/*
 * Converts the raw MATH constants of a font into exact fractions of an em and derives
 * style-dependent sizes from them. math_constants reads the table once per call and fills a
 * MathConstants; style_scale, style_em and mu_to_em then build on that result. Lengths are divided
 * by units_per_em, while percentages stay whole numbers until style_scale divides them by 100.
 */
#include "dim/constants.h"

namespace kova::mathwright::dim {

// Fails with an unsupported error when the face has no math data or its constants cannot be read.
// Passing the check also means face.math is non-null for the later read of the display stack
// values.
Result<MathConstants, MathError> math_constants(const MathFontFace& face) {
  auto raw = face.math ? math_font::read_math_constants(*face.math) : std::nullopt;
  if (!raw) return MathError::unsupported("OpenType MATH table");
  const RawMathConstants& r = *raw;
  // Turns design units into em: 500 units in a font of 1000 units per em are 1/2.
  auto em = [&](int16_t v) { return normalise(v, face.units_per_em); };
  MathConstants c;
  // A font that gives no x-height gets half an em.
  c.x_height = face.x_height ? em(*face.x_height) : normalise(1, 2);
  c.quad = from_integer(1);
  // Indices into the raw constants, in their table order.
  enum {
    // The order is the link to the data: each name's position is its index in the raw array, so
    // axis is 3. Inserting, removing or moving a name shifts every later constant without a
    // compile error.
    scriptPct, scriptScriptPct, displayOpMin, axis, accentBase, flattenedAccentBase, subShiftDown, subTopMax,
    subBaselineDropMin, supShiftUp, supShiftUpCramped, supBottomMin, supBaselineDropMax, subSupGapMin,
    supBottomMaxWithSub, spaceAfter, upperGapMin, upperRiseMin, lowerGapMin, lowerDropMin, stackTop, stackBottom,
    stackGap, fracNumUp, fracNumDisplayUp, fracDenDown, fracDenDisplayDown, fracNumGap, fracNumDisplayGap,
    fracRule, fracDenGap, fracDenDisplayGap, overGap, overRule, overExtra, underGap, underRule, underExtra,
    radGap, radDisplayGap, radRule, radExtra, radKernBefore, radKernAfter, radDegreeRaise
  };
  c.axisHeight = em(r[axis]);
  c.accentBaseHeight = em(r[accentBase]);
  c.flattenedAccentBaseHeight = em(r[flattenedAccentBase]);
  c.fractionRuleThickness = em(r[fracRule]);
  c.fractionNumeratorShiftUp = em(r[fracNumUp]);
  c.fractionNumeratorDisplayStyleShiftUp = em(r[fracNumDisplayUp]);
  c.fractionDenominatorShiftDown = em(r[fracDenDown]);
  c.fractionDenominatorDisplayStyleShiftDown = em(r[fracDenDisplayDown]);
  c.fractionNumeratorGapMin = em(r[fracNumGap]);
  c.fractionNumDisplayStyleGapMin = em(r[fracNumDisplayGap]);
  c.fractionDenominatorGapMin = em(r[fracDenGap]);
  c.fractionDenomDisplayStyleGapMin = em(r[fracDenDisplayGap]);
  c.superscriptShiftUp = em(r[supShiftUp]);
  c.superscriptShiftUpCramped = em(r[supShiftUpCramped]);
  c.subscriptShiftDown = em(r[subShiftDown]);
  c.subscriptTopMax = em(r[subTopMax]);
  c.subscriptBaselineDropMin = em(r[subBaselineDropMin]);
  c.superscriptBottomMin = em(r[supBottomMin]);
  c.superscriptBottomMaxWithSubscript = em(r[supBottomMaxWithSub]);
  c.superscriptBaselineDropMax = em(r[supBaselineDropMax]);
  c.subSuperscriptGapMin = em(r[subSupGapMin]);
  c.spaceAfterScript = em(r[spaceAfter]);
  c.stackTopShiftUp = em(r[stackTop]);
  c.stackBottomShiftDown = em(r[stackBottom]);
  c.stackGapMin = em(r[stackGap]);
  // These three values come from a separate read that can fail on its own. The fields then keep
  // the values MathConstants starts with, and the call still succeeds.
  if (auto d = math_font::read_display_stack_constants(*face.math)) {
    c.stackTopDisplayStyleShiftUp = em((*d)[0]);
    c.stackBottomDisplayStyleShiftDown = em((*d)[1]);
    c.stackDisplayStyleGapMin = em((*d)[2]);
  }
  c.radicalVerticalGap = em(r[radGap]);
  c.radicalDisplayStyleVerticalGap = em(r[radDisplayGap]);
  c.radicalRuleThickness = em(r[radRule]);
  c.radicalExtraAscender = em(r[radExtra]);
  c.radicalKernBeforeDegree = em(r[radKernBefore]);
  c.radicalKernAfterDegree = em(r[radKernAfter]);
  c.overbarVerticalGap = em(r[overGap]);
  c.overbarRuleThickness = em(r[overRule]);
  c.overbarExtraAscender = em(r[overExtra]);
  c.underbarVerticalGap = em(r[underGap]);
  c.underbarRuleThickness = em(r[underRule]);
  c.underbarExtraDescender = em(r[underExtra]);
  c.upperLimitGapMin = em(r[upperGapMin]);
  c.upperLimitBaselineRiseMin = em(r[upperRiseMin]);
  c.lowerLimitGapMin = em(r[lowerGapMin]);
  c.lowerLimitBaselineDropMin = em(r[lowerDropMin]);
  // displayOperatorMinHeight is an unsigned design value.
  c.displayOperatorMinHeight = normalise(static_cast<uint16_t>(r[displayOpMin]), face.units_per_em);
  // Percentages are not lengths, so they bypass em and are stored as plain numbers.
  c.radicalDegreeBottomRaisePercent = r[radDegreeRaise];
  c.scriptPercentScaleDown = r[scriptPct];
  c.scriptScriptPercentScaleDown = r[scriptScriptPct];
  c.units_per_em = face.units_per_em;
  return c;
}

// Styles 0 to 3 are full size, 4 and 5 use the script percentage and anything higher the
// second-level one. A script percentage of 70 gives 7/10.
Dimension style_scale(const MathConstants& c, MathStyle style) {
  if (style <= 3) return from_integer(1);
  if (style <= 5) return normalise(c.scriptPercentScaleDown, 100);
  return normalise(c.scriptScriptPercentScaleDown, 100);
}

Dimension style_em(const MathConstants& c, MathStyle style) { return mul(style_scale(c, style), c.quad); }

// Gives the size of one mu, 1/18 of the style's em. At full size that is 1/18, and at a scale of
// 7/10 it is 7/180.
Dimension mu_to_em(const MathConstants& c, MathStyle style) {
  Dimension e = style_em(c, style);
  if (e.undefined) return e;
  i128 d;
  // Multiplying the denominator by 18 can overflow even 128 bits; the result is then undefined and
  // not a wrapped, wrong fraction.
  if (__builtin_mul_overflow(e.den, i128(18), &d)) return undefined();
  return reduce(e.num, d);
}

}  // namespace kova::mathwright::dim
