// The turning arrow of a folder-tree row whose listing loads (the root's in the accent colour,
// a folder's in the muted one): "icons/rotate-ccw.svg" at 12 px in a 16 px slot, one turn per
// 0.9 s, still under reduced motion.
//
//   explorer_ui::paint_loading_spinner(p, slot, accent, explorer_ui::loading_spinner_angle(now, reduced));
#pragma once

#include <QColor>
#include <QRectF>

#include "framework/clock.h"

class QPainter;

namespace kova::explorer_ui {

inline constexpr framework::Millis kLoadingTurn{900};

// Degrees turned at `now`, counted from `since` (when the row began to show it).
double loading_spinner_angle(framework::Instant since, framework::Instant now, bool reduced_motion);
void paint_loading_spinner(QPainter& painter, const QRectF& slot, const QColor& colour, double degrees);

}  // namespace kova::explorer_ui
