#include "framework/element_curves.h"

#include <numbers>

namespace kova::framework::curves {

namespace {

float curve_lerp(float from, float to, float t) { return from + (to - from) * t; }

ElementStyle curve_fade_in(float t, bool reduce_motion) { return {reduce_motion ? 0.78f + 0.22f * t : t, {}, {}, {}}; }

}  // namespace

ElementStyle popup_enter(float t, bool reduce_motion, bool raised) {
  if (reduce_motion) return curve_fade_in(t, true);
  return {t, (1 - t) * (raised ? 4.0f : -3.0f), {}, {}};
}

ElementStyle overlay_frame(float t) { return {t, (1 - t) * -4.0f, {}, {}}; }

ElementStyle table_controls(float t, float scale, bool no_motion) {
  ElementStyle s{t, {}, {}, {}};
  if (!no_motion) s.offset = (1 - t) * 4.0f * scale;
  return s;
}

ElementStyle tab_enter(float t, bool reduce_motion) {
  if (reduce_motion) return curve_fade_in(t, true);
  return {t, (1 - t) * 5.0f, {}, {}};
}

ElementStyle tab_fade(float t, bool reduce_motion) { return curve_fade_in(t, reduce_motion); }

ElementStyle tree_row_enter(float t) { return {t, (1 - t) * -4.0f, {}, {}}; }

ElementStyle tree_scrollbar(float t, float from, float to) { return {curve_lerp(from, to, t), {}, {}, {}}; }

ElementStyle tree_chevron(float t, float from, float to) { return {{}, {}, {}, curve_lerp(from, to, t)}; }

QPointF tree_selection(float t, QPointF from, QPointF to) { return from + t * (to - from); }

ElementStyle spinner(float t) { return {{}, {}, {}, static_cast<float>(2 * std::numbers::pi) * t}; }

ElementStyle toolbar_indicator(float t, float from, float to) { return {{}, from + 2 + (to - from) * t, {}, {}}; }

ElementStyle workspace_indicator(float t, float from, float to) { return {{}, {}, 44 * curve_lerp(from, to, t), {}}; }

ElementStyle image_width_presets(float t) { return {t, {}, {}, {}}; }

}  // namespace kova::framework::curves
