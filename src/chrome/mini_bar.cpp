/*
 * Draws the compact window's floating title pill and decides when it is seen. Mouse moves caught
 * by an application-wide event filter, focus changes and a timed introduction each set a flag, and
 * rerender turns the three into one fade target. mini_bar_layout serves both sides: lay_out places
 * the child widgets with it, and paintEvent draws with it. Button clicks leave through on_event,
 * and new state comes in through set_document_state. The slide_in functions stand apart and move a
 * whole layer during a transition.
 */
#include "chrome/mini_bar.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "framework/element.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "i18n/ui_qtext.h"
#include "platform/window_ops.h"
#include "themes/color.h"
#include "themes/theme.h"
#include "themes/transition.h"

namespace kova::mini {

namespace {

constexpr double kPadLeft = 11, kPadRight = 5, kGap = 8, kTitleGap = 7, kButtonGap = 2;
constexpr double kPinWidth = 26, kReturnWidth = 34, kButtonHeight = 26, kDot = 7;

// A button that paints nothing: the bar draws its look. It keeps its own press from the drag
// area beneath it and reports clicks to the bar.
class BarButton final : public QAbstractButton {
 public:
  BarButton(const std::string& id, QWidget* parent) : QAbstractButton(parent) {
    framework::set_element_id(this, id);
    setFocusPolicy(Qt::TabFocus);  // a click leaves the keyboard with the document
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {}
  void mousePressEvent(QMouseEvent* e) override {
    QAbstractButton::mousePressEvent(e);
    // QAbstractButton ignores presses of buttons other than the left; accepting afterwards keeps
    // those from going on to the bar.
    e->accept();
    // The bar draws the pressed look from isDown, so the bar has to repaint once the base class
    // has changed it.
    parentWidget()->update();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    QAbstractButton::mouseReleaseEvent(e);
    e->accept();
    parentWidget()->update();
  }
  void enterEvent(QEnterEvent* e) override {
    QAbstractButton::enterEvent(e);
    // The hover fill is read from underMouse in the bar's paintEvent, so entering and leaving both
    // need a repaint there.
    parentWidget()->update();
  }
  void leaveEvent(QEvent* e) override {
    QAbstractButton::leaveEvent(e);
    parentWidget()->update();
  }
};

// The window's drag area: a press hands the move to the window manager, or follows the
// pointer itself where none takes it.
class DragArea final : public QWidget {
 public:
  explicit DragArea(QWidget* parent) : QWidget(parent) {
    framework::set_element_id(this, "mini-drag");
    setMouseTracking(true);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    e->accept();
    QWidget* top = window();
    // Once the platform takes the move, following_ stays false and the window is not moved a
    // second time from here.
    if (top && top->windowHandle() && platform::window_ops().start_move(top->windowHandle())) return;
    following_ = true;
    // The pointer's offset from the window's corner. A press at (500, 300) on a window at (480,
    // 290) stores (20, 10), and a move to (510, 305) then puts the window at (490, 295).
    grab_ = e->globalPosition().toPoint() - (top ? top->pos() : QPoint());
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    // The held button is checked as well, so a release that never arrived does not leave the
    // window following the pointer.
    if (following_ && (e->buttons() & Qt::LeftButton) && window()) window()->move(e->globalPosition().toPoint() - grab_);
  }
  void mouseReleaseEvent(QMouseEvent*) override { following_ = false; }

 private:
  bool following_ = false;
  QPoint grab_;
};

}  // namespace

// set_document_state drops a state that compares equal, so a new field that changes the look has
// to be compared here too.
bool MiniBarState::operator==(const MiniBarState& o) const {
  if (title != o.title || unsaved != o.unsaved || external_change != o.external_change || pin_state != o.pin_state)
    return false;
  // Both sides have the same pin_state by now, so testing one is enough.
  return pin_state == PinState::Failed ? failure_key == o.failure_key : pinned == o.pinned;
}

PinLook pin_look(const MiniBarState& s) {
  switch (s.pin_state) {
    case PinState::Idle:
      return s.pinned ? PinLook{"mini.unpin", components::Icon::Pin, true, true}
                      : PinLook{"mini.pin", components::Icon::PinOff, false, true};
    case PinState::Pending:
      return PinLook{"mini.pinPending", s.pinned ? components::Icon::Pin : components::Icon::PinOff, s.pinned, false};
    case PinState::Failed:
      // Falls to the return below the switch: a failed pin looks unpinned and disabled, whatever
      // pinned says.
      break;
  }
  return PinLook{s.failure_key, components::Icon::PinOff, false, false};
}

// Works inwards from the right edge, so the buttons keep their size and the title takes the rest.
// At width 400 the return button starts at 361 and the pin at 333, leaving the title group 11 to
// 325: 314 px, or 286 with both dots.
MiniBarLayout mini_bar_layout(double width, const MiniBarState& state, const QFontMetricsF& metrics) {
  MiniBarLayout l;
  l.pill = QRectF(0, 0, std::max(0.0, width), kBarHeight);
  const double mid = kBarHeight / 2.0;
  const double back_left = l.pill.right() - kPadRight - kReturnWidth;
  l.back = QRectF(back_left, mid - kButtonHeight / 2, kReturnWidth, kButtonHeight);
  l.pin = QRectF(back_left - kButtonGap - kPinWidth, mid - kButtonHeight / 2, kPinWidth, kButtonHeight);
  // The title group grows from nothing; it shrinks before the buttons ever do.
  const double group_left = kPadLeft, group_right = std::max(group_left, l.pin.left() - kGap);
  const int dots = (state.unsaved ? 1 : 0) + (state.external_change ? 1 : 0);
  const double dots_width = dots * (kDot + kTitleGap);
  const double room = std::max(0.0, group_right - group_left - dots_width);
  const QString full = QString::fromStdString(state.title);
  l.shown_title = metrics.elidedText(full, Qt::ElideRight, room);
  // The text can still be wider than a very small room, so the width is capped.
  const double title_width = std::min(room, metrics.horizontalAdvance(l.shown_title));
  l.title = QRectF(group_left, 0, title_width, kBarHeight);
  // The dots follow the end of the shown title. A 100 px title puts the first at 11 + 100 + 7 =
  // 118 and a second at 132.
  double x = l.title.right() + kTitleGap;
  if (state.unsaved) {
    l.unsaved_dot = QRectF(x, mid - kDot / 2, kDot, kDot);
    x += kDot + kTitleGap;
  }
  if (state.external_change) l.external_dot = QRectF(x, mid - kDot / 2, kDot, kDot);
  return l;
}

MiniBar::MiniBar(MiniBarState state, QWidget* parent) : QWidget(parent), state_(std::move(state)) {
  framework::set_element_id(this, "markdown-mini-titlebar");
  setFocusPolicy(Qt::TabFocus);
  // Hover is worked out from mouse moves, which Qt sends without a pressed button only to widgets
  // with tracking on. The children turn it on as well.
  setMouseTracking(true);
  setAttribute(Qt::WA_TranslucentBackground);
  fade_.duration = components::motion::Millis(150);
  drag_ = new DragArea(this);
  external_ = new QWidget(this);
  framework::set_element_id(external_, "mini-external-change");
  external_->setMouseTracking(true);
  pin_ = new BarButton("mini-pin", this);
  back_ = new BarButton("mini-return", this);
  QPointer<MiniBar> weak(this);
  connect(pin_, &QAbstractButton::clicked, this, [weak] {
    // The button widget is not disabled while a pin is pending or has failed, so it still emits
    // clicked; those clicks stop here.
    if (!weak || !pin_look(weak->state_).enabled) return;
    if (weak->on_event) weak->on_event(MiniBarEvent::TogglePin);
  });
  connect(back_, &QAbstractButton::clicked, this, [weak] {
    if (weak && weak->on_event) weak->on_event(MiniBarEvent::Return);
  });
  connect(qApp, &QApplication::focusChanged, this, &MiniBar::on_focus_changed);
  qApp->installEventFilter(this);
  // Needs the child widgets created above.
  lay_out();
  retarget();
}

// Undoes the constructor's installEventFilter before the base classes are torn down.
MiniBar::~MiniBar() { qApp->removeEventFilter(this); }

void MiniBar::set_document_state(const MiniBarState& state) {
  if (state == state_) return;
  state_ = state;
  lay_out();
  rerender();
}

// Only stored; the next retarget and the next paint pick it up.
void MiniBar::set_reduced_motion(bool reduced) { reduced_ = reduced; }

void MiniBar::place(int parent_width) {
  // A parent 400 px wide gives a bar 384 px wide at (8, 8). Below 16 px the width stays at 0.
  const QRect want(kBarInset, kBarInset, std::max(0, parent_width - 2 * kBarInset), kBarHeight);
  if (geometry() != want) setGeometry(want);
  raise();
}

void MiniBar::show_for(components::motion::Millis duration) {
  introduced_ = true;
  rerender();
  QPointer<MiniBar> weak(this);
  introduction_ = framework::after(duration, this, [weak] {
    if (!weak) return;
    // Ends only the introduction; the controls stay up while the pointer or the focus still holds
    // them.
    weak->introduced_ = false;
    weak->rerender();
  });
}

bool MiniBar::controls_visible() const { return hovered_ || focus_inside_ || introduced_; }

float MiniBar::controls_opacity() const { return fade_.value(); }

void MiniBar::rerender() {
  ++renders_;
  retarget();
  update();
}

void MiniBar::retarget() { fade_.set_target(controls_visible(), reduced_, kControlsFade); }

void MiniBar::lay_out() {
  const MiniBarLayout l = mini_bar_layout(width(), state_, QFontMetricsF(font()));
  drag_->setGeometry(l.pill.toRect());
  // The drag area spans the whole pill, so it must lie beneath its siblings or it would take their
  // clicks.
  drag_->lower();
  pin_->setGeometry(l.pin.toRect());
  back_->setGeometry(l.back.toRect());
  const PinLook look = pin_look(state_);
  pin_->setToolTip(i18n::ui_qtext(look.tooltip_key));
  back_->setToolTip(i18n::ui_qtext("mini.return"));
  // This widget carries the dot's tooltip. Hidden, it leaves its spot to the drag area.
  external_->setVisible(state_.external_change);
  if (state_.external_change) {
    external_->setGeometry(l.external_dot.toRect());
    external_->setToolTip(i18n::ui_qtext("mini.external"));
  }
  setToolTip(QString::fromStdString(state_.title));
}

void MiniBar::resizeEvent(QResizeEvent*) { lay_out(); }

void MiniBar::on_focus_changed(QWidget*, QWidget* now) {
  // isAncestorOf does not count the widget itself, hence the extra test. now is null when no
  // widget has the focus, which counts as outside.
  const bool inside = now && (now == this || isAncestorOf(now));
  if (inside == focus_inside_) return;
  focus_inside_ = inside;
  rerender();
}

// The hover listener runs before any widget sees the move, so a control that stops the event
// cannot hide the bar.
bool MiniBar::eventFilter(QObject* watched, QEvent* event) {
  // Keeps the bar as wide as its parent without the parent calling place on each resize.
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    place(parentWidget()->width());
    return false;
  }
  if (event->type() != QEvent::MouseMove && event->type() != QEvent::Leave) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  // The filter sees the whole application's events, including those of other windows and of
  // objects that are not widgets.
  if (!widget || widget->window() != window()) return false;
  bool inside = false;
  if (event->type() == QEvent::MouseMove) {
    const auto* move = static_cast<QMouseEvent*>(event);
    // The event's local position belongs to the watched widget, so the global one is mapped into
    // the bar.
    const QPoint at = mapFromGlobal(move->globalPosition()).toPoint();
    // A move while a widget holds the mouse grab counts as outside.
    inside = rect().contains(at) && !QWidget::mouseGrabber();
  } else if (widget != window()) {
    return false;  // leaving a child is not leaving the window
  }
  // When the pointer leaves the window, inside is still false here, which ends the hover.
  if (inside != hovered_) {
    hovered_ = inside;
    rerender();
  }
  return false;
}

void MiniBar::paintEvent(QPaintEvent*) {
  const Theme theme = theme::current();
  const float g = fade_.value();
  // Must come before the early return: a fade-in starts at 0, and without a further frame it would
  // never get past it.
  if (fade_.is_running() || ThemeTransition::is_animating()) framework::request_animation_frame(this);
  if (g <= 0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(g);
  // Slides down into place as it fades in: at 0.4 it sits 3 px too high, at 1 exactly in place.
  if (!reduced_) p.translate(0, (1 - g) * -5.0);
  const MiniBarLayout l = mini_bar_layout(width(), state_, QFontMetricsF(font()));

  // The pill and its shadow.
  const QRectF pill = l.pill.adjusted(0.5, 0.5, -0.5, -0.5);
  // Three faint layers, the widest first. They overlap most near the pill, so the shadow darkens
  // towards it; the radius grows with i to keep the corners parallel.
  for (int i = 3; i >= 1; --i) {
    QPainterPath shadow;
    shadow.addRoundedRect(pill.translated(0, 3).adjusted(-i, -i, i, i), 9 + i, 9 + i);
    p.fillPath(shadow, QColor(0, 0, 0, 10));
  }
  QPainterPath body;
  body.addRoundedRect(pill, 9, 9);
  p.fillPath(body, color::to_qcolor(theme.rail));
  p.setPen(QPen(color::with_alpha_factor(color::to_qcolor(theme.border), 0.78), 1));
  p.drawPath(body);

  // The title and its dots.
  QFont f = font();
  f.setPixelSize(12);
  p.setFont(f);
  p.setPen(color::to_qcolor(theme.muted_foreground));
  // Laid out again with the 12 px font, so the title is elided by the metrics it is drawn with.
  const MiniBarLayout text = mini_bar_layout(width(), state_, QFontMetricsF(f));
  p.drawText(text.title.adjusted(0, 0, 1, 0), Qt::AlignVCenter | Qt::AlignLeft, text.shown_title);
  p.setPen(Qt::NoPen);
  if (state_.unsaved) {
    p.setBrush(color::to_qcolor(theme.accent));
    p.drawEllipse(text.unsaved_dot);
  }
  if (state_.external_change) {
    p.setBrush(color::to_qcolor(theme.warning));
    p.drawEllipse(text.external_dot);
  }

  // The buttons.
  const PinLook look = pin_look(state_);
  auto button = [&](QAbstractButton* b, const QRectF& r, bool enabled, bool pinned_look, components::Icon icon,
                    double size, const QColor& ink) {
    p.save();
    // setOpacity replaces the painter's value instead of multiplying it, so the fade has to be
    // included: halfway through, a disabled button is drawn at 0.225.
    if (!enabled) p.setOpacity(g * 0.45);
    QColor fill;
    if (pinned_look || (enabled && b->underMouse())) fill = color::to_qcolor(theme.hover_background);
    // Tested after hover so that a pressed button shows the stronger fill. Without either, fill
    // stays invalid and nothing is painted.
    if (enabled && b->isDown()) fill = color::to_qcolor(theme.border);
    QPainterPath shape;
    shape.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    if (fill.isValid()) p.fillPath(shape, fill);
    if (b->hasFocus()) {
      p.setPen(QPen(color::to_qcolor(theme.accent), 1));
      // The brush of a dot may still be set, and drawPath would fill the focus ring with it.
      p.setBrush(Qt::NoBrush);
      p.drawPath(shape);
    }
    const QRectF box(r.center().x() - size / 2, r.center().y() - size / 2, size, size);
    components::paint_icon(p, icon, box, ink);
    p.restore();
  };
  button(pin_, text.pin, look.enabled, look.shown_pinned, look.icon, 14, color::to_qcolor(theme.muted_foreground));
  button(back_, text.back, true, false, components::Icon::ArrowDownLeft, 15, color::to_qcolor(theme.accent));
}

SlideIn slide_in(double a) {
  // clamp would let a NaN through, so it is turned into 0 first.
  if (std::isnan(a)) a = 0;
  a = std::clamp(a, 0.0, 1.0);
  // lround takes halves away from zero: at 0.25 the offset is -22.5 and top becomes -23.
  return SlideIn{static_cast<int>(std::lround((1 - a) * -30)), a};
}

void slide_in_wrapper(QWidget* layer, double a) {
  if (!layer || !layer->parentWidget()) return;
  const SlideIn s = slide_in(a);
  const QRect full = layer->parentWidget()->rect();
  const QRect want = full.translated(0, s.top);
  // The layer keeps its parent's size and only its top shifts. Nothing here follows a resize of
  // the parent, so that needs another call.
  if (layer->geometry() != want) layer->setGeometry(want);
  layer->setVisible(s.opacity > 0);
  // An effect only while it fades: a layer at rest paints straight to the window.
  if (s.opacity >= 1) {
    // Qt deletes the installed effect when it is given null.
    if (layer->graphicsEffect()) layer->setGraphicsEffect(nullptr);
    return;
  }
  // The layer owns the effect, and it is reused from step to step. An effect of another type gives
  // null here and is replaced.
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(layer->graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(layer);
    layer->setGraphicsEffect(effect);
  }
  effect->setOpacity(s.opacity);
}

}  // namespace kova::mini
