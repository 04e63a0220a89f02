// Glyphs from system fonts for characters the embedded math font lacks. The formula
// render creates one MathFallbackContext per formula and answers the typesetter's
// fallback requests with resolve_fonts; each distinct (character, variant) is searched
// at most once per formula, within the budgets below.
//
//   MathFallbackContext ctx;
//   auto answer = math_fallback::resolve_fonts(ctx, U'汉', 0);
//   if (auto* g = std::get_if<FallbackGlyph>(&answer)) draw(*g->outline_path);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "app/font_database.h"
#include "mathwright/layout/context.h"

namespace kova::math_fallback {

// A glyph drawn from a system face: its outline as SVG path data in the face's units
// (y up, as the font stores it) and its metrics in the same units.
struct FallbackGlyph {
  std::shared_ptr<const std::string> outline_path;  // shared by copies
  int32_t advance = 0;
  int32_t height = 0;  // above the baseline
  int32_t depth = 0;   // below the baseline
  uint16_t units_per_em = 0;
  uint32_t face = 0;  // the database id of the face it was taken from
  size_t outline_length() const { return outline_path ? outline_path->size() : 0; }
};

struct Limits {
  static constexpr size_t max_keys = 1'024;
  static constexpr uint64_t max_loaded_bytes = 2'097'152;  // charged per newly extracted glyph
  static constexpr uint64_t max_served_bytes = 4'194'304;  // charged per answer with a glyph
};

// The one error text every spent budget gives.
inline constexpr std::string_view kBudgetError = "公式字体回退超过本次排版预算";

struct None {};
using Answer = std::variant<FallbackGlyph, None, std::string>;  // glyph, no face has it, or the error

// One formula render's cache and budget counters; used from one thread.
struct MathFallbackContext {
  std::shared_ptr<const fonts::SystemFontDatabase> database;  // attached on the first cache miss
  std::unordered_map<uint64_t, std::optional<FallbackGlyph>> cache;  // key: character << 8 | variant
  uint64_t loaded_bytes = 0;
  uint64_t served_bytes = 0;
  // The database attached on first need; the process-wide one unless a test sets another.
  std::function<std::shared_ptr<const fonts::SystemFontDatabase>()> database_source;
  uint32_t searches = 0;  // cache misses searched, for tests and diagnostics
};

// The weight, style and generic family a typesetter font variant asks for.
struct VariantStyle {
  uint16_t weight = 400;
  bool italic = false;
  std::string_view generic;  // "serif", "sans-serif" or "monospace"
};
VariantStyle variant_style(uint8_t variant);

Answer resolve_fonts(MathFallbackContext& context, uint32_t character, uint8_t variant);

// The typesetter's glyph fallback for one formula: resolve_fonts answers, metrics turned
// from the face's units into em. Create one per formula and drop it afterwards.
//
//   auto fallback = std::make_shared<math_fallback::FallbackGlyphCache>();
//   auto box = mathwright::layout_formula(tree, face, style, options, fallback);
class FallbackGlyphCache : public mathwright::GlyphFallback {
 public:
  mathwright::Result<std::optional<mathwright::FallbackGlyph>, mathwright::MathError> fallback_glyph(
      char32_t ch, uint8_t font_style) override;
  MathFallbackContext& context() { return context_; }

 private:
  MathFallbackContext context_;
};

}  // namespace kova::math_fallback
