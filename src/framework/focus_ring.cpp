#include "framework/focus_ring.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

namespace kova::framework {

void paint_focus_ring(QPainter& p, const QRectF& box, double radius, const QColor& color, double width) {
  if (box.width() <= width * 2 || box.height() <= width * 2 || width <= 0) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(color, width);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // The stroke is centred on its path: half a width inside the box keeps it all inside.
  const double half = width / 2;
  const double r = std::max(0.0, radius - half);
  p.drawRoundedRect(box.adjusted(half, half, -half, -half), r, r);
  p.restore();
}

}  // namespace kova::framework
