#include "framework/surface.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleHints>
#include <QTimer>
#include <QWheelEvent>

#include <utility>

#include "framework/app.h"
#include "framework/overlay.h"
#include "framework/window.h"

namespace kova::framework {

namespace {
TooltipViewFactory& tooltip_factory() {
  static TooltipViewFactory factory;
  return factory;
}
}  // namespace

void set_tooltip_view_factory(TooltipViewFactory factory) { tooltip_factory() = std::move(factory); }

std::function<QWidget*()> tooltip_view_of(const HitBox& box) {
  if (box.tooltip_view) return box.tooltip_view;
  if (box.tooltip.isEmpty() || !tooltip_factory()) return nullptr;
  return [factory = tooltip_factory(), text = box.tooltip] { return factory(text); };
}

namespace {

// Opens `build`'s view below `anchor` (window coordinates), or above it with `above`, in the
// window's tooltip layer; either flips where the window has no room for it.
QWidget* open_tooltip(QWidget* window, const QRect& anchor, const std::function<QWidget*()>& build,
                      bool above = false) {
  QWidget* view = build ? build() : nullptr;
  if (!view) return nullptr;
  view->setAttribute(Qt::WA_TransparentForMouseEvents);  // the pointer stays over the anchor
  view->setFocusPolicy(Qt::NoFocus);
  overlays_of(window).add(view, OverlayLayer::Tooltip);
  view->adjustSize();
  view->move(popover_position(anchor, view->size(), window->size(), above ? Placement::AboveLeft : Placement::BelowLeft,
                              kPopoverGap));
  view->show();
  view->raise();
  return view;
}

// The view may go while the window hides or paints its children (a quit with a tooltip shown):
// never deleted here.
void close_tooltip_below(QWidget* view) { retire_overlay(view); }

// The pointer's position, asked of the window system (a round trip on X11) once per turn of the
// event loop: the tooltips given while one view is built share the answer, as no pointer event
// is handled in between. The answer is held by an object of the application's that goes at the
// next turn, or with the application.
class PointerThisTurn : public QObject {
 public:
  static QPoint get() {
    if (!held()) {
      held() = new PointerThisTurn(QCursor::pos());
      QTimer::singleShot(0, qApp, [] { delete held().data(); });
    }
    return held()->at_;
  }

 private:
  explicit PointerThisTurn(QPoint at) : QObject(qApp), at_(at) {}
  static QPointer<PointerThisTurn>& held() {
    static QPointer<PointerThisTurn> answer;
    return answer;
  }
  QPoint at_;
};

// The tooltip of one plain widget: watches its enter, leave, presses and hiding.
class WidgetTooltip : public QObject {
 public:
  WidgetTooltip(QWidget* widget) : QObject(widget), widget_(widget), born_at_(PointerThisTurn::get()) {
    setObjectName("widget-tooltip");
    widget->installEventFilter(this);
    // Moves over the widget arrive as hover moves, for a widget that came up under a resting
    // pointer.
    widget->setAttribute(Qt::WA_Hover);
  }
  ~WidgetTooltip() override { close(); }
  void set_text(const QString& text) {
    widget_->setToolTip(tooltip_factory() ? QString() : text);
    if (text == text_) return;
    text_ = text;
    if (view_) {
      close();
      open();
    }
  }
  QWidget* view() const { return view_; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Enter:
        widget_->setToolTip(tooltip_factory() ? QString() : text_);
        // A widget built under a pointer that has not moved since (a view rebuilt after a
        // click) is not being pointed at: it waits for the pointer to move.
        waiting_for_move_ = static_cast<QEnterEvent*>(event)->globalPosition().toPoint() == born_at_;
        if (!waiting_for_move_) rest();
        break;
      case QEvent::HoverMove:
      case QEvent::MouseMove: {
        if (!waiting_for_move_) break;
        const QPoint at = static_cast<QSinglePointEvent*>(event)->globalPosition().toPoint();
        if (at == born_at_) break;
        waiting_for_move_ = false;
        rest();
        break;
      }
      case QEvent::Leave:
      case QEvent::MouseButtonPress:
      case QEvent::Hide:
        waiting_for_move_ = false;
        close();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void rest() {
    if (!view_ && tooltip_factory()) rest_ = after(kTooltipRestDelay, this, [this] { open(); });
  }
  void open() {
    rest_.stop();
    if (view_ || text_.isEmpty() || !tooltip_factory()) return;
    QWidget* window = widget_->window();
    const QRect anchor(widget_->mapTo(window, QPoint(0, 0)), widget_->size());
    view_ = open_tooltip(window, anchor, [factory = tooltip_factory(), text = text_] { return factory(text); });
  }
  void close() {
    rest_.stop();
    QWidget* view = view_.data();
    view_ = nullptr;
    close_tooltip_below(view);
  }

  QWidget* widget_;
  QPoint born_at_;  // the pointer when the tooltip was given
  bool waiting_for_move_ = false;
  QString text_;
  QPointer<QWidget> view_;
  Timer rest_;
};

WidgetTooltip* widget_tooltip_of(const QWidget* widget) {
  for (QObject* child : widget->children())
    if (auto* t = dynamic_cast<WidgetTooltip*>(child)) return t;
  return nullptr;
}

}  // namespace

void set_widget_tooltip(QWidget* widget, const QString& text) {
  WidgetTooltip* tip = widget_tooltip_of(widget);
  if (text.isEmpty()) {
    delete tip;
    widget->setToolTip(QString());
    return;
  }
  if (!tip) tip = new WidgetTooltip(widget);
  tip->set_text(text);
}

QWidget* widget_tooltip_view(const QWidget* widget) {
  const WidgetTooltip* tip = widget_tooltip_of(widget);
  return tip ? tip->view() : nullptr;
}

Surface::Surface(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

// The tooltip view sits in the window's overlays, not among the surface's children.
Surface::~Surface() { close_tooltip_below(tooltip_view_.data()); }

void Surface::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  paint_rect_ = event->rect();
  paint_region_ = event->region();
  if (repaint_unchanged(painter)) return;
  // QRegion::contains(QRect) only says they overlap; a whole paint leaves nothing of the surface out.
  if (QRegion(rect()).subtracted(paint_region_).isEmpty()) {
    // Painted into the list in place: its storage stays where it was.
    boxes_.clear();
    paint(painter, boxes_);
  } else {
    HitBoxList fresh;
    // A paint records about as many boxes as the last one: the list is not grown box by box.
    fresh.reserve(boxes_.boxes().size());
    paint(painter, fresh);
    // A paint of part of the surface records only the boxes of that part; the boxes outside
    // it stand as they were drawn, so the pointer finds every box it can see.
    boxes_.merge_repainted(std::move(fresh),
                           [this](const QRectF& rect) { return paint_region_.intersects(rect.toAlignedRect()); });
  }
  check_tooltip_view();
}

void Surface::update_changed() {
  auto* window = qobject_cast<Window*>(this->window());
  if (!window || !isVisible()) {
    last_changed_ = rect();
    update();
    return;
  }
  if (std::exchange(change_pending_, true)) return;
  window->before_next_frame(this, [this] {
    change_pending_ = false;
    const auto changed = changed_region();
    last_changed_ = changed ? *changed : QRegion(rect());
    if (!changed) update();
    else if (!changed->isEmpty()) update(*changed);
  });
}

void Surface::rebuild_hit_boxes() {
  {
    QImage image(size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    paint_rect_ = rect();
    paint_region_ = rect();
    boxes_.clear();
    paint(painter, boxes_);
  }
  check_tooltip_view();
}

void Surface::open_tooltip_view(const HitBox& box) {
  tooltip_rest_.stop();
  tooltip_reopen_ = false;
  auto build = tooltip_view_of(box);  // a copy: building may repaint
  const QRectF rect = box.rect;
  const bool above = box.tooltip_above;
  QWidget* window = this->window();
  const QRect anchor(mapTo(window, rect.topLeft().toPoint()), rect.size().toSize());
  QWidget* view = open_tooltip(window, anchor, build, above);
  if (!view) return;
  tooltip_view_ = view;
  tooltip_anchor_ = rect;
}

void Surface::rest_for_tooltip() {
  tooltip_rest_ = after(kTooltipRestDelay, this, [this] {
    tooltip_rest_.stop();
    if (tooltip_view_) return;
    if (const HitBox* box = lookup(hovered_key_); box && tooltip_view_of(*box)) open_tooltip_view(*box);
  });
}

void Surface::close_tooltip_view() {
  tooltip_rest_.stop();
  QWidget* view = tooltip_view_.data();
  tooltip_view_ = nullptr;
  close_tooltip_below(view);
}

void Surface::check_tooltip_view() {
  if (!tooltip_view_) return;
  const HitBox* box = lookup(hovered_key_);
  if (box && tooltip_view_of(*box) && box->rect == tooltip_anchor_) return;
  QMetaObject::invokeMethod(
      this,
      [this, view = tooltip_view_] {
        if (!view || view != tooltip_view_) return;
        close_tooltip_view();
        tooltip_reopen_ = true;
      },
      Qt::QueuedConnection);
}

QPointF Surface::context_menu_position() const { return QRectF(rect()).center(); }

Surface::BoxKey Surface::key_of(const HitBoxList& list, const HitBox* box) {
  return BoxKey{box->id, box->index, static_cast<std::size_t>(box - list.boxes().data())};
}

const HitBox* Surface::lookup(const std::optional<BoxKey>& key) const {
  if (!key) return nullptr;
  const auto& all = boxes_.boxes();
  if (key->slot < all.size() && all[key->slot].id == key->id && all[key->slot].index == key->index) {
    return &all[key->slot];
  }
  return boxes_.find(key->id, key->index);
}

void Surface::run(const std::optional<BoxKey>& key, PointerHandler HitBox::*which, const PointerEvent& event) {
  const HitBox* box = lookup(key);
  if (!box || !(box->*which)) return;
  PointerHandler handler = box->*which;  // copy: the handler may repaint and clear the list
  handler(event);
}

void Surface::hover(const QPointF& at) {
  const HitBox* box = boxes_.hover_at(at);
  set_hovered(box ? std::optional<BoxKey>(key_of(boxes_, box)) : std::nullopt);
}

void Surface::set_hovered(const std::optional<BoxKey>& key) {
  if (key == hovered_key_) {
    hovered_key_ = key;  // the slot may have moved
    // A tooltip closed because its box moved opens again where the box now is.
    const HitBox* box = lookup(key);
    if (tooltip_reopen_ && !tooltip_view_ && box && tooltip_view_of(*box) && box->rect != tooltip_anchor_)
      open_tooltip_view(*box);
    return;
  }
  const std::optional<BoxKey> old = std::exchange(hovered_key_, key);
  hovered_ = key.value_or(BoxKey{});
  close_tooltip_view();
  tooltip_reopen_ = false;
  const HitBox* left = lookup(old);
  auto leave = left && left->on_hover ? left->on_hover : std::exchange(hover_handler_, nullptr);
  hover_handler_ = nullptr;
  if (old && leave) leave(false);  // a copy: the handler may repaint
  const HitBox* box = lookup(key);
  if (!box) {
    unsetCursor();
    setToolTip(QString());
    return;
  }
  setCursor(box->cursor);
  setToolTip(tooltip_view_of(*box) ? QString() : box->tooltip);
  if (box->on_hover) {
    auto handler = box->on_hover;
    hover_handler_ = handler;
    handler(true);
  }
  // Looked up again: the enter handler may have repainted.
  if (const HitBox* now = lookup(hovered_key_); now && tooltip_view_of(*now)) rest_for_tooltip();
}

int Surface::count_click(const BoxKey& key, Qt::MouseButton button, const QPointF& at) {
  const Instant now = App::get().clock().now();
  const auto* hints = QGuiApplication::styleHints();
  const Millis interval(hints->mouseDoubleClickInterval());
  const double distance = hints->mouseDoubleClickDistance();
  int count = 1;
  if (last_press_ && last_press_->key == key && last_press_->button == button && now - last_press_->when <= interval &&
      (at - last_press_->at).manhattanLength() <= distance) {
    count = last_press_->count + 1;
  }
  last_press_ = LastPress{key, button, at, now, count};
  return count;
}

void Surface::press(QMouseEvent* event, bool second_click) {
  // A press ends the tooltip, as it does a plain widget's: it would otherwise ride along on the
  // drag or stand over the menu the press may open.
  close_tooltip_view();
  tooltip_reopen_ = false;
  const QPointF at = event->position();
  const HitBox* found = boxes_.at(at);
  if (!found) {
    last_press_.reset();
    event->ignore();
    return;
  }
  const BoxKey key = key_of(boxes_, found);
  const int count = count_click(key, event->button(), at);
  PointerEvent pe{at, at, event->button(), event->modifiers(), event->buttons(), count};
  if (event->button() == Qt::RightButton) {
    run(key, &HitBox::on_context_click, pe);
    return;
  }
  pressed_ = key;
  press_position_ = at;
  dragging_ = false;
  if (second_click && count == 2 && found->on_double_click) {
    dragging_ = true;  // no second click from the release that follows
    run(key, &HitBox::on_double_click, pe);
    return;
  }
  run(key, &HitBox::on_press, pe);
}

void Surface::mousePressEvent(QMouseEvent* event) { press(event, false); }

// Qt reports the second press of a double click as its own event; it is a press
// like any other here, counted on the app clock.
void Surface::mouseDoubleClickEvent(QMouseEvent* event) { press(event, true); }

void Surface::mouseMoveEvent(QMouseEvent* event) {
  const QPointF at = event->position();
  PointerEvent pe{at, press_position_, Qt::NoButton, event->modifiers(), event->buttons(), 0};
  if (pressed_ && (event->buttons() & Qt::LeftButton)) {
    run(pressed_, &HitBox::on_move, pe);
    if (!dragging_ && (at - press_position_).manhattanLength() < QApplication::startDragDistance()) return;
    if (!dragging_) last_press_.reset();  // a drag ends the run of clicks
    dragging_ = true;
    pe.button = Qt::LeftButton;
    run(pressed_, &HitBox::on_drag, pe);
    return;
  }
  hover(at);
  pe.press_position = at;
  if (const HitBox* box = boxes_.at(at)) run(key_of(boxes_, box), &HitBox::on_move, pe);
}

void Surface::mouseReleaseEvent(QMouseEvent* event) {
  if (!pressed_) {
    event->ignore();
    return;
  }
  const QPointF at = event->position();
  const std::optional<BoxKey> key = std::exchange(pressed_, std::nullopt);
  const bool was_drag = std::exchange(dragging_, false);
  run(key, &HitBox::on_release,
      PointerEvent{at, press_position_, event->button(), event->modifiers(), event->buttons(), 0});
  const HitBox* box = lookup(key);
  if (!was_drag && box && box->rect.contains(at) && box->on_click) {
    auto click = box->on_click;
    click();
  }
}

void Surface::wheelEvent(QWheelEvent* event) {
  const QPointF at = event->position();
  const HitBox* box = boxes_.at(at);
  if (!box || !box->on_wheel) {
    event->ignore();
    return;
  }
  WheelHandler handler = box->on_wheel;
  const WheelEvent we{at, QPointF(event->pixelDelta()), QPointF(event->angleDelta()), event->modifiers()};
  if (handler(we)) {
    event->accept();
  } else {
    event->ignore();
  }
}

bool Surface::request_context_menu() {
  const QPointF at = context_menu_position();
  const HitBox* box = boxes_.at(at);
  if (!box || !box->on_context_click) return false;
  run(key_of(boxes_, box), &HitBox::on_context_click,
      PointerEvent{at, at, Qt::NoButton, QApplication::keyboardModifiers(), Qt::NoButton, 0});
  return true;
}

void Surface::contextMenuEvent(QContextMenuEvent* event) {
  // The right button came as a press already; the keyboard's request goes to
  // the box at the menu position. What no box takes goes on to the parent.
  if (event->reason() == QContextMenuEvent::Keyboard && request_context_menu()) {
    event->accept();
  } else {
    event->ignore();
  }
}

// The Menu key reaches contextMenuEvent from the platform; Shift+F10 comes as a key.
void Surface::keyPressEvent(QKeyEvent* event) {
  const auto mods = event->modifiers() & ~Qt::KeypadModifier;
  if (event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier && request_context_menu()) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void Surface::leaveEvent(QEvent*) { set_hovered(std::nullopt); }

void Surface::hideEvent(QHideEvent* event) {
  close_tooltip_view();
  QWidget::hideEvent(event);
}

}  // namespace kova::framework
