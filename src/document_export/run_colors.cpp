/*
 * Turns a run's background and text colours into opaque 8-bit RGB by blending them over what lies
 * beneath. A background is laid over the page colour; text is laid over the run's background, or
 * over the page when there is none. A style without a colour yields no value, which leaves the
 * choice to the caller.
 */
#include "document_export/run_colors.h"

#include <cmath>

#include "themes/color.h"

namespace kova::document_export {

namespace {

// Rounds before clamping, so 127.5 becomes 128 and 255.4 stays 255.
uint8_t run_channel(float v) { return static_cast<uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }

Rgb page_rgb(const Theme& theme) {
  const color::Rgba c = color::rgba_from_hsla(theme.document_background);
  return {run_channel(c.r * 255.0f), run_channel(c.g * 255.0f), run_channel(c.b * 255.0f)};
}

// The colour as RGB fractions with its opacity; palette entries from `palette`.
std::optional<color::Rgba> run_color_of(const html_style::InlineColor& c, const std::array<color::Hsla, 7>& palette) {
  // A palette index past the end takes the last entry: index 9 reads entry 6.
  if (const auto* p = std::get_if<html_style::PaletteIndex>(&c))
    return color::rgba_from_hsla(palette[std::min<size_t>(p->index, 6)]);
  if (const auto* packed = std::get_if<uint32_t>(&c)) return color::rgba_from_packed(*packed);
  return std::nullopt;
}

// Plain alpha mixing: black at opacity 0.5 over a 255 channel gives 127.5, stored as 128.
Rgb blend_over(const Rgb& base, const color::Rgba& c) {
  const float a = c.a;
  return {run_channel(base[0] * (1 - a) + c.r * 255.0f * a), run_channel(base[1] * (1 - a) + c.g * 255.0f * a),
          run_channel(base[2] * (1 - a) + c.b * 255.0f * a)};
}

}  // namespace

std::optional<Rgb> run_background_rgb(const model::RunStyle& style, const Theme& theme) {
  auto c = run_color_of(style.background, theme.highlight_palette);
  if (!c) return std::nullopt;
  return blend_over(page_rgb(theme), *c);
}

std::optional<Rgb> run_text_rgb(const model::RunStyle& style, const Theme& theme) {
  auto c = run_color_of(style.color, theme.text_palette);
  if (!c) return std::nullopt;
  const Rgb base = run_background_rgb(style, theme).value_or(page_rgb(theme));
  return blend_over(base, *c);
}

}  // namespace kova::document_export
