// The horizontal slider: a track, its fill up to the value, and a round knob that grows by up to
// 15 % with a faint halo while hovered or pressed. A press on it grabs the pointer, so the moves
// and the release still reach it outside its bounds. From the keyboard: Left and Down one step
// back, Right and Up one on, Page Down and Page Up a page, Home and End to the ends; it draws
// the focus ring while it has the keyboard.
//
//   auto* zoom = components::slider("zoom-slider", style, 0.25, [](double f, bool dragging) { ... }, bar);
//   zoom->set_value(0.5);                      // from the model; no callback
//
// The geometry is a pure function (`slider_geometry`), so tests check it without pixels.
#pragma once

#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "themes/color.h"
#include "themes/theme.h"

namespace kova::components {

struct SliderStyle {
  color::Hsla track, fill, ring, knob;
  float knob_radius = 7;      // r
  float track_thickness = 4;  // d
  bool flat_knob = false;     // no border on the knob
  float height = 0;           // the element's height; 0: room for the emphasised knob
};

// The three looks the callers choose from: the toolbar's and the compact layout's width
// sliders (Standard), the settings rows (Large) and the status-bar zoom (Zoom).
enum class SliderLook : std::uint8_t { Standard, Large, Zoom };
SliderStyle slider_style(SliderLook look, const Theme& theme);

struct SliderGeometry {
  float track_start = 0, track_length = 1, centre_y = 0;
  QRectF track, fill;
  QPointF knob_centre;
  float knob_radius = 0;                // t = (1 + 0.15 emphasis) r
  std::optional<float> halo_radius;     // t + 3, only while emphasised
  float halo_alpha_factor = 0;          // 0.2 emphasis
};

// Where the parts of a slider go in bounds `b` for `value` (0..1) and `emphasis` (0..1).
SliderGeometry slider_geometry(const QRectF& b, float knob_radius, float track_thickness, float value, float emphasis);
// What Page Up and Page Down move by for a key step of `step`: a quarter of the range, in whole
// steps.
double slider_page_step(double step);
// The value under the pointer: clamp((x - track start) / track length, 0, 1).
float slider_fraction(const QRectF& b, float knob_radius, float pointer_x);

class Slider : public QWidget {
 public:
  // Gets each new value and whether the knob is still held.
  using ChangeCallback = std::function<void(double fraction, bool dragging)>;
  Slider(const std::string& id, SliderStyle style, double value, ChangeCallback on_change, QWidget* parent = nullptr);
  double value() const { return value_; }
  void set_value(double value);
  void set_style(SliderStyle style);
  // Hover or press progress of the knob (0 at rest); the owner animates it.
  void set_emphasis(float emphasis);
  bool dragging() const { return dragging_; }
  // What one Left or Right press moves it by.
  void set_key_step(double step) { step_ = step; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void change(double fraction);
  SliderStyle style_;
  double value_ = 0;
  float emphasis_ = 0;
  bool dragging_ = false;  // set by a press inside, shared by the move and release
  double step_ = 0.05;
  ChangeCallback on_change_;
};

Slider* slider(const std::string& id, SliderStyle style, double value, Slider::ChangeCallback on_change,
               QWidget* parent = nullptr);

}  // namespace kova::components
