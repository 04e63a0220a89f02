/*
 * Turns the time since a row began to load into an angle and draws the arrow icon turned by that
 * angle about the slot's centre. The two functions share no state: the caller passes the angle
 * from one to the other.
 */
#include "components/loading_spinner.h"

#include <QPainter>

#include <cmath>
#include <numbers>

#include "components/icons.h"
#include "framework/element_curves.h"

namespace kova::explorer_ui {

double loading_spinner_angle(framework::Instant since, framework::Instant now, bool reduced_motion) {
  if (reduced_motion || now <= since) return 0;
  const double turn = std::chrono::duration<double>(now - since).count() /
                      std::chrono::duration<double>(kLoadingTurn).count();
  // Only the fraction of a turn reaches the curve: 2250 ms is 2.5 turns, so it is sampled at 0.5.
  const double radians = *framework::curves::spinner(turn - std::floor(turn)).rotation;
  return radians * 180.0 / std::numbers::pi;
}

void paint_loading_spinner(QPainter& painter, const QRectF& slot, const QColor& colour, double degrees) {
  painter.save();
  painter.translate(slot.center());
  painter.rotate(degrees);
  components::paint_icon(painter, components::Icon::RotateCcw, QRectF(-6, -6, 12, 12), colour);
  painter.restore();
}

}  // namespace kova::explorer_ui
