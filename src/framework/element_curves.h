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
  std::optional<double> opacity;
  std::optional<double> offset;    // px along the element's own axis
  std::optional<double> width;     // px
  std::optional<double> rotation;  // radians, scale 1
};

// Popups and menus of the animated popup builder: 4 px below (raised) or 3 px above at the start.
ElementStyle popup_enter(double t, bool reduce_motion, bool raised);
// The editor's overlay frame, settling 4 px down.
ElementStyle overlay_frame(double t);
// The table controls, moving 4 × `scale` px; `no_motion` keeps them in place.
ElementStyle table_controls(double t, double scale, bool no_motion);
// A document tab entering the strip, and the fade of its title.
ElementStyle tab_enter(double t, bool reduce_motion);
ElementStyle tab_fade(double t, bool reduce_motion);
// The explorer: rows entering, the scrollbar's opacity and the chevron's angle from `from` to `to`.
ElementStyle tree_row_enter(double t);
ElementStyle tree_scrollbar(double t, double from, double to);
ElementStyle tree_chevron(double t, double from, double to);
// The explorer's selection highlight between the old and the new row's position.
QPointF tree_selection(double t, QPointF from, QPointF to);
// The loading spinner: one full turn per cycle.
ElementStyle spinner(double t);
// The toolbar's mode indicator (2 px inset) and the workspace indicator's width of 44 px units.
ElementStyle toolbar_indicator(double t, double from, double to);
ElementStyle workspace_indicator(double t, double from, double to);
// The image width presets popover.
ElementStyle image_width_presets(double t);

}  // namespace kova::framework::curves
