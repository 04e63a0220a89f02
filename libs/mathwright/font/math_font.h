// The math font: OpenType bytes to a MathFontFace through HarfBuzz, and the
// hand-written readers of its MATH table (every read checked against the length).
//
//   const auto& face = math_font_face();          // STIX Two Math, loaded once
//   auto m = math_font::glyph_metrics(*face, U'x', glyph_id);
//   auto sizes = math_font::glyph_variants(*face, glyph_id, Direction::vertical);
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dim/dimension.h"
#include "error.h"

struct hb_face_t;
struct hb_font_t;
struct hb_blob_t;

namespace kova::mathwright {

struct MathTable {
  std::optional<uint16_t> constants_offset, glyph_info_offset, variants_offset;
  std::string bytes;  // an owned copy of the whole table
};

// The 45 constants read, in the order of the MATH constants subtable.
using RawMathConstants = std::array<int16_t, 45>;

struct GlyphPart {
  uint16_t glyph = 0, start_connector = 0, end_connector = 0, full_advance = 0;
  bool extender = false;
  bool operator==(const GlyphPart&) const = default;
};

struct GlyphConstruction {
  std::vector<uint16_t> variants;
  std::vector<GlyphPart> parts;
};

struct ScriptAlternate {
  uint16_t glyph = 0;
  std::optional<uint16_t> script, scriptscript;
};

struct GlyphMetrics {
  Dimension width, height, depth;
  char32_t ch = 0;
  uint16_t glyph = 0;
  uint16_t advance = 0;
};

enum class Direction : uint8_t { vertical, horizontal };

struct HbDeleter {
  void operator()(hb_face_t* f) const;
  void operator()(hb_font_t* f) const;
  void operator()(hb_blob_t* b) const;
};

struct MathFontFace {
  std::unique_ptr<hb_face_t, HbDeleter> face;
  std::unique_ptr<hb_font_t, HbDeleter> font;  // at units-per-em scale, for outline bounds
  std::string_view bytes;                     // borrowed for the life of the face
  std::optional<MathTable> math;
  std::vector<ScriptAlternate> script_alternates;  // sorted by glyph
  uint16_t units_per_em = 0;
  std::optional<int16_t> x_height;
  uint16_t glyph_count = 0;
  std::vector<uint16_t> advances;  // hmtx, read once at load; empty when unreadable

  // The alternate entry of a glyph, by binary search.
  const ScriptAlternate* alternate(uint16_t glyph) const;
  // Raw bytes of a table through HarfBuzz; empty when absent.
  std::string table(std::string_view tag) const;
};

namespace math_font {

Result<MathFontFace, MathError> load_face(std::string_view bytes);
Result<GlyphMetrics, MathError> glyph_metrics(const MathFontFace& face, char32_t ch, uint32_t glyph);
std::vector<uint16_t> glyph_variants(const MathFontFace& face, uint16_t glyph, Direction direction);
std::vector<GlyphPart> glyph_construction(const MathFontFace& face, uint16_t glyph);
// Advance widths of hmtx, numberOfHMetrics of them; the name of the unreadable table otherwise.
Result<std::vector<uint16_t>, std::string> horizontal_metrics(const MathFontFace& face);
// The outline's box in font units (x-min, y-min, x-max, y-max), or nothing.
std::optional<std::array<float, 4>> glyph_bounds(const MathFontFace& face, uint16_t glyph);
// Height and depth in font units from a bounding box (truncated, never negative).
std::pair<int64_t, int64_t> vertical_extent(std::optional<std::array<float, 4>> bounds);

// MATH table readers.
std::optional<MathTable> read_math_table(std::string_view bytes);
std::optional<RawMathConstants> read_math_constants(const MathTable& table);
// stackTopDisplayStyleShiftUp, stackBottomDisplayStyleShiftDown and stackDisplayStyleGapMin.
std::optional<std::array<int16_t, 3>> read_display_stack_constants(const MathTable& table);
// field 0: italics correction, 2: top accent attachment.
std::optional<int16_t> glyph_info_value(const MathTable& table, unsigned field, uint16_t glyph);
std::optional<GlyphConstruction> read_construction(const MathTable& table, uint16_t glyph, bool horizontal);
// The least overlap of two connecting assembly parts, in font units (MathVariants).
std::optional<uint16_t> read_min_connector_overlap(const MathTable& table);
std::optional<uint16_t> coverage_index(std::string_view coverage, uint16_t glyph);

}  // namespace math_font

// The face over the embedded STIX Two Math, built once; the error's text when it fails.
const Result<MathFontFace, std::string>& math_font_face();

}  // namespace kova::mathwright
