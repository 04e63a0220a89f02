// The status cluster's chips: their looks, their painting and what they keep of it.
#include "workspace_panels/status_chips.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "components/icons.h"
#include "framework/element.h"
#include "framework/focus.h"
#include "framework/overlay.h"
#include "framework/surface.h"
#include "themes/color.h"
#include "themes/resolve.h"
#include "themes/transition.h"

namespace kova::workspace_panels {

namespace {

// A few widening rings stand in for the blur.
int shadow_rings(const color::BoxShadow& s) {
  // A fully transparent shadow contributes no layer at all, which also keeps paint_shadow_ring
  // from dividing by zero steps.
  if (s.color.a <= 0) return 0;
  // One ring for every two pixels of blur, rounded up: a blur of 9 gives 5. Without blur there is
  // still one ring, so a hard shadow gets drawn.
  return std::max(1, static_cast<int>(std::ceil(s.blur / 2)));
}

// Ring `index` of the shadow, the widest first.
void paint_shadow_ring(QPainter& p, const QRectF& r, float radius, const color::BoxShadow& s, int index) {
  const int steps = shadow_rings(s);
  // Index 0 becomes i = steps, the widest. With blur 8 and spread 0 there are 4 rings, growing by
  // 4, 3, 2 and 1 pixels.
  const int i = steps - index;
  QColor c = color::to_qcolor(s.color);
  // The rings overlap, so each takes an equal share of the alpha: they add up close to the chip
  // and thin out to a single ring at the rim.
  const float alpha = c.alphaF() / static_cast<float>(steps);
  const float grow = s.spread + s.blur * static_cast<float>(i) / static_cast<float>(steps) / 2;
  QColor ring = c;
  ring.setAlphaF(std::clamp(alpha, 0.0f, 1.0f));
  QPainterPath path;
  path.addRoundedRect(r.translated(s.x, s.y).adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
  p.fillPath(path, ring);
}

// The pixel lines from half a pixel within a chip's outline (its border one pixel wide), and
// its corners' radius in whole pixels.
struct InnerPixels {
  // The order of the fields matters, since callers unpack them by position. Right and bottom are
  // exclusive: the last inner pixel is right - 1.
  int radius, left, top, right, bottom;
};
InnerPixels inner_pixels(const QRectF& c, float radius) {
  // A chip from 0.5 to 57.5 gives left 1 and right 57, so columns 1 to 56 are inner and 0 and 57
  // belong to the border.
  return {static_cast<int>(std::ceil(radius)), static_cast<int>(std::ceil(c.left() + 0.5)),
          static_cast<int>(std::ceil(c.top() + 0.5)), static_cast<int>(std::floor(c.right() - 0.5)),
          static_cast<int>(std::floor(c.bottom() - 0.5))};
}

}  // namespace

QFont status::ui_font(const QWidget* w, float px, int weight) {
  QFont f = w->font();
  // Sizes snap to whole pixels, so a scaled 13 * 1.04 = 13.52 becomes 14. The floor of 1 is there
  // because Qt rejects a pixel size of zero or less.
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(px))));
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

// ---- what every chip keeps ----

void StatusChip::take_state() {
  Theme t = theme::current();
  const bool focused = hasFocus(), hovered = underMouse();
  // Compared before the fields are overwritten, and the first call counts as a change. The
  // painting code reads this snapshot, so it has to be taken before layers are counted or drawn.
  if (!state_taken_ || !(t == theme_) || focused != focused_ || hovered != hovered_) changed();
  state_taken_ = true;
  theme_ = std::move(t);
  focused_ = focused;
  hovered_ = hovered;
}

// The last two are the fill and the border. The order here, shadow rings, focus ring, fill,
// border, must match the index arithmetic in paint_edge_layer.
int StatusChip::edge_layer_count() const { return shadow_rings(shadow()) + (focused_ ? 1 : 0) + 2; }

void StatusChip::paint_edge_layer(QPainter& p, int index) const {
  // Set for each layer, because the card cache may ask for a single layer on a painter of its own.
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF chip = chip_rect();
  const float radius = chip_radius();
  const color::BoxShadow s = shadow();
  const int rings = shadow_rings(s);
  if (index < rings) {
    paint_shadow_ring(p, chip, radius, s, index);
    return;
  }
  index -= rings;
  // The decrement happens only when focused, so the focus ring uses up one index. With 4 shadow
  // rings and focus, index 4 is the focus ring, 5 the fill and 6 the border; without focus, 4 is
  // the fill and 5 the border.
  if (focused_ && index-- == 0) {
    QPainterPath ring;
    // A filled shape three pixels larger than the chip; the fill painted after it covers the
    // middle and leaves a band around the outline.
    ring.addRoundedRect(chip.adjusted(-3, -3, 3, 3), focus_radius(), focus_radius());
    p.fillPath(ring, color::to_qcolor(theme_.accent, 0.45f));
    return;
  }
  QPainterPath path;
  path.addRoundedRect(chip, radius, radius);
  if (index == 0) {
    p.fillPath(path, fill());
  } else {
    p.setPen(QPen(border(), 1));
    p.drawPath(path);
  }
}

void StatusChip::paint_all(QPainter& p) const {
  for (int i = 0, n = edge_layer_count(); i < n; ++i) paint_edge_layer(p, i);
  paint_contents(p);
}

QRegion StatusChip::inside() const {
  // The border is one pixel wide along the outline: from half a pixel within it every pixel
  // is wholly the fill's, away from the rounded corners.
  const auto [r, left, top, right, bottom] = inner_pixels(chip_rect(), chip_radius());
  // A chip too small for its corners has no such area. At 28 pixels high with a radius of 14, the
  // inner height of 26 is not above 28, so the region is empty.
  if (right - left <= 2 * r || bottom - top <= 2 * r) return {};
  // QRect includes both corner points, hence the - 1 on the exclusive edges.
  const QRect whole(QPoint(left, top), QPoint(right - 1, bottom - 1));
  // Two overlapping strips form a cross that leaves out the corner squares. For a 58 by 28 chip
  // with radius 8 they are rows 9 to 18 at full width and columns 9 to 48 at full height.
  QRegion in(whole.adjusted(0, r, 0, -r));
  in += whole.adjusted(r, 0, -r, 0);
  // A lifted or enlarged chip can reach past the widget, where nothing can be painted.
  return in & rect();
}

bool StatusChip::on_whole_pixels() const {
  // Off them (in the zoom chip's pop, midway through a lift) the border's segments may meet
  // where a pixel takes it twice outside the corners' squares, which no kept layer gives.
  const QRectF c = chip_rect().adjusted(-0.5, -0.5, 0.5, 0.5);
  // The border's outer edges must be whole numbers, and so must the radius. A resting chip
  // starting at 0.5 passes with 0; a lift of 0.3 puts the top at -0.3 and fails.
  for (const qreal v : {c.left(), c.top(), c.right(), c.bottom(), qreal(chip_radius())})
    if (v != std::round(v)) return false;
  return true;
}

framework::CardCache::Card StatusChip::card_of(qreal ratio) {
  framework::CardCache::Card card;
  card.size = size();
  card.ratio = ratio;
  card.inside = inside();
  // Contents and edge share one version, so any change to the chip renews both. The callbacks
  // below capture this, so the card must not outlive the chip.
  card.content = version_;
  card.edge = version_;
  card.edge_layers = edge_layer_count();
  card.paint_edge_layer = [this](QPainter& q, int i) { paint_edge_layer(q, i); };
  // A border one device pixel wide is drawn segment by segment, and where they meet, in the
  // rounded corners, a pixel may take it twice: there it is painted anew, over the kept rings
  // and fill, which blend each pixel once.
  card.direct_from = card.edge_layers - 1;
  // From a ratio of 2 the border is at least two device pixels wide, and its corners need no
  // separate treatment.
  if (ratio < 2) {
    const QRectF c = chip_rect();
    const auto [r, left, top, right, bottom] = inner_pixels(c, chip_radius());
    const int outer_left = static_cast<int>(std::floor(c.left() - 0.5)), outer_top = static_cast<int>(std::floor(c.top() - 0.5));
    const int outer_right = static_cast<int>(std::ceil(c.right() + 0.5)) - 1,
              outer_bottom = static_cast<int>(std::ceil(c.bottom() + 0.5)) - 1;
    // The squares run from the border's outer edge to the corners that inside() leaves out. With
    // radius 8 on a 58 by 28 chip, this one covers columns and rows 0 to 8, and the bottom right
    // one columns 49 to 57 and rows 19 to 27.
    card.edge_direct += QRect(QPoint(outer_left, outer_top), QPoint(left + r - 1, top + r - 1));
    card.edge_direct += QRect(QPoint(right - r, outer_top), QPoint(outer_right, top + r - 1));
    card.edge_direct += QRect(QPoint(outer_left, bottom - r), QPoint(left + r - 1, outer_bottom));
    card.edge_direct += QRect(QPoint(right - r, bottom - r), QPoint(outer_right, outer_bottom));
  }
  card.paint = [this](QPainter& q) { paint_all(q); };
  return card;
}

bool StatusChip::paint_kept(QPainter& p) {
  // False tells the caller that nothing was drawn and that it must paint the chip itself.
  if (!on_whole_pixels()) return false;
  // The horizontal scale of the device transform serves as the pixel ratio, which assumes a
  // painter that is not rotated.
  return kept_.paint_kept(card_of(p.deviceTransform().m11()), p);
}

// The result says whether the request was met: false only when kept painting was asked for and the
// chip had to be painted anew.
bool StatusChip::paint_chip(QPainter& p, bool kept) {
  take_state();
  if (kept && paint_kept(p)) return true;
  paint_all(p);
  painted_ = version_;
  return !kept;
}

void StatusChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Must come before the version check below, since a new theme, focus or hover is noticed only
  // here.
  take_state();
  // The first paint of a change paints anew (a chip that changes every frame, in a roll or a
  // hover's motion, keeps nothing); a paint of the same chip again, because what lies below
  // it changed, comes from what is kept.
  if (painted_ == version_ && paint_kept(p)) return;
  paint_all(p);
  painted_ = version_;
}

void StatusChip::resizeEvent(QResizeEvent* e) {
  // The chip's outline is derived from the widget's size.
  changed();
  QWidget::resizeEvent(e);
}

void StatusChip::changeEvent(QEvent* e) {
  // ui_font starts from the widget's font. Colours need no such event, because take_state compares
  // the theme at each paint.
  if (e->type() == QEvent::FontChange) changed();
  QWidget::changeEvent(e);
}

// ---- the trigger chip ----

StatusTrigger::StatusTrigger(uint8_t kind, QWidget* parent) : StatusChip(parent), kind_(kind) {
  framework::set_element_id(this, "status-trigger", kind);
  framework::make_tab_stop(this);
  setCursor(Qt::PointingHandCursor);
  // Makes Qt repaint when the pointer enters or leaves; the hover handlers here only report to the
  // owner.
  setAttribute(Qt::WA_Hover);
}

void StatusTrigger::set_look(TriggerLook look) {
  // Has to be compared before the new look is moved in.
  if (!(look == look_)) changed();
  look_ = std::move(look);
  framework::set_widget_tooltip(this, look_.label);
  setAccessibleName(look_.label);
  setAccessibleDescription(shown_text());
  const int w = wanted_width();
  // The size is touched only when the width differs, so a frame that merely moves or fades the
  // chip causes no new layout.
  if (w != width()) {
    setFixedSize(w, 28);
    updateGeometry();
  }
  update();
}

int StatusTrigger::wanted_width() const {
  // Measured at the unscaled 13 pixels, so the pop enlarges the drawing without changing the
  // widget's width.
  QFontMetricsF fm(status::ui_font(this, 13, 500));
  QString copy = look_.text;
  // The sizer keeps the width steady while digits change. Without a sizer the count must hold at
  // least one layer, as front() on an empty list is undefined.
  if (kind_ == kStatusStatistics) copy = (look_.count.sizer.isEmpty() ? look_.count.layers.front().text : look_.count.sizer) + look_.unit;
  const int minimum = kind_ == kStatusZoom ? 52 : 58;
  // Ten pixels of padding on each side: text 41.3 wide gives 42 + 20 = 62, while text 30 wide
  // gives 50 and falls back to the minimum.
  return std::max(minimum, static_cast<int>(std::ceil(fm.horizontalAdvance(copy))) + 20);
}

QString StatusTrigger::shown_text() const {
  if (kind_ != kStatusStatistics) return look_.text;
  // The outgoing number comes first during a roll, so the last layer is the current one.
  return look_.count.layers.back().text + look_.unit;
}

QRectF StatusTrigger::chip_rect() const {
  const float x = look_.lift;
  const float s = look_.scale;
  const QRectF full = rect();
  // Scaling is about the widget's centre; the lift then raises the chip by up to that many pixels,
  // unless motion is reduced.
  const QSizeF size(full.width() * s, 28 * s);
  QRectF chip(full.center().x() - size.width() / 2, full.center().y() - size.height() / 2, size.width(), size.height());
  if (!look_.reduced) chip.translate(0, -x);
  // Half a pixel inwards, so that the one pixel border covers whole pixels when the chip is at
  // rest.
  chip.adjust(0.5, 0.5, -0.5, -0.5);
  return chip;
}

color::BoxShadow StatusTrigger::shadow() const { return theme::floating_shadow(theme_, look_.lift, false); }

QColor StatusTrigger::fill() const {
  const Theme& t = theme_;
  return color::to_qcolor(color::mix_hsla(color::mix_hsla(t.surface, t.rail, 0.06f), t.surface, look_.lift));
}

QColor StatusTrigger::border() const {
  const Theme& t = theme_;
  return color::to_qcolor(
      color::mix_hsla(color::with_alpha_factor(t.border, 0.82f), color::mix_hsla(t.border, t.accent, 0.3f), look_.lift));
}

void StatusTrigger::paint_contents(QPainter& p) const {
  const QRectF chip = chip_rect();
  p.setPen(color::to_qcolor(color::mix_hsla(theme_.heading, theme_.foreground, look_.lift)));
  p.setFont(status::ui_font(this, 13 * look_.scale, 500));
  if (kind_ != kStatusStatistics) {
    p.drawText(chip, Qt::AlignCenter, look_.text);
    return;
  }
  // The count, then the unit; the count keeps its sizer's width while a roll runs.
  QFontMetricsF fm(p.font());
  const auto& c = look_.count;
  const QString sizer = c.sizer.isEmpty() ? c.layers.front().text : c.sizer;
  // The current number can be wider than the sizer in a font whose digits differ in width, so the
  // larger of the two counts.
  const double count_w = c.sizer.isEmpty() ? fm.horizontalAdvance(sizer)
                                           : std::max(fm.horizontalAdvance(sizer), fm.horizontalAdvance(c.layers.back().text));
  const double total = count_w + fm.horizontalAdvance(look_.unit);
  const double left = chip.center().x() - total / 2;
  for (const auto& layer : c.layers) {
    p.setOpacity(std::clamp(layer.opacity, 0.0f, 1.0f));
    const double w = fm.horizontalAdvance(layer.text);
    // Numbers are aligned to the right, next to the unit. In a count 32 wide, a number 16 wide
    // starts 16 pixels in.
    p.drawText(QRectF(left + (count_w - w), chip.top() + layer.offset, w + 1, chip.height()), Qt::AlignVCenter | Qt::AlignLeft,
               layer.text);
  }
  // The last layer may have been half faded; the unit is drawn in full.
  p.setOpacity(1);
  p.drawText(QRectF(left + count_w, chip.top(), total - count_w + 1, chip.height()), Qt::AlignVCenter | Qt::AlignLeft,
             look_.unit);
}

// Accepting the press makes this widget receive the release and keeps the click from its parent.
void StatusTrigger::mousePressEvent(QMouseEvent* e) { e->accept(); }

void StatusTrigger::mouseReleaseEvent(QMouseEvent* e) {
  e->accept();
  // Releasing outside the widget cancels the click.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && on_toggle) on_toggle();
}

void StatusTrigger::enterEvent(QEnterEvent*) {
  if (on_hover) on_hover(true);
}

void StatusTrigger::leaveEvent(QEvent*) {
  if (on_hover) on_hover(false);
}

void StatusTrigger::keyPressEvent(QKeyEvent* e) {
  const int k = e->key();
  // Auto-repeat is left out, or a held key would toggle the popup over and over.
  if (!e->isAutoRepeat() &&
      (k == Qt::Key_Up || k == Qt::Key_Down || k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space)) {
    e->accept();
    if (on_toggle) on_toggle();
    return;
  }
  QWidget::keyPressEvent(e);
}

// ---- the edit-lock button ----

EditLockButton::EditLockButton(QWidget* parent) : StatusChip(parent) {
  framework::set_element_id(this, "status-edit-lock");
  framework::make_tab_stop(this);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setFixedSize(30, 30);
}

void EditLockButton::set_locked(bool locked, const QString& tooltip) {
  // A new tooltip alone changes nothing that is drawn, so only the lock state asks for a repaint.
  if (locked != locked_) {
    changed();
    update();
  }
  locked_ = locked;
  framework::set_widget_tooltip(this, tooltip);
  setAccessibleName(tooltip);
}

QRectF EditLockButton::chip_rect() const { return QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5); }

color::BoxShadow EditLockButton::shadow() const { return theme::floating_shadow(theme_, 0, false); }

QColor EditLockButton::fill() const {
  const Theme& t = theme_;
  const color::Hsla base = locked_ ? t.sidebar_active : color::mix_hsla(t.surface, t.rail, 0.06f);
  // Hover takes precedence over the locked colour, so under the pointer only the icon shows the
  // state.
  return color::to_qcolor(underMouse() ? t.hover_background : base);
}

QColor EditLockButton::border() const { return color::to_qcolor(color::with_alpha_factor(theme_.border, 0.82f)); }

void EditLockButton::paint_contents(QPainter& p) const {
  // A 15 pixel icon at 7.5 sits in the centre of the fixed 30 pixel button.
  components::paint_icon(p, locked_ ? components::Icon::Lock : components::Icon::LockOpen, QRectF(7.5, 7.5, 15, 15),
                         color::to_qcolor(locked_ ? theme_.accent_strong : theme_.muted_foreground));
}

void EditLockButton::mousePressEvent(QMouseEvent* e) { e->accept(); }

void EditLockButton::mouseReleaseEvent(QMouseEvent* e) {
  e->accept();
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && on_toggle) on_toggle();
}

// There is no hover callback here; the repaint itself picks up the new fill.
void EditLockButton::enterEvent(QEnterEvent*) { update(); }

void EditLockButton::leaveEvent(QEvent*) { update(); }

void EditLockButton::keyPressEvent(QKeyEvent* e) {
  const int k = e->key();
  // Unlike the triggers, the arrow keys do nothing here and go on to the base class.
  if (!e->isAutoRepeat() && (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space)) {
    e->accept();
    if (on_toggle) on_toggle();
    return;
  }
  QWidget::keyPressEvent(e);
}

}  // namespace kova::workspace_panels
