// The status cluster's chips: the zoom, writing statistics and lint triggers and the edit-lock
// button. They float over the document text, so most of their paints are for the text moving
// below them: while a chip's look stays the same it repaints from what it kept of itself.
//
//   StatusTrigger zoom(kStatusZoom, cluster);
//   zoom.set_look(look);             // a new look: the next paint paints anew
//   zoom.paint_chip(painter, true);  // from what is kept, built first when need be
#pragma once

#include <QFont>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "framework/card_cache.h"
#include "themes/theme.h"
#include "workspace_panels/status_bar.h"

namespace kova::workspace_panels {

namespace status {
// The cluster's interface font at `px` pixels.
QFont ui_font(const QWidget* w, float px, int weight);
}  // namespace status

// A chip of the cluster: a rounded card over its soft shadow, with its contents inside. Its
// edge layers are the shadow's rings, the keyboard's ring while focused, the fill and the border.
class StatusChip : public QWidget {
 public:
  using QWidget::QWidget;
  // The chip onto `p` (set up as for its paint event), from what is kept of it (built first
  // when need be) or painted anew; false when it was to come from what is kept but could not
  // and was painted anew.
  bool paint_chip(QPainter& p, bool kept);
  const framework::CardCache& kept() const { return kept_; }

 protected:
  // What the chip shows changed: the next paint paints anew.
  void changed() { ++version_; }
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;

  // The chip's outline (half a pixel in from whole pixels) and its corners' radius.
  virtual QRectF chip_rect() const = 0;
  virtual float chip_radius() const = 0;
  virtual color::BoxShadow shadow() const = 0;
  virtual float focus_radius() const = 0;
  virtual QColor fill() const = 0;
  virtual QColor border() const = 0;
  // The text or the icon, inside the chip.
  virtual void paint_contents(QPainter& p) const = 0;

  // The theme and the focus the chip paints with, taken at the start of each paint.
  Theme theme_;
  bool focused_ = false;

 private:
  // Takes the theme, the focus and the hover; a change of any is a change of the chip.
  void take_state();
  void paint_all(QPainter& p) const;
  int edge_layer_count() const;
  void paint_edge_layer(QPainter& p, int index) const;
  // Where the chip is opaque whatever lies below: all but its edge pixels and corners' squares.
  QRegion inside() const;
  // Whether the chip's outline runs along whole pixels with a whole radius.
  bool on_whole_pixels() const;
  framework::CardCache::Card card_of(qreal ratio);
  bool paint_kept(QPainter& p);

  bool state_taken_ = false;
  bool hovered_ = false;
  uint64_t version_ = 1;
  uint64_t painted_ = 0;  // what the last paint anew painted
  framework::CardCache kept_;
};

struct TriggerLook {
  QString text;        // zoom and lint: the value; statistics: the unit follows the count
  QString unit;        // statistics only
  RollingCount count;  // statistics only
  QString label;
  float scale = 1;
  float lift = 0;  // motion value X
  bool reduced = false;
  bool operator==(const TriggerLook&) const = default;
};

class StatusTrigger : public StatusChip {
 public:
  StatusTrigger(uint8_t kind, QWidget* parent);
  std::function<void()> on_toggle;
  std::function<void(bool)> on_hover;

  void set_look(TriggerLook look);
  int wanted_width() const;
  QString shown_text() const;

 protected:
  QRectF chip_rect() const override;
  float chip_radius() const override { return 8 * look_.scale; }
  color::BoxShadow shadow() const override;
  float focus_radius() const override { return chip_radius() + 3; }
  QColor fill() const override;
  QColor border() const override;
  void paint_contents(QPainter& p) const override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  uint8_t kind_;
  TriggerLook look_;
};

// The edit-lock button at the cluster's start: locked while the document is read-only or locked.
class EditLockButton : public StatusChip {
 public:
  explicit EditLockButton(QWidget* parent);
  std::function<void()> on_toggle;

  void set_locked(bool locked, const QString& tooltip);
  bool locked() const { return locked_; }

 protected:
  QRectF chip_rect() const override;
  float chip_radius() const override { return 8; }
  color::BoxShadow shadow() const override;
  float focus_radius() const override { return 11; }
  QColor fill() const override;
  QColor border() const override;
  void paint_contents(QPainter& p) const override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  bool locked_ = false;
};

}  // namespace kova::workspace_panels
