/*
 * Draws keyboard focus rings as rounded strokes and compares two colours by luminance; the inner
 * ring only shrinks the box and radius before handing over to the plain one, so both share its
 * size check.
 */
#include "framework/focus_ring.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace kova::framework {

void paint_focus_ring(QPainter& p, const QRectF& box, double radius, const QColor& color, double width) {
  // A box with no room between opposite strokes gets no ring: at width 2, one 4 px high is
  // skipped.
  if (box.width() <= width * 2 || box.height() <= width * 2 || width <= 0) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(color, width);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // The stroke is centred on its path: half a width inside the box keeps it all inside.
  const double half = width / 2;
  // Radius 5 and width 2 give a path radius of 4, so the stroke's outer edge curves at 5.
  const double r = std::max(0.0, radius - half);
  p.drawRoundedRect(box.adjusted(half, half, -half, -half), r, r);
  p.restore();
}

void paint_inner_focus_ring(QPainter& p, const QRectF& box, double radius, const QColor& color, double width) {
  paint_focus_ring(p, box.adjusted(width, width, -width, -width), std::max(0.0, radius - width), color, width);
}

double contrast_ratio(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double x = luminance(a), y = luminance(b);
  // Argument order does not matter; black and white give 1.05 / 0.05 = 21.
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

}  // namespace kova::framework
