// What the paragraph layout needs of a text system: shape one line of text with runs
// of (length, font) into glyphs, answer a character glyph's bounds, and paint glyphs
// and quads. HbTextSystem (hb_text_system.h) is the real one; FakeTextSystem
// (fake_text_system.h) gives fixed advances for tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/fonts.h"

namespace kova::layout {

using FontId = uint64_t;

// Which face of a font's list a run takes where several have the characters: the first in
// list order, the first that is not a CJK face, or the first CJK face (a face is a CJK face
// when it has the ideograph U+4E00). Quotation marks take the face of the script around them.
enum class FacePreference : uint8_t { List, Latin, Cjk };

// One run of the text to shape: `length` bytes in `font` (family, fallbacks, weight,
// style), shaped right to left when `rtl` is set.
struct FontRun {
  size_t length = 0;
  fonts::Font font;
  bool rtl = false;
  FacePreference prefer = FacePreference::List;
};

// Glyphs keep text order even where a run is shaped right to left: there each cluster
// takes its cell on the line in text order (x = its left edge), and `lead` places the
// glyph inside the cluster as it is drawn once the run is mirrored back.
struct ShapedGlyph {
  FontId font_id = 0;
  uint32_t glyph_id = 0;
  float x = 0;       // pen position on the line
  size_t index = 0;  // byte offset of the glyph's cluster in the shaped text
  bool emoji = false;
  float lead = 0;  // right-to-left runs: from the cluster's drawn left edge to the glyph
};

struct ShapedLine {
  std::vector<ShapedGlyph> glyphs;  // in text order
  size_t run_count = 0;             // glyph runs of distinct faces, in order
  float width = 0;
  float ascent = 0;
  float descent = 0;
};

struct GlyphBox {
  float x = 0;  // left edge relative to the pen position
  float y = 0;
  float width = 0;
  float height = 0;
};

class TextSystem {
 public:
  virtual ~TextSystem() = default;
  // Shapes the whole text as one line at the pixel size; runs cover the text in order
  // (bytes past the last run use the last run's font).
  virtual ShapedLine shape_line(std::string_view text, float font_size, const std::vector<FontRun>& runs) = 0;
  // The ink bounds of the character's glyph in a font at a size, or nothing.
  virtual std::optional<GlyphBox> glyph_bounds(FontId font, float font_size, char32_t ch) = 0;
};

// A straight colour with components 0..1.
struct Color {
  float r = 0, g = 0, b = 0, a = 1;
  bool operator==(const Color&) const = default;
  static Color from_rgba(uint32_t rgba) {
    return {((rgba >> 24) & 0xFF) / 255.0f, ((rgba >> 16) & 0xFF) / 255.0f, ((rgba >> 8) & 0xFF) / 255.0f,
            (rgba & 0xFF) / 255.0f};
  }
};

struct Quad {
  float x = 0, y = 0, width = 0, height = 0;
  float corner_radius = 0;  // the same on all four corners
  Color background;
  float border_width = 0;   // the same on all four sides; 0 = none
  Color border;
};

// Where painted paragraphs go: a window's painter, or a recorder in tests.
class PaintTarget {
 public:
  virtual ~PaintTarget() = default;
  virtual void paint_glyph(float x, float y, FontId font, uint32_t glyph, float font_size, Color color) = 0;
  virtual void paint_emoji_glyph(float x, float y, FontId font, uint32_t glyph, float font_size) = 0;
  virtual void paint_quad(const Quad& quad) = 0;
};

}  // namespace kova::layout
