/*
 * Keeps a window's floating widgets stacked by layer, and sizes, places, animates and dismisses
 * the popovers among them. Opening a popover registers it with its window's overlays, which
 * reparent and raise it; place() then gathers the anchor, the limits and the natural content size
 * into a request that the geometry functions turn into a box. An application-wide event filter
 * watches an open popover's window for Escape and presses outside. Closing sets closing_ first,
 * which turns away later events and repeated calls until the deferred deletion runs. Layer entries
 * hold guarded pointers, so a widget deleted elsewhere drops out at the next pass.
 */
#include "framework/overlay.h"

#include <QFontInfo>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "common/easing.h"
#include "framework/element_curves.h"
#include "framework/frame_parts.h"
#include "framework/actions.h"
#include "framework/window.h"

namespace kova::framework {

namespace {
// Windows that are not framework Windows keep their overlays in a child object.
class OverlayHolder : public QObject {
 public:
  // The holder is a child of the window, so it and its layers die with the window.
  explicit OverlayHolder(QWidget* window) : QObject(window), overlays(window) {
    setObjectName("kova-overlays");
    window->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == QEvent::Resize) overlays.window_resized();
    // Returning false lets the window handle its own resize as usual.
    return false;
  }
  Overlays overlays;
};

// The window's overlays when it has any, without giving it some.
Overlays* existing_overlays(QWidget* window) {
  if (auto* w = qobject_cast<Window*>(window)) return &w->overlays();
  for (QObject* child : window->children()) {
    // The holder has no Q_OBJECT macro, so qobject_cast cannot find it and dynamic_cast does.
    if (auto* h = dynamic_cast<OverlayHolder*>(child)) return &h->overlays;
  }
  return nullptr;
}
}  // namespace

// For a window that is not a framework Window, the first call creates the holder and later calls
// find that same one.
Overlays& overlays_of(QWidget* widget) {
  QWidget* window = widget->window();
  if (Overlays* found = existing_overlays(window)) return *found;
  return (new OverlayHolder(window))->overlays;
}

void retire_overlay(QWidget* overlay) {
  if (!overlay) return;
  if (QWidget* parent = overlay->parentWidget()) {
    // Looks without creating: a window that never had overlays has nothing to remove, and needs no
    // holder made for it here.
    if (Overlays* layers = existing_overlays(parent->window())) layers->remove(overlay);
  }
  overlay->hide();
  // Until it is deleted it still sits in the window: it no longer answers to its element id, so
  // a lookup finds the view that took its place.
  overlay->setObjectName(QString());
  overlay->deleteLater();
}

void Overlays::add(QWidget* overlay, OverlayLayer layer, bool fill) {
  // Adding an overlay again moves it: the old entry goes, and the new one lands on top of its
  // layer.
  remove(overlay);
  frame_parts::set_part(overlay, frame_parts::Part::Overlays);
  // Read before setParent, which hides the widget, so that a visible overlay can be shown again
  // afterwards.
  const bool visible = overlay->isVisible();
  if (overlay->parentWidget() != window_) overlay->setParent(window_);
  if (fill) overlay->setGeometry(window_->rect());
  if (visible) overlay->show();
  entries_.push_back(Entry{overlay, layer, fill});
  restack();
}

void Overlays::window_resized() {
  // Entries whose widget has died must go first, as the loop below dereferences every one that is
  // left. The order is already bottom to top from the last restack.
  std::erase_if(entries_, [](const Entry& e) { return !e.widget; });
  for (auto& e : entries_) {
    if (e.fill) e.widget->setGeometry(window_->rect());
    e.widget->raise();
  }
}

void Overlays::remove(QWidget* overlay) {
  std::erase_if(entries_, [&](const Entry& e) { return !e.widget || e.widget == overlay; });
}

std::vector<QWidget*> Overlays::stacked() const {
  std::vector<QWidget*> out;
  for (const auto& e : entries_) {
    if (e.widget) out.push_back(e.widget);
  }
  return out;
}

void Overlays::restack() {
  std::erase_if(entries_, [](const Entry& e) { return !e.widget; });
  // The sort has to be stable: add() appends, so equal layers keep their order of arrival and the
  // newest ends highest among them.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.layer < b.layer; });
  for (auto& e : entries_) e.widget->raise();  // bottom first, so the last ends on top
}

// Example for below or above: an anchor at (100, 500) sized 80 by 30 in an 800 by 600 window, gap
// 6 and margin 8, leaves 500 - 6 - 8 = 486 above and 600 - 8 - 530 - 6 = 56 below, so the limit is
// 784 by 486. The larger side counts because popover_position can flip to it.
QSize popover_limits(const QRect& a, QSize window, Placement placement, int gap, int margin) {
  const int w = window.width(), h = window.height();
  // QRect's right() and bottom() are the last pixel inside; edges are one past.
  const int left = a.x(), right = a.x() + a.width(), top = a.y(), bottom = a.y() + a.height();
  if (placement == Placement::Beside) {
    // Beside takes the wider side and ignores `gap`, using the same fixed 2 px as
    // popover_position. An anchor from x 300 to 400 in an 800 px window with margin 8 leaves 290
    // on the left and 390 on the right, so 390 is the limit.
    return {std::max({left - margin - 2, w - margin - right - 2, 0}), std::max(h - 2 * margin, 0)};
  }
  const int above = std::max(top - gap - margin, 0), below = std::max(h - margin - bottom - gap, 0);
  return {std::max(w - 2 * margin, 0), std::max(above, below)};
}

QPoint popover_position(const QRect& a, QSize size, QSize window, Placement placement, int gap, int margin) {
  const int w = window.width(), h = window.height(), cw = size.width(), ch = size.height();
  const int left = a.x(), right = a.x() + a.width(), top = a.y(), bottom = a.y() + a.height();
  const int above = std::max(top - gap - margin, 0), below = std::max(h - margin - bottom - gap, 0);
  int x = left, y = bottom + gap;
  switch (placement) {
    case Placement::BelowLeft:
    case Placement::BelowRight:
      x = placement == Placement::BelowLeft ? left : right - cw;
      // It flips above when the box does not fit below and there is more room above. With 56 px
      // below, 486 above and a 200 px box over an anchor at y 500, y becomes 500 - 6 - 200 = 294.
      // On a tie it stays below.
      y = (below >= ch || below >= above) ? bottom + gap : top - gap - ch;
      break;
    case Placement::AboveLeft:
    case Placement::AboveRight:
      x = placement == Placement::AboveLeft ? left : right - cw;
      // The mirror of the case above: it leaves the upper side when the box does not fit there and
      // there is strictly more room below.
      y = (above < ch && above < below) ? bottom + gap : top - gap - ch;
      break;
    case Placement::Beside:
      // Goes left when the right side would cross the margin: an anchor from x 700 to 740 in an
      // 800 px window with a 200 px box would end at 942, past 792, so x becomes 700 - 2 - 200 =
      // 498.
      x = right + 2 + cw > w - margin ? left - 2 - cw : right + 2;
      y = top - 4;
      break;
  }
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires. A box too large for the window is therefore pinned to the top or left margin and
  // runs over on the far side.
  x = std::clamp(x, margin, std::max(margin, w - margin - cw));
  y = std::clamp(y, margin, std::max(margin, h - margin - ch));
  return {x, y};
}

int PopoverMaximum::resolve(int limit, double rem_px) const {
  double v = limit;
  switch (unit) {
    case Unit::None:
      return limit;
    case Unit::Pixels:
      v = value;
      break;
    case Unit::Rems:
      v = value * rem_px;
      break;
    case Unit::Fraction:
      v = value * limit;
      break;
  }
  // Rounds, then bounds: half of a 486 px limit gives 243, and 40 rems of 16 px make 640, cut to
  // 486. Negative results become 0, and a negative limit counts as 0 so the clamp's bounds stay in
  // order.
  return std::clamp(static_cast<int>(std::lround(v)), 0, std::max(limit, 0));
}

QRect PopoverAnchor::resolve(const QRect& layer) const {
  switch (kind) {
    case Kind::Unanchored:
      return layer;
    case Kind::Fixed:
      return bounds;
    case Kind::Tracked:
      // Until bounds are known, the anchor is a zero-sized rectangle at the fallback point, so a
      // popover below it opens one gap under that point.
      return tracked ? *tracked : QRect(fallback, QSize(0, 0));
  }
  return layer;
}

PopoverGeometry popover_geometry(const PopoverRequest& r) {
  const int gap = r.raised ? kRaisedPopoverGap : kPopoverGap;
  // A negative inset counts as 0, so the margin never shrinks under kWindowMargin.
  const int margin = kWindowMargin + std::max(r.inset, 0);
  const QRect a = r.anchor.resolve(QRect(QPoint(0, 0), r.window));
  const QSize limit = popover_limits(a, r.window, r.placement, gap, margin);
  // The box shrinks to its limits but never grows to them: 300 by 700 of content with 784 by 486
  // of room and no maximum of its own becomes 300 by 486.
  const QSize box(std::min(r.content.width(), r.max_width.resolve(limit.width(), r.rem_px)),
                  std::min(r.content.height(), r.max_height.resolve(limit.height(), r.rem_px)));
  PopoverGeometry g;
  g.box = QRect(popover_position(a, box, r.window, r.placement, gap, margin), box);
  g.room_above = std::max(a.y() - gap - margin, 0);
  g.room_below = std::max(r.window.height() - margin - (a.y() + a.height()) - gap, 0);
  // Read from the final box, after any flip and clamping, rather than from the requested
  // placement.
  g.above = r.placement != Placement::Beside && g.box.y() < a.y();
  g.entrance_ms = r.raised ? (r.reduce_motion ? 0 : 140) : (r.reduce_motion ? 90 : 160);
  return g;
}

// The parent is the top-level window, not the widget passed in, so the popover is not clipped by
// some inner panel and its position is in window coordinates.
Popover::Popover(QWidget* window, QWidget* anchor) : QWidget(window->window()), anchor_(anchor) {
  setObjectName("popover");
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  hide();
  if (anchor) {
    // Keys and actions inside it go on into the view that opened it.
    set_chain_parent(this, anchor);
    // Its owner is gone: it goes too, quietly (the closed callback belonged to the owner).
    connect(anchor, &QObject::destroyed, this, [this] {
      closed_ = nullptr;
      // Marks it as closing so that a later close_popover() does nothing and the event filter
      // ignores whatever still arrives before deletion.
      closing_ = true;
      qApp->removeEventFilter(this);
      hide();
      deleteLater();
    });
  }
}

Popover::Popover(QWidget* window, QWidget* anchor, const QRectF& rect) : Popover(window, anchor) {
  anchor_rect_ = rect;
}

// Covers a popover deleted without going through close_popover().
Popover::~Popover() { qApp->removeEventFilter(this); }

void Popover::set_anchor_rect(const QRectF& rect) { anchor_rect_ = rect; }

QWidget* Popover::content_widget() const { return content_; }

// Works before or after set_vertical_scroll(), which moves content that is already there into or
// out of the scroll area.
void Popover::set_content(QWidget* content) {
  content_ = content;
  if (scroll_) {
    scroll_->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget turns it on; the frame paints the box
  } else {
    layout()->addWidget(content);
  }
}

void Popover::set_vertical_scroll(bool scroll) {
  if (scroll == (scroll_ != nullptr)) return;
  if (scroll) {
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("popover-scroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    // A default thumb colour. It is applied whenever the scroll area is created, so a colour of
    // the owner's has to be set after scrolling is turned on.
    set_scrollbar_color(QColor(128, 128, 128, 150));
    if (content_) {
      layout()->removeWidget(content_);
      scroll_->setWidget(content_);
      content_->setAutoFillBackground(false);
    }
    layout()->addWidget(scroll_);
  } else {
    // The scroll area owns its widget and would delete it too, so the content is taken out first.
    QWidget* inner = scroll_->takeWidget();
    delete scroll_;
    scroll_ = nullptr;
    if (inner) layout()->addWidget(inner);
  }
}

void Popover::set_scrollbar_color(const QColor& thumb) {
  if (!scroll_) return;
  scroll_->verticalScrollBar()->setStyleSheet(
      QString("QScrollBar:vertical { background: transparent; width: 8px; margin: 4px 2px 4px 0; }"
              "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
              "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
              "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
          .arg(QString("rgba(%1, %2, %3, %4)").arg(thumb.red()).arg(thumb.green()).arg(thumb.blue()).arg(thumb.alpha())));
}

void Popover::set_frame(PopoverFrame frame) {
  frame_ = std::move(frame);
  // A custom paint draws its own box; the automatic fill would also cover the outset around it.
  if (frame_.paint) setAutoFillBackground(false);
  // The layout keeps the content clear of both the outset and the padding, while paintEvent()
  // strips the outset alone to find the box.
  const QMargins m = frame_.outset + frame_.padding;
  layout()->setContentsMargins(m);
}

void Popover::paintEvent(QPaintEvent*) {
  if (!frame_.paint) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  frame_.paint(p, QRectF(rect().marginsRemoved(frame_.outset)));
}

QRect Popover::box_geometry() const { return geometry().marginsRemoved(frame_.outset); }

void Popover::open() {
  // Registering comes before place() because the entrance needs the resting position that place()
  // sets, and the overlay has to be a child of the window by then.
  overlays_of(parentWidget()).add(this, layer_);
  place();
  show();
  // The filter sits on the application because outside presses go to other widgets. Qt runs the
  // filter installed last first, so of several open popovers the newest sees Escape first.
  qApp->installEventFilter(this);
  play_entrance();
}

void Popover::play_entrance() {
  const bool reduce = entrance_ == Entrance::Reduced;
  if (entrance_ == Entrance::None || (reduce && raised_)) return;
  auto* effect = new QGraphicsOpacityEffect(this);
  // Every step is measured from this resting point, so the offsets do not add up from frame to
  // frame.
  const QPoint rest = pos();
  const bool raised = raised_;
  auto apply = [effect, rest, reduce, raised](Popover* popover, double eased) {
    const auto style = curves::popup_enter(eased, reduce, raised);
    effect->setOpacity(style.opacity.value_or(1));
    popover->move(rest + QPoint(0, static_cast<int>(std::lround(style.offset.value_or(0)))));
  };
  setGraphicsEffect(effect);
  // Applied at once, before the event loop can paint, so the popover is not seen in its final
  // state first.
  apply(this, 0);
  auto* window = qobject_cast<Window*>(parentWidget());
  // Without a framework Window there is no animator here, so it jumps to the end state.
  if (!window) {
    apply(this, 1);
    return;
  }
  // The popover may be deleted in mid-animation. The effect belongs to it, so this one guard
  // covers both.
  QPointer<Popover> guard(this);
  const Millis duration(reduce ? 90 : raised_ ? 140 : 160);
  window->animator().start(duration, [guard, apply](double t) {
    if (guard) apply(guard.data(), easing::ease_out_cubic(t));
  });
}

std::optional<QRect> Popover::anchor_in_window() const {
  QWidget* window = parentWidget();
  if (!anchor_ || !window) return std::nullopt;
  const QRect local = anchor_rect_ ? anchor_rect_->toAlignedRect() : anchor_->rect();
  const QRect mapped(anchor_->mapTo(window, local.topLeft()), local.size());
  // isNull() means zero width and zero height, so a caret 0 wide and 16 high still counts as
  // bounds.
  if (!(anchor_rect_ && anchor_rect_->isNull()) && anchor_->isVisible()) return mapped;
  // Without bounds the fallback point stands in; with none set the rectangle still does.
  if (fallback_) return std::nullopt;
  return mapped;
}

void Popover::place() {
  QWidget* window = parentWidget();
  // With no anchor the geometry is left as it is.
  if (!anchor_) return;
  PopoverRequest r;
  r.window = window->size();
  r.anchor.kind = PopoverAnchor::Kind::Tracked;
  r.anchor.tracked = anchor_in_window();
  if (!r.anchor.tracked && fallback_) r.anchor.fallback = *fallback_;
  r.placement = placement_;
  r.raised = raised_;
  // Windows that draw their own shadow border keep popovers clear of it.
  if (auto* w = qobject_cast<Window*>(window)) r.inset = static_cast<int>(std::lround(w->client_inset()));
  r.max_width = max_width_;
  r.max_height = max_height_;
  r.rem_px = QFontInfo(font()).pixelSize();
  const int gap = raised_ ? kRaisedPopoverGap : kPopoverGap;
  const QSize limit =
      popover_limits(r.anchor.resolve(QRect(QPoint(0, 0), r.window)), r.window, placement_, gap, kWindowMargin + r.inset);
  // The content at its natural size within the limits, plus the box's padding.
  const QMargins pad = frame_.padding;
  QSize natural =
      content_ ? content_->sizeHint().expandedTo(content_->minimumSizeHint()).expandedTo(content_->minimumSize())
               : QSize();
  const int room = max_height_.resolve(limit.height(), r.rem_px);
  // When the content is taller than the room the bar appears and would take its width from the
  // content; the box is widened to make up for it. A fixed box width stays as set.
  if (scroll_ && !box_width_ && natural.height() + pad.top() + pad.bottom() > room) {
    natural.rwidth() += scroll_->verticalScrollBar()->sizeHint().width();  // room for the bar that will show
  }
  r.content = QSize(box_width_ ? *box_width_ : natural.width() + pad.left() + pad.right(),
                    natural.height() + pad.top() + pad.bottom());
  // The geometry is worked out for the visible box, then the widget is enlarged by the outset so
  // the frame has room to draw.
  setGeometry(popover_geometry(r).box.marginsAdded(frame_.outset));
}

void Popover::close_popover() {
  if (closing_) return;
  closing_ = true;
  qApp->removeEventFilter(this);
  const QWidget* focus = QApplication::focusWidget();
  // Taken before hide(), which moves the focus away, so the closed handler can still ask.
  closed_with_focus_ = focus && (focus == this || isAncestorOf(focus));
  hide();
  if (QWidget* window = parentWidget()) overlays_of(window).remove(this);
  if (closed_) {
    // Moved out before the call, so the handler runs at most once.
    auto fn = std::move(closed_);
    fn();
  }
  deleteLater();
}

void Popover::scroll_to_visible(const QRect& rect) {
  if (!scroll_ || !content_) return;
  // ensureVisible() takes a point and a margin, so half the height plus 1 around the centre spans
  // the rectangle: for y 200 to 229 the centre is 214 and the margin 16, which covers 198 to 230.
  scroll_->ensureVisible(rect.center().x(), rect.center().y(), 0, rect.height() / 2 + 1);
}

void Popover::scroll_to_top() {
  if (scroll_) scroll_->verticalScrollBar()->setValue(0);
}

int Popover::scroll_value() const { return scroll_ ? scroll_->verticalScrollBar()->value() : 0; }

bool Popover::eventFilter(QObject* watched, QEvent* event) {
  if (closing_ || !watched->isWidgetType()) return false;
  auto* w = static_cast<QWidget*>(watched);
  // Events of other top-level windows are left alone, so a press there does not dismiss it.
  if (w->window() != window()) return false;
  if (event->type() == QEvent::MouseButtonPress && press_outside_) {
    auto* me = static_cast<QMouseEvent*>(event);
    const QPoint global = me->globalPosition().toPoint();
    // A press that propagates to the parents passes here once per widget (as a copy): told once.
    const bool seen = last_outside_receiver_ && me->timestamp() == last_outside_stamp_ &&
                      global == last_outside_global_ && w->isAncestorOf(last_outside_receiver_);
    // Updated at each widget, so the next parent up is compared with the one just passed and the
    // whole chain counts as one press.
    last_outside_receiver_ = w;
    last_outside_stamp_ = me->timestamp();
    last_outside_global_ = global;
    if (!seen && !rect().contains(mapFromGlobal(global)) && parentWidget()) {
      QPointer<Popover> alive(this);
      auto fn = press_outside_;  // copy: the owner may close it from inside
      fn(parentWidget()->mapFromGlobal(global));
      // The callback may have closed or deleted the popover, so no member may be read before this
      // check.
      if (!alive || closing_) return false;
    }
  }
  if (owner_dismissed_) return false;
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    // Set before closing, because the closed handler runs inside close_popover() and may ask for
    // it.
    closed_by_escape_ = true;
    close_popover();
    return true;
  }
  if (event->type() == QEvent::MouseButtonPress) {
    const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    if (!rect().contains(mapFromGlobal(global))) {
      // This check comes before closing, and a kept-open press still travels on to its target.
      if (keep_open_ && parentWidget() && keep_open_(parentWidget()->mapFromGlobal(global))) return false;
      close_popover();
      return swallow_outside_press_;
    }
  }
  return false;
}

}  // namespace kova::framework
