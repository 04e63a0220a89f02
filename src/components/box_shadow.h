// One CSS-style box shadow under a rounded rectangle: the shape moved by the offset, grown by
// the spread and softened over the blur radius.
//
//   paint_box_shadow(p, card, 15, {near, 0, 1, 2, 0});
#pragma once

#include <QPainter>
#include <QRectF>

#include "themes/color.h"

namespace kova::components {

void paint_box_shadow(QPainter& p, const QRectF& rect, double radius, const color::BoxShadow& shadow);

}  // namespace kova::components
