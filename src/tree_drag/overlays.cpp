/*
 * Paints the parts of a running drag that are not rows. Each overlay function asks the TreeDrag
 * for its boxes, shifts them from list-relative to painter coordinates with overlay_rect, and
 * fills them as rounded rectangles clipped to the list. With no box to show they return before
 * touching the painter, and otherwise they restore its state on the way out.
 */
#include "tree_drag/overlays.h"

#include <QPainter>
#include <QPainterPath>

#include "components/icons.h"
#include "themes/color.h"

namespace kova::tree_drag {

namespace {

void fill_overlay_box(QPainter& p, const QRectF& r, float radius, QColor c) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  p.fillPath(path, c);
}

}  // namespace

QRectF gap_row(const QRectF& list, std::size_t line) {
  return {list.left(), list.top() + static_cast<double>(line) * kLineHeight, list.width(), kLineHeight};
}

// The width comes from two insets, so a box follows the list's width: for a list at x 10 and 200
// wide, left 8 and right_inset 8 give x 18 and width 184. A list narrower than its insets gives
// width 0, not a negative one.
QRectF overlay_rect(const OverlayBox& box, const QRectF& list) {
  const double left = list.left() + box.left, right = list.right() - box.right_inset;
  return {left, list.top() + box.top, std::max(0.0, right - left), box.height};
}

void render_drag_overlay(QPainter& painter, const TreeDrag& drag, const QRectF& list, float origin_y, float inset_x,
                         const Theme& theme) {
  const auto marker = drag.marker_box(origin_y, inset_x);
  if (!marker) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Intersecting keeps a clip the caller has already set; the default operation would replace it.
  painter.setClipRect(list, Qt::IntersectClip);
  fill_overlay_box(painter, overlay_rect(*marker, list), marker->radius, color::to_qcolor(theme.sidebar_active));
  painter.restore();
}

void render_drop_overlay(QPainter& painter, TreeDrag& drag, const QRectF& list, float origin_y, float inset_x,
                         const Theme& theme) {
  const auto boxes = drag.highlight_boxes(origin_y, inset_x);
  if (boxes.empty()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setClipRect(list, Qt::IntersectClip);
  for (const auto& box : boxes) {
    if (box.opacity <= 0) continue;
    fill_overlay_box(painter, overlay_rect(box, list), box.radius,
                     color::to_qcolor(color::with_alpha_factor(theme.sidebar_active, box.opacity)));
  }
  painter.restore();
}

void drop_target_badge(QPainter& painter, QPointF top_left, const Theme& theme) {
  const QColor ink = color::to_qcolor(theme.foreground);
  components::paint_icon(painter, components::Icon::FolderOpen, QRectF(top_left, QSizeF(14, 14)), ink);
  // 14 + 3 - 9 = 8, so the arrow box covers 8 to 17 px and sticks out 3 px past the icon on the
  // right and bottom.
  const QRectF arrow(top_left + QPointF(14 + 3 - 9, 14 + 3 - 9), QSizeF(9, 9));
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  fill_overlay_box(painter, arrow, 2, color::to_qcolor(theme.sidebar_active));
  painter.restore();
  components::paint_icon(painter, components::Icon::ArrowDown, arrow, ink);
}

}  // namespace kova::tree_drag
