/*
 * Stateless arithmetic from eased progress to a style: entrance offsets shrink with (1 - t) to
 * zero at t = 1, and from/to curves interpolate between the caller's endpoints. Progress is not
 * clamped, so t beyond 1 overshoots.
 */
#include "framework/element_curves.h"

#include <numbers>

namespace kova::framework::curves {

namespace {

double curve_lerp(double from, double to, double t) { return from + (to - from) * t; }

// Reduced motion starts at 0.78 instead of 0, so t = 0.5 gives 0.89.
ElementStyle curve_fade_in(double t, bool reduce_motion) { return {reduce_motion ? 0.78 + 0.22 * t : t, {}, {}, {}}; }

}  // namespace

ElementStyle popup_enter(double t, bool reduce_motion, bool raised) {
  if (reduce_motion) return curve_fade_in(t, true);
  return {t, (1 - t) * (raised ? 4.0 : -3.0), {}, {}};
}

ElementStyle overlay_frame(double t) { return {t, (1 - t) * -4.0, {}, {}}; }

ElementStyle table_controls(double t, double scale, bool no_motion) {
  ElementStyle s{t, {}, {}, {}};
  // With no_motion the offset stays empty, not 0; otherwise t = 0.25 at scale 2 gives 6.
  if (!no_motion) s.offset = (1 - t) * 4.0 * scale;
  return s;
}

ElementStyle tab_enter(double t, bool reduce_motion) {
  if (reduce_motion) return curve_fade_in(t, true);
  return {t, (1 - t) * 5.0, {}, {}};
}

ElementStyle tab_fade(double t, bool reduce_motion) { return curve_fade_in(t, reduce_motion); }

ElementStyle tree_row_enter(double t) { return {t, (1 - t) * -4.0, {}, {}}; }

ElementStyle tree_scrollbar(double t, double from, double to) { return {curve_lerp(from, to, t), {}, {}, {}}; }

ElementStyle tree_chevron(double t, double from, double to) { return {{}, {}, {}, curve_lerp(from, to, t)}; }

QPointF tree_selection(double t, QPointF from, QPointF to) { return from + t * (to - from); }

// t = 1 lands on the angle of t = 0, so cycles join without a jump.
ElementStyle spinner(double t) { return {{}, {}, {}, 2 * std::numbers::pi * t}; }

// The inset shifts both ends: 10 to 40 at t = 0.5 gives 27.
ElementStyle toolbar_indicator(double t, double from, double to) { return {{}, from + 2 + (to - from) * t, {}, {}}; }

// Endpoints are in units, not pixels: 1 to 2 at t = 0.5 gives 66.
ElementStyle workspace_indicator(double t, double from, double to) { return {{}, {}, 44 * curve_lerp(from, to, t), {}}; }

ElementStyle image_width_presets(double t) { return {t, {}, {}, {}}; }

}  // namespace kova::framework::curves
