// Colours as the themes keep them (HSLA, four floats) and their conversions to and
// from 8-bit RGB, with the rounding every caller relies on.
//
//   Hsla c = color::hsla_from_hex(0x2f7d6f);        // opaque
//   uint32_t rgb = color::pack_rgb24(c);            // 0x2f7d6f again
//   Hsla mid = color::mix_hsla(a, b, 0.5f);         // premultiplied blend
//
// Every function is pure and never fails: out-of-range channels are clamped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class QColor;

namespace kova::color {

// Hue as a fraction of a turn in [0, 1); saturation, lightness, alpha in [0, 1].
struct Hsla {
  float h = 0, s = 0, l = 0, a = 0;
  bool operator==(const Hsla&) const = default;
};

struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba&) const = default;
};

// A box shadow: colour, offset, blur and spread in logical pixels.
struct BoxShadow {
  Hsla color;
  float x = 0, y = 0, blur = 0, spread = 0;
  bool operator==(const BoxShadow&) const = default;
};

// 0x00RRGGBB (top byte ignored), opaque.
Rgba rgb_from_packed(uint32_t value);
// 0xRRGGBBAA.
Rgba rgba_from_packed(uint32_t value);
Hsla hsla_from_rgba(const Rgba& c);
Rgba rgba_from_hsla(const Hsla& c);
// The colour as 0x00RRGGBB; alpha never reaches the result.
uint32_t pack_rgb24(const Hsla& c);
// The colour as 0xRRGGBBAA, each channel (alpha included) rounded half away from zero.
uint32_t pack_rgba32(const Hsla& c);
// Shorthands for constants: 0xRRGGBB (opaque) and 0xRRGGBBAA.
inline Hsla hsla_from_hex(uint32_t rgb) { return hsla_from_rgba(rgb_from_packed(rgb)); }
inline Hsla hsla_from_hex8(uint32_t rgba) { return hsla_from_rgba(rgba_from_packed(rgba)); }
// The colour with its alpha multiplied by `factor` (clamped to 0..1 first).
Hsla with_alpha_factor(Hsla c, float factor);
// The colour with its alpha replaced by `alpha` (clamped to 0..1).
Hsla with_alpha(Hsla c, float alpha);

// Blends `from` toward `to` at weight t (clamped to 0..1) on premultiplied RGB; a mixed
// alpha of at most 2^-23 gives the fully transparent colour (all four components 0).
Hsla mix_hsla(const Hsla& from, const Hsla& to, float t);

// The ease-out curve of the theme change: the cubic Bezier (0,0) (0.25,0.1) (0.25,1) (1,1),
// solved for x by twelve bisection steps. 0 and 1 map to themselves.
float solve_easing_curve(float x);

// For painting with Qt.
QColor to_qcolor(const Hsla& c);
// The colour with its alpha scaled by `alpha_factor`.
QColor to_qcolor(const Hsla& c, float alpha_factor);
// The Qt colour with its alpha multiplied by `factor`, the result kept within 0..1.
QColor with_alpha_factor(QColor c, float factor);

}  // namespace kova::color

namespace kova::theme_color {

// The leading text, every character of `digits` written twice, then the trailing text: the
// short hexadecimal colour form expanded ("abc" gives "aabbcc").
std::string double_hex_digits(std::string_view digits, std::string_view leading = {}, std::string_view trailing = {});

}  // namespace kova::theme_color
