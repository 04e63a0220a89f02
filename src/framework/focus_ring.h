// The ring a control that has the keyboard draws over its own look: a rounded stroke laid
// inside its box, so the control keeps its size and its neighbours are not painted over.
//
//   if (hasFocus()) framework::paint_focus_ring(p, QRectF(rect()), 5, accent);
#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace kova::framework {

inline constexpr double kFocusRingWidth = 2;

// Strokes the ring `width` px wide just inside `box`, its outer corners rounded by `radius`.
// The painter's pen, brush and hints are left as they were.
void paint_focus_ring(QPainter& p, const QRectF& box, double radius, const QColor& color,
                      double width = kFocusRingWidth);

}  // namespace kova::framework
