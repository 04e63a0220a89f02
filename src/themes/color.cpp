/*
 * Converts colours between packed bytes, float RGB and the HSLA form that themes keep, and blends,
 * fades and eases them. Packing and painting first go through rgba_from_hsla, which clamps the RGB
 * channels. Blending takes both colours to RGB, mixes there and returns through hsla_from_rgba. No
 * state is shared between calls.
 */
#include "themes/color.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace kova::color {

namespace {
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

uint32_t byte_of(float channel) {
  // Clamping lets NaN through and rounding it has no defined result, so it becomes 0 first.
  // Otherwise 0.5 gives 127.5, which rounds to 128.
  if (std::isnan(channel)) return 0;
  return static_cast<uint32_t>(std::lround(clamp01(channel) * 255.0f));
}
}  // namespace

Rgba rgb_from_packed(uint32_t v) {
  return {((v >> 16) & 0xFF) / 255.0f, ((v >> 8) & 0xFF) / 255.0f, (v & 0xFF) / 255.0f, 1.0f};
}

Rgba rgba_from_packed(uint32_t v) {
  return {(v >> 24) / 255.0f, ((v >> 16) & 0xFF) / 255.0f, ((v >> 8) & 0xFF) / 255.0f,
          (v & 0xFF) / 255.0f};
}

Hsla hsla_from_rgba(const Rgba& c) {
  const float max = std::max({c.r, c.g, c.b});
  const float min = std::min({c.r, c.g, c.b});
  const float d = max - min;
  Hsla out;
  out.l = (max + min) / 2.0f;
  // Black and white would make a divisor below zero, so their saturation is set directly.
  if (out.l == 0.0f || out.l == 1.0f) {
    out.s = 0.0f;
  } else {
    out.s = out.l < 0.5f ? d / (2.0f * out.l) : d / (2.0f - 2.0f * out.l);
  }
  if (d == 0.0f) {
    out.h = 0.0f;
  } else if (c.r == max) {
    float h = std::fmod((c.g - c.b) / d, 6.0f);
    // With red largest and blue above green the angle is negative: (1, 0, 0.5) gives -0.5, wrapped
    // to 5.5 sixths of a turn.
    if (h < 0) h += 6.0f;
    out.h = h / 6.0f;
  } else if (c.g == max) {
    out.h = ((c.b - c.r) / d + 2.0f) / 6.0f;
  } else {
    out.h = ((c.r - c.g) / d + 4.0f) / 6.0f;
  }
  out.a = c.a;
  return out;
}

Rgba rgba_from_hsla(const Hsla& c) {
  const float chroma = (1.0f - std::fabs(2.0f * c.l - 1.0f)) * c.s;
  const float m = c.l - chroma / 2.0f;
  const float x = (1.0f - std::fabs(std::fmod(6.0f * c.h, 2.0f) - 1.0f)) * chroma;
  const float six_h = 6.0f * c.h;
  // Casting NaN to int is undefined, so a NaN hue takes sector 0. A hue of exactly 1 lands in
  // sector 6 and shares the red case.
  const int sector = std::isnan(six_h) ? 0 : static_cast<int>(std::floor(six_h));
  float r, g, b;
  switch (sector) {
    case 0:
    case 6: r = chroma + m; g = x + m; b = m; break;
    case 1: r = x + m; g = chroma + m; b = m; break;
    case 2: r = m; g = chroma + m; b = x + m; break;
    case 3: r = m; g = x + m; b = chroma + m; break;
    case 4: r = x + m; g = m; b = chroma + m; break;
    default: r = chroma + m; g = m; b = x + m; break;
  }
  return {clamp01(r), clamp01(g), clamp01(b), c.a};
}

uint32_t pack_rgb24(const Hsla& c) {
  Rgba rgb = rgba_from_hsla(c);
  return byte_of(rgb.r) << 16 | byte_of(rgb.g) << 8 | byte_of(rgb.b);
}

uint32_t pack_rgba32(const Hsla& c) { return pack_rgb24(c) << 8 | byte_of(c.a); }

Hsla with_alpha_factor(Hsla c, float factor) {
  c.a *= clamp01(factor);
  return c;
}

Hsla with_alpha(Hsla c, float alpha) {
  c.a = clamp01(alpha);
  return c;
}

Hsla mix_hsla(const Hsla& from, const Hsla& to, float t) {
  t = clamp01(t);
  const Rgba f = rgba_from_hsla(from);
  const Rgba o = rgba_from_hsla(to);
  const float alpha = f.a + (o.a - f.a) * t;
  if (alpha <= 1.0f / 8388608.0f) return {};
  // Weights each channel by its alpha, then divides by the mixed alpha. Opaque red halfway to full
  // transparency stays pure red at alpha 0.5.
  auto channel = [&](float fc, float oc) { return (oc * o.a * t + fc * f.a * (1.0f - t)) / alpha; };
  return hsla_from_rgba({channel(f.r, o.r), channel(f.g, o.g), channel(f.b, o.b), alpha});
}

float solve_easing_curve(float x) {
  x = clamp01(x);
  if (x == 0.0f || x == 1.0f) return x;
  auto curve_x = [](float p) {
    const float q = 1.0f - p;
    return 3 * q * q * p * 0.25f + 3 * q * p * p * 0.25f + p * p * p;
  };
  float lo = 0.0f, hi = 1.0f;
  // Bisection works because curve_x rises steadily with p. Twelve halvings leave an interval of
  // 1/4096.
  for (int i = 0; i < 12; ++i) {
    const float mid = (lo + hi) / 2.0f;
    if (x > curve_x(mid)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  const float p = (lo + hi) / 2.0f;
  const float q = 1.0f - p;
  return 3 * q * q * p * 0.1f + 3 * q * p * p + p * p * p;
}

QColor to_qcolor(const Hsla& c) {
  Rgba rgb = rgba_from_hsla(c);
  return QColor::fromRgbF(rgb.r, rgb.g, rgb.b, clamp01(c.a));
}

QColor to_qcolor(const Hsla& c, float alpha_factor) { return to_qcolor(with_alpha_factor(c, alpha_factor)); }

QColor with_alpha_factor(QColor c, float factor) {
  // Clamps the product, not the factor: alpha 0.25 with factor 2 gives 0.5, where the Hsla
  // overload stays at 0.25.
  c.setAlphaF(std::clamp(c.alphaF() * factor, 0.0f, 1.0f));
  return c;
}

}  // namespace kova::color

namespace kova::theme_color {

std::string double_hex_digits(std::string_view digits, std::string_view leading, std::string_view trailing) {
  std::string out(leading);
  out.reserve(leading.size() + 2 * digits.size() + trailing.size());
  for (char c : digits) out += {c, c};
  out += trailing;
  return out;
}

}  // namespace kova::theme_color
