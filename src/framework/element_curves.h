// The style each animated element takes at eased progress t (0..1): one function per element, so
// that every render that animates one of them draws the same curve.
//
//   const auto style = curves::popup_enter(eased, reduce_motion, raised);
//   effect->setOpacity(style.opacity.value_or(1));
//
// A property left empty is one the element's animation does not touch.
#pragma once

#include <QPointF>

#include <optional>

namespace kova::framework::curves {

struct ElementStyle {
  std::optional<float> opacity;
  std::optional<float> offset;    // px along the element's own axis
  std::optional<float> width;     // px
  std::optional<float> rotation;  // radians, scale 1
};

// Popups and menus of the animated popup builder: 4 px below (raised) or 3 px above at the start.
ElementStyle popup_enter(float t, bool reduce_motion, bool raised);
// The editor's overlay frame, settling 4 px down.
ElementStyle overlay_frame(float t);
// The table controls, moving 4 × `scale` px; `no_motion` keeps them in place.
ElementStyle table_controls(float t, float scale, bool no_motion);
// A document tab entering the strip, and the fade of its title.
ElementStyle tab_enter(float t, bool reduce_motion);
ElementStyle tab_fade(float t, bool reduce_motion);
// The explorer: rows entering, the scrollbar's opacity and the chevron's angle from `from` to `to`.
ElementStyle tree_row_enter(float t);
ElementStyle tree_scrollbar(float t, float from, float to);
ElementStyle tree_chevron(float t, float from, float to);
// The explorer's selection highlight between the old and the new row's position.
QPointF tree_selection(float t, QPointF from, QPointF to);
// The loading spinner: one full turn per cycle.
ElementStyle spinner(float t);
// The toolbar's mode indicator (2 px inset) and the workspace indicator's width of 44 px units.
ElementStyle toolbar_indicator(float t, float from, float to);
ElementStyle workspace_indicator(float t, float from, float to);
// The image width presets popover.
ElementStyle image_width_presets(float t);

}  // namespace kova::framework::curves
