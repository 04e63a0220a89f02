/*
 * Shows an owner's painting outside its rectangle through a transparent widget placed in one of
 * its ancestors. show() stores the area and the callback, place() picks the host and sets the
 * geometry, and the layer's paint event runs the callback in owner coordinates. An event filter on
 * the owner and the widgets between it and the host runs place() again when they move, resize or
 * change parent. Pointer events, when passed on, are rebuilt in owner coordinates and sent to the
 * owner.
 */
#include "framework/margin_layer.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

#include "framework/scroll_container.h"

namespace kova::framework {

class MarginLayer::Layer : public QWidget {
 public:
  Layer(MarginLayer* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }
  // Paints nothing from now on and goes once the event loop runs: the ancestor it sits in may
  // be walking its children to paint them right now.
  void retire() {
    // With no owner, paintEvent() and target() give up, so events that arrive before the deferred
    // deletion do nothing.
    owner_ = nullptr;
    hide();
    deleteLater();
  }
  void take_pointer(bool on) {
    setAttribute(Qt::WA_TransparentForMouseEvents, !on);
    setMouseTracking(on);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!owner_ || !owner_->paint_ || !owner_->owner_) return;
    // mapFrom() gives the layer's corner in owner coordinates: for an area at (-40, 12) the
    // painter moves by (40, -12), so the callback's point (-40, 12) lands on the layer's own (0,
    // 0).
    QPainter painter(this);
    // The painter speaks the owner's coordinates.
    painter.translate(-QPointF(owner_->owner_->mapFrom(parentWidget(), pos())));
    owner_->paint_(painter);
  }
  void mousePressEvent(QMouseEvent* e) override { forward(e); }
  void mouseMoveEvent(QMouseEvent* e) override { forward(e); }
  void mouseReleaseEvent(QMouseEvent* e) override { forward(e); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { forward(e); }
  void wheelEvent(QWheelEvent* e) override {
    QWidget* target = this->target();
    if (!target) return e->ignore();
    const QPointF at = QPointF(target->mapFrom(parentWidget(), pos())) + e->position();
    QWheelEvent copy(at, e->globalPosition(), e->pixelDelta(), e->angleDelta(), e->buttons(), e->modifiers(),
                     e->phase(), e->inverted());
    copy.setAccepted(false);
    QApplication::sendEvent(target, &copy);
    // Unused, it goes on to the widgets under the area.
    e->setAccepted(copy.isAccepted());
  }
  void leaveEvent(QEvent*) override {
    if (QWidget* target = this->target()) {
      QEvent leave(QEvent::Leave);
      QApplication::sendEvent(target, &leave);
    }
  }

 private:
  // Null when passing is off or the owner is gone; the handlers then ignore the event or do
  // nothing.
  QWidget* target() const { return owner_ && owner_->pointer_to_owner_ ? owner_->owner_.data() : nullptr; }
  void forward(QMouseEvent* e) {
    QWidget* target = this->target();
    if (!target) return e->ignore();
    const QPointF at = QPointF(target->mapFrom(parentWidget(), pos())) + e->position();
    QMouseEvent copy(e->type(), at, e->scenePosition(), e->globalPosition(), e->button(), e->buttons(),
                     e->modifiers());
    QApplication::sendEvent(target, &copy);
    // The pointer rests on the layer: it shows what the owner shows there.
    setCursor(target->cursor());
    if (toolTip() != target->toolTip()) setToolTip(target->toolTip());
  }

 private:
  QPointer<MarginLayer> owner_;
};

MarginLayer::MarginLayer(QWidget* owner) : QObject(owner), owner_(owner) {}

QWidget* MarginLayer::widget() const { return layer_.data(); }

MarginLayer::~MarginLayer() {
  for (auto& w : watched_)
    if (w) w->removeEventFilter(this);
  // Already null when the host was destroyed first and took the layer with it.
  delete layer_.data();
}

void MarginLayer::retire_layer() {
  if (layer_) layer_->retire();
  layer_ = nullptr;
}

void MarginLayer::show(const QRectF& area, Paint paint) {
  area_ = area;
  paint_ = std::move(paint);
  shown_ = true;
  place();
  if (layer_) layer_->update();
}

// The flag is kept, so a layer that place() creates later starts in the same mode.
void MarginLayer::set_pointer_to_owner(bool on) {
  pointer_to_owner_ = on;
  if (layer_) layer_->take_pointer(on);
}

// The layer stays in its host, hidden, so the next show() can reuse it; dropping the callback
// frees what it captured.
void MarginLayer::hide() {
  if (!shown_) return;
  shown_ = false;
  paint_ = nullptr;
  if (layer_) layer_->hide();
}

void MarginLayer::watch_chain(QWidget* host) {
  for (auto& w : watched_)
    if (w) w->removeEventFilter(this);
  watched_.clear();
  // The host itself is left out: the layer is its child and moves with it. For an owner inside a
  // column inside the host, the owner and the column are watched.
  for (QWidget* w = owner_; w && w != host; w = w->parentWidget()) {
    w->installEventFilter(this);
    watched_.emplace_back(w);
  }
}

void MarginLayer::place() {
  if (!owner_ || !shown_) return;
  // Rounds outwards so no partly covered edge is lost: x from -40.5 to -8.5 becomes -41 to -8, 33
  // pixels wide.
  const QRect area = area_.toAlignedRect();
  // The nearest ancestor whose rectangle holds the area, else the window.
  QWidget* host = owner_->parentWidget();
  while (host && host->parentWidget() && !host->rect().contains(QRect(owner_->mapTo(host, area.topLeft()), area.size())))
    host = host->parentWidget();
  // An owner without a parent has no widget to hold the layer.
  if (!host) {
    if (layer_) layer_->hide();
    return;
  }
  if (!layer_ || layer_->parentWidget() != host) {
    // Placing runs inside the owner's paint: the old layer is retired, never deleted here.
    retire_layer();
    layer_ = new Layer(this, host);
    layer_->take_pointer(pointer_to_owner_);
    watch_chain(host);
  }
  layer_->setGeometry(QRect(owner_->mapTo(host, area.topLeft()), area.size()));
  // A child created under a visible parent stays hidden until it is shown, and a hidden owner must
  // not leave its layer behind.
  layer_->setVisible(owner_->isVisible());
  // raise() moves the layer to the end of the host's children; the test skips it when the layer is
  // already there.
  if (host->children().back() != layer_.data()) layer_->raise();
}

bool MarginLayer::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
      if (event->type() == QEvent::ParentChange) retire_layer();  // placed again under the new chain
      if (shown_) {
        // A hidden owner takes its marker along; the rest moves it.
        if (watched == owner_.data() && event->type() == QEvent::Hide && layer_) layer_->hide();
        else place();
      }
      break;
    default:
      break;
  }
  // The filter only observes; the watched widgets still get their events.
  return false;
}

QRectF content_mask(const QWidget* widget) {
  if (!widget) return {};
  // The search starts at the parent, so a scroll container asking for itself gets the one around
  // it. For a widget whose top is 50 pixels above a 300 by 200 container, the answer is (0, 50,
  // 300, 200).
  for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
    if (qobject_cast<const ScrollContainer*>(w))
      return QRectF(QRect(widget->mapFrom(w, QPoint(0, 0)), w->size()));
  }
  if (widget->isWindow()) return QRectF(widget->rect());
  const QWidget* top = widget->window();
  return QRectF(QRect(widget->mapFrom(top, QPoint(0, 0)), top->size()));
}

}  // namespace kova::framework
