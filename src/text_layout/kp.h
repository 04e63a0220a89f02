// Line breaking over boxes and glue: the total-fit breaker (TeX's optimum-fit
// search with fitness classes and demerits) and the first-fit breaker it falls back
// to, plus the two character rules the break items are built with.
//
//   std::vector<kp::BreakItem> items = {kp::BreakItem::box(0, 5, 30), ...};
//   std::vector<kp::LineSpan> lines = kp::break_lines(items, 75.0f, {}, {});
//
// Everything is computed in 32-bit floats, in the order written in kp.cpp, so the
// results are the same on every build (the tree is never built with fast-math).
// Both breakers are pure; neither fails: every limit of the total-fit search ends in
// the first-fit result for the whole paragraph.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kova::kp {

struct BreakItem {
  enum class Kind : uint8_t { Box, Glue };
  uint64_t start = 0;  // byte range in the paragraph text; not read by the breakers
  uint64_t end = 0;
  float width = 0;     // natural width
  Kind kind = Kind::Box;
  float stretch = 0;   // glue only
  float shrink = 0;    // glue only

  static BreakItem box(uint64_t start, uint64_t end, float width) { return {start, end, width, Kind::Box, 0, 0}; }
  static BreakItem glue(uint64_t start, uint64_t end, float width, float stretch, float shrink) {
    return {start, end, width, Kind::Glue, stretch, shrink};
  }
  bool is_glue() const { return kind == Kind::Glue; }
  bool operator==(const BreakItem&) const = default;
};

// Entry i belongs to item i; a missing entry counts as all zeros.
struct PunctuationAdjust {
  float start_trim = 0;  // removed from a line that begins with the item
  float end_trim = 0;    // removed from a line that ends with the item
  float end_hang = 0;    // may hang past the line end after the trim
  bool operator==(const PunctuationAdjust&) const = default;
};

// A break inside a word after item `item - 1`; width <= 0 is an ordinary break.
struct HyphenPoint {
  uint64_t item = 0;
  float width = 0;
};

// One line: items [start, end); ratio > 0 stretches the line's glue, < 0 shrinks it.
struct LineSpan {
  uint64_t start = 0;
  uint64_t end = 0;
  float ratio = 0;
  bool operator==(const LineSpan&) const = default;
};

// The limits and weights of the total-fit search, in one place.
inline constexpr size_t kMaxTotalFitItems = 16384;
inline constexpr float kTolerance = 0.001f;
inline constexpr float kMaxStretchRatio = 3.0f;
inline constexpr float kMaxShrinkRatio = -1.0f;
inline constexpr float kLinePenalty = 10.0f;
inline constexpr float kHyphenDemerits = 2500.0f;
inline constexpr float kDoubleHyphenDemerits = 3000.0f;
inline constexpr float kFinalHyphenDemerits = 1500.0f;
inline constexpr float kFitnessJumpDemerits = 3000.0f;
inline constexpr size_t kEvaluationBudget = 100000;
inline constexpr size_t kMaxNodes = 8192;

// Total fit; falls back to first fit past any limit or when no breaking is feasible.
std::vector<LineSpan> break_lines(const std::vector<BreakItem>& items, float width,
                                  const std::vector<PunctuationAdjust>& adjustments,
                                  const std::vector<HyphenPoint>& hyphens);
// First fit on natural widths; every ratio is 0. Always at least one line.
std::vector<LineSpan> break_lines_greedy(const std::vector<BreakItem>& items, float width,
                                         const std::vector<PunctuationAdjust>& adjustments,
                                         const std::vector<HyphenPoint>& hyphens);

// Demerits of one line at a ratio, without hyphen or fitness terms: (100|r|^3 + 10)^2.
float line_demerits(float ratio);

// CJK ideographs, kana, CJK punctuation, fullwidth forms, “ ” ‘ ’ and U+FFFC.
bool is_cjk_char(char32_t c);
// Whether a line may end between the two texts (either may be empty).
bool break_allowed_between(std::string_view before, std::string_view after);

// The punctuation a line may not end with, and may not begin with.
inline constexpr std::string_view kOpeningPunctuation = "（［｛《〈「『【〔〖〘〚“‘([{";
inline constexpr std::string_view kClosingPunctuation = "）］｝》〉」』】〕〗〙〛”’，。、；：！？,.;:!?%)]}";

}  // namespace kova::kp
