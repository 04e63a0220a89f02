// The SVG document of a laid-out formula: one user unit is one point, glyphs
// are outlines in font units under a per-glyph scale, every number is exact.
//
//   auto svg = write_formula_svg(box, face, svg::svg_options_default());
//   // "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=..." or MissingGlyph
#pragma once

#include <string>
#include <unordered_map>

#include "font/math_font.h"
#include "layout/box.h"

namespace kova::mathwright {

struct SvgOptions {
  Dimension em_size_pt = dim::from_integer(12);
  Rgb color;
};

Result<std::string, MathError> write_formula_svg(const MathBox& root, const MathFontFace& face,
                                                 const SvgOptions& options);

namespace svg {

SvgOptions svg_options_default();

// Builds outline text one command at a time; every command and number ends with a space.
struct SvgPathPen {
  std::string text;
};
void pen_move_to(SvgPathPen& pen, float x, float y);
void pen_line_to(SvgPathPen& pen, float x, float y);
void pen_quad_to(SvgPathPen& pen, float cx, float cy, float x, float y);
void pen_curve_to(SvgPathPen& pen, float c0x, float c0y, float c1x, float c1y, float x, float y);
void pen_close(SvgPathPen& pen);
// A float exactly, or "NaN" when it is not finite or its exact fraction does not fit.
std::string float_text(float v);

using GlyphPathCache = std::unordered_map<uint16_t, std::string>;
// The outline text of a glyph box: its own path, or the math font's glyph
// through the per-call and the process-wide caches.
Result<std::string, MathError> glyph_path(const MathBox& glyph, const MathFontFace& face, GlyphPathCache& cache);

// The region that drawn shapes cover, in points; empty until the first shape.
struct InkBounds {
  bool empty = true;
  Dimension left, top, right, bottom;
  void cover(Dimension l, Dimension t, Dimension r, Dimension b);
};

Result<Unit, MathError> write_body(const MathBox& root, const MathFontFace& face, const SvgOptions& options,
                                   Dimension glyph_unit, Dimension x, Dimension y, Rgb color, GlyphPathCache& cache,
                                   std::string& out, InkBounds* ink = nullptr);

}  // namespace svg
}  // namespace kova::mathwright
