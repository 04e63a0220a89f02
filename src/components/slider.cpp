/*
 * Implements a horizontal slider whose value is a fraction from 0 to 1. Mouse positions become
 * fractions through slider_fraction, keys add or subtract steps, and both end in change, which
 * clamps, stores, repaints and then notifies. Painting and hit testing share slider_geometry, so
 * the knob is drawn where a press at that value would land. set_value also clamps and repaints but
 * does not call the callback, so the owner can push a value without an echo.
 */
#include "components/slider.h"

#include "framework/focus_ring.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "framework/element.h"

namespace kova::components {

SliderGeometry slider_geometry(const QRectF& b, float r, float d, float value, float emphasis) {
  SliderGeometry g;
  g.track_start = static_cast<float>(b.x()) + r;
  g.centre_y = static_cast<float>(b.y() + b.height() / 2);
  // The knob's radius is kept free at both ends: 160 px with radius 8 gives a 144 px track, and
  // value 0.5 puts the knob at x 80. The minimum of 1 keeps slider_fraction from dividing by zero.
  g.track_length = std::max(static_cast<float>(b.width()) - 2 * r, 1.0f);
  g.track = QRectF(g.track_start, g.centre_y - d / 2, g.track_length, d);
  g.fill = QRectF(g.track_start, g.centre_y - d / 2, g.track_length * value, d);
  g.knob_centre = QPointF(g.track_start + value * g.track_length, g.centre_y);
  // At full emphasis a radius of 8 grows to 9.2, with a halo of 12.2.
  g.knob_radius = (1 + 0.15f * emphasis) * r;
  if (emphasis > 0) {
    g.halo_radius = g.knob_radius + 3;
    g.halo_alpha_factor = 0.2f * emphasis;
  }
  return g;
}

float slider_fraction(const QRectF& b, float r, float x) {
  // Thickness, value and emphasis do not affect the track's start or length, so zeros will do.
  // With the 144 px track above, x 44 gives (44 - 8) / 144 = 0.25.
  const SliderGeometry g = slider_geometry(b, r, 0, 0, 0);
  return std::clamp((x - g.track_start) / g.track_length, 0.0f, 1.0f);
}

Slider::Slider(const std::string& id, SliderStyle style, double value, ChangeCallback on_change, QWidget* parent)
    : QWidget(parent), style_(style), value_(std::clamp(value, 0.0, 1.0)), on_change_(std::move(on_change)) {
  framework::set_element_id(this, id);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
}

SliderStyle slider_style(SliderLook look, const Theme& t) {
  // The shared colours are set first because the looks below override some of them.
  SliderStyle s;
  s.track = t.border;
  s.fill = t.accent;
  s.ring = t.accent;
  s.knob = t.surface;
  switch (look) {
    case SliderLook::Standard:
      s.knob_radius = 8;
      s.height = 20;
      break;
    case SliderLook::Large:
      s.knob_radius = 7.5f;
      s.track_thickness = 8;
      s.knob = t.accent;
      s.flat_knob = true;
      s.height = 24;
      break;
    case SliderLook::Zoom:
      s.knob_radius = 7;
      s.fill = t.border;
      s.height = 20;
      break;
  }
  return s;
}

QSize Slider::sizeHint() const {
  if (style_.height > 0) return {160, static_cast<int>(std::ceil(style_.height))};
  // Without a set height, room is left for the halo at full emphasis: radius 8 needs 2 * (9.2 + 3)
  // = 24.4, so 25 px.
  const int h = static_cast<int>(std::ceil(2 * (style_.knob_radius * 1.15f + 3)));
  return {160, h};
}

void Slider::set_value(double value) {
  value_ = std::clamp(value, 0.0, 1.0);
  update();
}

void Slider::set_style(SliderStyle style) {
  style_ = style;
  update();
}

void Slider::set_emphasis(float emphasis) {
  emphasis_ = std::clamp(emphasis, 0.0f, 1.0f);
  update();
}

void Slider::change(double fraction) {
  value_ = std::clamp(fraction, 0.0, 1.0);
  update();
  // Called last, so a callback that reads the slider sees the new value. The second argument tells
  // whether a drag is still going on.
  if (on_change_) on_change_(value_, dragging_);
}

void Slider::paintEvent(QPaintEvent*) {
  const SliderGeometry g = slider_geometry(QRectF(rect()), style_.knob_radius, style_.track_thickness,
                                           static_cast<float>(value_), emphasis_);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const double d = style_.track_thickness;
  p.setBrush(color::to_qcolor(style_.track));
  p.drawRoundedRect(g.track, d / 2, d / 2);
  p.setBrush(color::to_qcolor(style_.fill));
  p.drawRoundedRect(g.fill, d / 2, d / 2);
  if (g.halo_radius) {
    color::Hsla halo = style_.ring;
    halo.a *= g.halo_alpha_factor;
    p.setBrush(color::to_qcolor(halo));
    p.drawEllipse(g.knob_centre, *g.halo_radius, *g.halo_radius);
  }
  p.setBrush(color::to_qcolor(style_.knob));
  // A flat knob keeps the NoPen set above and so has no outline.
  if (!style_.flat_knob) p.setPen(QPen(color::to_qcolor(style_.ring), 2));
  p.drawEllipse(g.knob_centre, g.knob_radius, g.knob_radius);
  if (hasFocus()) framework::paint_focus_ring(p, QRectF(rect()), height() / 2.0, color::to_qcolor(style_.ring));
}

void Slider::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
  // Qt keeps sending this widget the moves and the release of a press that began on it.
  dragging_ = true;
  change(slider_fraction(QRectF(rect()), style_.knob_radius, static_cast<float>(e->position().x())));
}

void Slider::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging_ || !(e->buttons() & Qt::LeftButton)) return;
  change(slider_fraction(QRectF(rect()), style_.knob_radius, static_cast<float>(e->position().x())));
}

void Slider::mouseReleaseEvent(QMouseEvent* e) {
  if (!dragging_ || e->button() != Qt::LeftButton) return;
  // Cleared before change, so the callback gets a closing report with false even if the pointer
  // has not moved since the last one.
  dragging_ = false;
  change(slider_fraction(QRectF(rect()), style_.knob_radius, static_cast<float>(e->position().x())));
}

// Rounds a quarter of the range up to whole steps: 0.1 gives 3 steps, 0.3. The small subtraction
// keeps a quotient just above a whole number, through rounding error, from adding a step. The
// negated test also catches NaN.
double slider_page_step(double step) {
  if (!(step > 0)) return 0.25;
  return std::ceil(0.25 / step - 1e-9) * step;
}

void Slider::keyPressEvent(QKeyEvent* e) {
  // Combinations with these modifiers are left to the base class, so the parent can still use
  // them; Shift does not count here.
  if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
    QWidget::keyPressEvent(e);
    return;
  }
  switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
      change(value_ - step_);
      break;
    case Qt::Key_Right:
    case Qt::Key_Up:
      change(value_ + step_);
      break;
    case Qt::Key_PageDown:
      change(value_ - slider_page_step(step_));
      break;
    case Qt::Key_PageUp:
      change(value_ + slider_page_step(step_));
      break;
    case Qt::Key_Home:
      change(0);
      break;
    case Qt::Key_End:
      change(1);
      break;
    default:
      QWidget::keyPressEvent(e);
      return;
  }
  // Handled keys are accepted even at the ends of the range, where the callback runs again with an
  // unchanged value.
  e->accept();
}

Slider* slider(const std::string& id, SliderStyle style, double value, Slider::ChangeCallback on_change,
               QWidget* parent) {
  return new Slider(id, style, value, std::move(on_change), parent);
}

}  // namespace kova::components
