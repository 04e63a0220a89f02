// What a list draws of a running drag besides its rows: the empty gap line, the slot marker
// (render_drag_overlay), the highlights behind receiving folders (render_drop_overlay) and the
// badge a drop-target folder row shows in place of its icon.
//
//   tree_drag::render_drop_overlay(p, drag, list_rect, scroll + 8, 8, theme);
//   tree_drag::render_drag_overlay(p, drag, list_rect, scroll + 8, 8, theme);
//   if (drag.is_drop_target(row.path)) tree_drag::drop_target_badge(p, icon_box.topLeft(), theme);
#pragma once

#include <QPointF>
#include <QRectF>

#include "themes/theme.h"
#include "tree_drag/tree_drag.h"

class QPainter;

namespace kova::tree_drag {

// The gap line at `line`: full width, 30 px high, drawn empty.
QRectF gap_row(const QRectF& list, std::size_t line);
// Both overlays clip to `list` (the list's rectangle in the painter's coordinates).
void render_drag_overlay(QPainter& painter, const TreeDrag& drag, const QRectF& list, float origin_y, float inset_x,
                         const Theme& theme);
void render_drop_overlay(QPainter& painter, TreeDrag& drag, const QRectF& list, float origin_y, float inset_x,
                         const Theme& theme);
// A 14 x 14 open folder with a small arrow box at its bottom-right corner.
void drop_target_badge(QPainter& painter, QPointF top_left, const Theme& theme);

// The boxes in the painter's coordinates.
QRectF overlay_rect(const OverlayBox& box, const QRectF& list);

}  // namespace kova::tree_drag
