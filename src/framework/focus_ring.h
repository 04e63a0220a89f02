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
// The same ring set in by one ring width, for a control on a strong fill whose ring takes a
// light colour: a band of the fill stays between the ring and what lies around the control.
void paint_inner_focus_ring(QPainter& p, const QRectF& box, double radius, const QColor& color,
                            double width = kFocusRingWidth);

// The contrast ratio of two colours (1 to 21, by their relative luminance); a ring reads at 3.
double contrast_ratio(const QColor& a, const QColor& b);

}  // namespace kova::framework
