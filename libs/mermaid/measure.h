// Text measurement. A measurer over a real font gives each label its true size;
// without one, estimate_text() stands in with fixed advances per script.
#pragma once

#include <cstdint>
#include <string_view>

namespace kova::mermaid {

struct TextMetrics {
  double width = 0;
  double ascent = 0;
  double descent = 0;
};

class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // `size` in SVG units (pixels), `weight` 400 regular or 700 bold.
  virtual TextMetrics measure(std::string_view utf8, double size, int weight) const = 0;
};

// Estimated advances in em: CJK ideographs, kana, Hangul and full-width forms one
// em, Latin, Greek and Cyrillic letters and digits 0.56, spaces 0.28, combining
// marks 0, anything else 0.6; bold 8 % wider. Ascent 0.93 em, descent 0.24 em.
TextMetrics estimate_text(std::string_view utf8, double size, int weight);

// Resource limits of a measurer built over a font file, in the order the embed
// layer sets them; a measurer refuses a font or a text beyond any of them.
struct FontLimits {
  uint32_t max_faces_in_collection = 256;
  uint64_t max_font_file_bytes = 67'108'864;
  uint32_t max_tables_per_face = 1'024;
  uint32_t max_glyphs_per_text = 16'384;
  uint32_t max_composite_depth = 16;
  uint32_t max_glyphs_per_face = 65'536;
  uint32_t max_text_bytes = 16'384;
  uint32_t max_font_size = 1'024;
  uint64_t max_table_bytes = 4'194'304;
  uint32_t max_cached_sizes = 4'096;
  uint64_t max_total_bytes_read = 2'147'483'648;
  uint32_t max_cmap_ranges = 16'384;
  uint64_t max_cache_bytes = 16'777'216;
  uint64_t max_shaping_operations = 1'048'576;
};

}  // namespace kova::mermaid
