#include "pane_view/pane_widget.h"

#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "document_host/hosted_view.h"
#include "framework/element.h"
#include "framework/phrases.h"
#include "editor_view/image_input.h"
#include "editor_view/kova_mark.h"
#include "editor_view/pointer_rules.h"
#include "i18n/interface_texts.h"
#include "i18n/ui_qtext.h"
#include "themes/color.h"
#include "themes/transition.h"
#include "components/widgets.h"
#include "window_panes/pane_viewport.h"

namespace kova::window_panes {

namespace {

using components::Button;
using components::ButtonVariant;


void pane_view_text_color(QWidget* w, const Hsla& c) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, color::to_qcolor(c));
  w->setPalette(p);
}

// The height a view takes in a pane without slots: what it measured for its window.
float pane_view_own_height(const viewport::WindowPane& pane, host::HostedView& view) {
  const auto& g = view.projection().geometry;
  if (g && layout_current(view)) return g->height;
  if (const auto* m = pane.find_mounted(&view)) return m->height;
  return viewport::kProvisionalHeight;
}

}  // namespace

// ---- Scrollbar ----

PaneScrollbar::PaneScrollbar(PaneServices& services, QWidget* parent) : Surface(parent), s_(services) {
  setAttribute(Qt::WA_TranslucentBackground);
}

std::optional<ThumbBox> PaneScrollbar::thumb() const {
  auto* pane = live_pane(s_, ref_);
  if (!pane) return std::nullopt;
  return scrollbar_thumb(static_cast<float>(height()), pane->scroll_handle.offset, pane->scroll_handle.max_offset);
}

void PaneScrollbar::set_strip_hovered(bool hovered) {
  if (hovered == strip_hovered_) return;
  strip_hovered_ = hovered;
  update();
}

// The widget lies inside the strip: entering it is entering the strip. Leaving it the pane
// decides (the pointer may still be in the strip's left part).
void PaneScrollbar::enterEvent(QEnterEvent* event) {
  Surface::enterEvent(event);
  set_strip_hovered(true);
}

std::optional<PaneScrollbar::Look> PaneScrollbar::look() const {
  // Without the pane's scroll state there is nothing to show and nothing to take.
  const auto* pane = live_pane(s_, ref_);
  if (!pane) return std::nullopt;
  const auto& handle = pane->scroll_handle;
  const ScrollbarLayer layer = scrollbar_layer(static_cast<float>(height()), handle.max_offset,
                                               handle.bounds.height, handle.offset);
  // The thumb shows while held, while the pointer is in the strip at the right edge, and for a
  // while after the offset moved.
  Look look;
  look.dragging = pane->scrollbar_grab.has_value();
  const bool shown = look.dragging || strip_hovered_ || s_.hold_scrollbar_visible(ref_.row, handle.offset);
  if (shown && layer.thumb_length > 0) {
    look.thumb = QRectF(layer.thumb_x, layer.thumb_y, layer.thumb_width, layer.thumb_length);
    look.color = color::to_qcolor(theme::current().scrollbar_thumb_idle);
  }
  return look;
}

void PaneScrollbar::refresh() {
  if (!painted_ || look() != painted_) update();
}

void PaneScrollbar::paint(QPainter& painter, framework::HitBoxList& boxes) {
  const std::optional<Look> drawn = look();
  // The screen holds this look once a paint covered the strip; an offscreen paint (the hit
  // boxes rebuilt) leaves it as it was, and a partial one with another look, mixed.
  if (painter.device() == this) {
    if ((QRegion(rect()) - paint_region()).isEmpty()) painted_ = drawn;
    else if (drawn != painted_) painted_.reset();
  }
  if (!drawn) return;
  if (drawn->thumb) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(drawn->color);
    painter.drawRoundedRect(*drawn->thumb, 3, 3);
  }
  const bool dragging = drawn->dragging;
  framework::HitBox box;
  box.rect = QRectF(0, 0, width(), height());
  box.id = "pane-scrollbar";
  box.cursor = dragging ? Qt::ClosedHandCursor : Qt::OpenHandCursor;
  const viewport::PaneRect track{0, 0, static_cast<float>(width()), static_cast<float>(height())};
  box.on_press = [this, track](const framework::PointerEvent& e) {
    if (e.button != Qt::LeftButton) return;
    const auto now = thumb();
    const viewport::PaneRect thumb_rect{0, now ? now->top : 0.0f, track.width, now ? now->height : 0.0f};
    scrollbar_press(s_, ref_, thumb_rect, static_cast<float>(e.position.y()), track);
  };
  box.on_move = [this, track](const framework::PointerEvent& e) {
    const auto now = thumb();
    scrollbar_move(s_, ref_, static_cast<float>(e.position.y()), e.buttons & Qt::LeftButton, track,
                   now ? now->height : 0.0f);
  };
  box.on_release = [this](const framework::PointerEvent&) { scrollbar_up(s_, ref_); };
  boxes.add(std::move(box));
}

// ---- Window gutter ----

PaneGutter::PaneGutter(PaneServices& services, PaneRef ref, uint64_t view_id, QWidget* parent)
    : Surface(parent), s_(services), ref_(ref), view_id_(view_id) {
  setAttribute(Qt::WA_TranslucentBackground);
}

float PaneGutter::zoom() const { return s_.host().settings().zoom; }

host::HostedView* PaneGutter::view() const {
  auto* pane = live_pane(s_, ref_);
  if (!pane) return nullptr;
  for (const auto& m : pane->mounted)
    if (m.view && m.view->view_id() == view_id_) return m.view;
  return pane->view && pane->view->view_id() == view_id_ ? pane->view : nullptr;
}

// The gutter and the view are siblings' children: mapped through their window.
QPointF PaneGutter::to_view(QPointF at) const {
  QWidget* top = window();
  return view_widget_->mapFrom(top, mapTo(top, at));
}

std::optional<std::pair<QRectF, host::BlockAt>> PaneGutter::answer(const QRectF& hitbox, float y) const {
  if (!view() || !view_widget_) return std::nullopt;
  // The host answers in the view's coordinates; the gutter runs beside the view at its height.
  const float shift = static_cast<float>(to_view(QPointF(0, 0)).y());
  auto block = s_.activate_window_view(ref_.row, ref_.id, view_id_, y + shift);
  if (!block) return std::nullopt;
  auto bar = gutter_bar(hitbox, zoom(), y, block->top - shift, block->bottom - shift);
  if (!bar) return std::nullopt;
  return std::pair(*bar, *block);
}

// A press where no block is offered goes on to the pane, which places the caret beside it.
void PaneGutter::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !answer(QRectF(rect()), static_cast<float>(event->position().y()))) {
    event->ignore();
    return;
  }
  Surface::mousePressEvent(event);
}

void PaneGutter::paint(QPainter& painter, framework::HitBoxList& boxes) {
  bar_.reset();
  const float z = zoom();
  const QRectF hitbox(rect());
  if (isHidden() || !gutter_registers(hitbox, z)) {
    pointer_y_.reset();
    return;
  }
  framework::HitBox box;
  box.rect = hitbox;
  box.id = "pane-gutter";
  box.index = static_cast<std::size_t>(view_id_);
  if (pointer_y_) {
    if (auto a = answer(hitbox, *pointer_y_)) {
      bar_ = a->first;
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(color::to_qcolor(theme::current().accent));
      painter.drawRoundedRect(*bar_, z, z);
      box.cursor = Qt::PointingHandCursor;
    }
  }
  // The bar follows a plain pointer; a held button or modifier, or leaving, takes it away.
  box.on_move = [this](const framework::PointerEvent& e) {
    const bool plain = e.buttons == Qt::NoButton &&
                       !(e.modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier));
    const std::optional<float> y = plain ? std::optional(static_cast<float>(e.position.y())) : std::nullopt;
    if (y == pointer_y_) return;
    pointer_y_ = y;
    update();
  };
  box.on_hover = [this](bool inside) {
    if (inside || !pointer_y_) return;
    pointer_y_.reset();
    update();
  };
  box.on_press = [this, hitbox](const framework::PointerEvent& e) {
    if (e.button != Qt::LeftButton) return;
    const auto a = answer(hitbox, static_cast<float>(e.position.y()));
    host::HostedView* v = view();
    if (!a || !v || !view_widget_ || !s_.activate_view(*v)) return;
    // The caret goes to the start of the block the bar marked.
    const QPointF at = to_view(e.position);
    v->place_caret_at_point(0.0f, std::clamp(static_cast<float>(at.y()), a->second.top, a->second.bottom - 1.0f),
                            false);
    view_widget_->setFocus(Qt::MouseFocusReason);
    pointer_y_.reset();
    s_.request_render();
  };
  boxes.add(std::move(box));
}

// ---- Busy sign ----

PaneBusySign::PaneBusySign(QWidget* parent) : Surface(parent) {
  framework::set_element_id(this, "pane-loading");
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  resize(kBusySignMinWidth, 64);
}

void PaneBusySign::fit_text() {
  // The label and the widest share ("100%") side by side, in whatever language the label is.
  const QFontMetrics metrics(font());
  const int wanted = 16 + metrics.horizontalAdvance(i18n::ui_qtext(kBusyTextKey)) + 12 +
                     metrics.horizontalAdvance(QStringLiteral("100%")) + 16;
  const int w = std::max(kBusySignMinWidth, wanted);
  if (w != width()) resize(w, height());
}

void PaneBusySign::set_share(float share) {
  share = std::clamp(share, 0.0f, 1.0f);
  if (share == share_) return;
  share_ = share;
  update();
}

void PaneBusySign::paint(QPainter& painter, framework::HitBoxList&) {
  const Theme theme = theme::current();
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(color::to_qcolor(theme.border), 1.0));
  painter.setBrush(color::to_qcolor(theme.document_background));
  painter.drawRoundedRect(card, 8, 8);
  painter.setPen(color::to_qcolor(theme.muted_foreground));
  const QString percent = QString::number(static_cast<int>(std::floor(share_ * 100.0f))) + "%";
  painter.drawText(QRectF(16, 10, width() - 32, 24), Qt::AlignLeft | Qt::AlignVCenter,
                   i18n::ui_qtext(kBusyTextKey));
  painter.drawText(QRectF(16, 10, width() - 32, 24), Qt::AlignRight | Qt::AlignVCenter, percent);
  const QRectF track(16, 42, width() - 32, 6);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color::to_qcolor(theme.border));
  painter.drawRoundedRect(track, 3, 3);
  painter.setBrush(color::to_qcolor(theme.accent));
  painter.drawRoundedRect(QRectF(track.x(), track.y(), std::max(track.width() * share_, 6.0), track.height()), 3, 3);
}

// ---- Pane ----

PaneWidget::PaneWidget(PaneServices& services, size_t row, QWidget* parent)
    : QWidget(parent), s_(services), row_(row) {
  setAcceptDrops(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  error_bar_ = new QWidget(this);
  auto* bar = new QHBoxLayout(error_bar_);
  bar->setContentsMargins(16, 8, 16, 8);
  bar->setSpacing(8);
  error_text_ = new QLabel(error_bar_);
  error_text_->setWordWrap(true);
  bar->addWidget(error_text_, 1);
  layout->addWidget(error_bar_);

  notice_ = new QLabel(i18n::ui_qtext(kSourceNoticeKey), this);
  notice_->setContentsMargins(16, 4, 16, 4);
  QFont small = notice_->font();
  small.setPixelSize(12);
  notice_->setFont(small);
  layout->addWidget(notice_);

  body_ = new QWidget(this);
  body_->setMinimumSize(0, 0);
  layout->addWidget(body_, 1);
  container_ = new framework::ScrollContainer(body_);
  column_ = new QWidget;
  framework::set_element_id(column_, "document-column");
  auto* holder = new QWidget;
  column_->setParent(holder);
  container_->set_content(holder);
  container_->on_after_layout([this] { after_layout(); });
  container_->on_wheel([this](const framework::WheelEvent&) {
    // A notch is the platform's lines (three by default) of the editor's wheel line, as inside a table.
    container_->set_line_height(static_cast<float>(QApplication::wheelScrollLines()) * editor_view::kWheelLinePixels);
    pane_wheel(s_, ref());
  });
  // The zoom canvas over the body: Ctrl+wheel over any part of the pane zooms instead of scrolling.
  container_->set_wheel_capture([this](const framework::WheelEvent& e) {
    const bool ctrl = e.modifiers & (Qt::ControlModifier | Qt::MetaModifier);
    const bool lines = e.pixel_delta.isNull();
    const float dy = static_cast<float>(lines ? e.angle_delta.y() / 120.0 : e.pixel_delta.y());
    const QPointF at = container_->mapTo(window(), e.position.toPoint());
    return ctrl_wheel_zoom(s_, ref(), static_cast<float>(at.x()), static_cast<float>(at.y()), dy, lines, ctrl);
  });
  scrollbar_ = new PaneScrollbar(s_, body_);
  // The pane watches the pointer for the scrollbar's hover strip wherever it is over the body.
  for (QWidget* w : {static_cast<QWidget*>(container_), holder, column_}) w->setMouseTracking(true);
  container_->installEventFilter(this);
  body_->installEventFilter(this);
  busy_ = new PaneBusySign(body_);
  busy_->hide();
  error_bar_->hide();
  notice_->hide();
}

PaneWidget::~PaneWidget() { release_views({}); }

PaneRef PaneWidget::ref() const {
  const auto& panes = s_.panes();
  return PaneRef{row_, row_ < panes.size() ? panes[row_].id : 0};
}

QWidget* PaneWidget::widget_of(host::HostedView& view) const {
  if (view_widget_of_) return view_widget_of_(view);
  return dynamic_cast<QWidget*>(&view);
}

void PaneWidget::release_views(const std::vector<QWidget*>& keep) {
  std::vector<QPointer<QWidget>> still;
  for (auto& w : borrowed_) {
    if (!w) continue;
    if (std::find(keep.begin(), keep.end(), w.data()) != keep.end()) {
      still.push_back(w);
      continue;
    }
    if (w->parentWidget() == column_) {
      w->removeEventFilter(this);
      w->hide();
      w->setParent(nullptr);
    }
  }
  borrowed_ = std::move(still);
}

// A press on the pane that no view took (its padding, beside or below the windows, a spacer):
// the view beside it takes the caret there, and the keyboard stays with the document's view.
void PaneWidget::mousePressEvent(QMouseEvent* event) {
  const Qt::MouseButton button = event->button();
  if (button != Qt::LeftButton && button != Qt::RightButton) return QWidget::mousePressEvent(event);
  const QPointF at = event->position();
  const bool held = (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier |
                                           Qt::MetaModifier)) != 0;
  // A press where the pane is still listing or loading lands once a view shows that place.
  const QPoint in_column = column_->mapFrom(this, at.toPoint());
  if (button == Qt::LeftButton && !held &&
      press_unshown_band(s_, row_, static_cast<float>(in_column.x()),
                         static_cast<float>(in_column.y()) + base_ + viewport::kPaneTopPadding)) {
    keep_keyboard_with_primary();
    event->accept();
    return;
  }
  const QPointF in_window = mapTo(window(), at);
  viewport::PanePress press{static_cast<float>(in_window.x()), static_cast<float>(in_window.y()),
                            button == Qt::RightButton, held};
  press.in_view = [this, at](const host::HostedView& view) -> std::optional<std::pair<float, float>> {
    QWidget* w = widget_of(const_cast<host::HostedView&>(view));
    if (!w || w->parentWidget() != column_ || !w->isVisible() || w == parked_) return std::nullopt;
    const QPointF local = w->mapFrom(this, at);
    return std::pair(static_cast<float>(local.x()), static_cast<float>(local.y()));
  };
  s_.pane_pointer_down(row_, press);
  padding_drag_ = button == Qt::LeftButton && !held;
  // Whatever the press did, typing goes on in the host's view, in this pane or (split view, a
  // press the other pane could not take yet) in the one being edited.
  if (host::HostedView* primary = s_.host().session().primary_view) {
    QWidget* w = widget_of(*primary);
    QWidget* focus = QApplication::focusWidget();
    const bool shown = w && (w->parentWidget() == column_ || w->isVisible());
    if (shown && focus != w && !(focus && w->isAncestorOf(focus))) w->setFocus(Qt::MouseFocusReason);
  }
  event->accept();
}

void PaneWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!padding_drag_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
  host::HostedView* primary = s_.host().session().primary_view;
  QWidget* w = primary ? widget_of(*primary) : nullptr;
  if (!w || w->parentWidget() != column_ || !w->isVisible() || w == parked_) return;
  // The nearest text position inside the view, as the press found it.
  const QPointF local = w->mapFrom(this, event->position());
  const float x = static_cast<float>(std::clamp(local.x(), 0.0, std::max(0.0, w->width() - 1.0)));
  const float y = static_cast<float>(std::clamp(local.y(), 0.0, std::max(0.0, w->height() - 1.0)));
  primary->place_caret_at_point(x, y, true);
  s_.request_render();
  event->accept();
}

void PaneWidget::mouseReleaseEvent(QMouseEvent* event) {
  padding_drag_ = false;
  QWidget::mouseReleaseEvent(event);
}

bool PaneWidget::forward_drag(QDropEvent* event) {
  host::HostedView* primary = s_.host().session().primary_view;
  QWidget* w = primary ? widget_of(*primary) : nullptr;
  auto* view = dynamic_cast<editor_view::KovaMark*>(w);
  if (!view || w->parentWidget() != column_ || !w->isVisible() || w == parked_) return false;
  // Called, not sent: a drag event sent on would go back to the drag's current target, the pane.
  if (event->type() != QEvent::Drop) {
    if (!view->takes_drag(event->mimeData())) return false;
  } else {
    const QPointF local = w->mapFrom(this, event->position());
    const QPointF at(std::clamp(local.x(), 0.0, std::max(0.0, w->width() - 1.0)),
                     std::clamp(local.y(), 0.0, std::max(0.0, w->height() - 1.0)));
    if (!view->drop_files(editor_view::dropped_paths(event->mimeData()), at)) return false;
  }
  event->acceptProposedAction();
  return true;
}

void PaneWidget::dragEnterEvent(QDragEnterEvent* event) {
  if (!forward_drag(event)) event->ignore();
}

void PaneWidget::dragMoveEvent(QDragMoveEvent* event) {
  if (!forward_drag(event)) event->ignore();
}

void PaneWidget::dropEvent(QDropEvent* event) {
  if (!forward_drag(event)) event->ignore();
}

void PaneWidget::keep_keyboard_with_primary() {
  PaneList& panes = s_.panes();
  host::HostedView* primary = s_.host().session().primary_view;
  if (row_ >= panes.size() || !primary || panes[row_].view != primary) return;
  QWidget* vw = widget_of(*primary);
  if (!vw) return;
  if (vw->parentWidget() != column_) {
    vw->setParent(column_);
    borrowed_.emplace_back(vw);
    container_->capture_wheel_of(vw);
    vw->installEventFilter(this);
    vw->move(0, -vw->height() - 1);
  }
  vw->show();
  vw->setFocus(Qt::MouseFocusReason);
}

void PaneWidget::watch_pointer(std::optional<QPoint> at) {
  const bool in_strip = at && at->x() >= body_->width() - kScrollbarHoverStrip && at->x() < body_->width() &&
                        at->y() >= 0 && at->y() < body_->height();
  scrollbar_->set_strip_hovered(in_strip);
}

std::vector<PaneGutter*> PaneWidget::gutters() const {
  std::vector<PaneGutter*> out;
  for (const auto& g : gutters_)
    if (g) out.push_back(g);
  return out;
}

void PaneWidget::sync_gutters(const std::vector<std::pair<host::HostedView*, QWidget*>>& shown) {
  const PaneRef r = ref();
  std::vector<QPointer<PaneGutter>> kept;
  for (PaneGutter* g : gutters()) {
    const bool still = std::any_of(shown.begin(), shown.end(), [g](const auto& v) {
      return v.first->view_id() == g->view_id();
    });
    if (still) kept.push_back(g);
    else delete g;
  }
  for (const auto& [view, widget] : shown) {
    auto it = std::find_if(kept.begin(), kept.end(), [view](const QPointer<PaneGutter>& g) {
      return g->view_id() == view->view_id();
    });
    PaneGutter* g = it != kept.end() ? it->data() : kept.emplace_back(new PaneGutter(s_, r, view->view_id(), container_)).data();
    g->set_pane(r);
    g->set_view(view, widget);
  }
  gutters_ = std::move(kept);
}

void PaneWidget::place_gutters() {
  const QRect inside = container_->rect();
  const float z = s_.host().settings().zoom;
  const int width = static_cast<int>(std::lround(PaneGutter::kWidth * z));
  for (PaneGutter* g : gutters()) {
    // Between syncs a view may be gone: only its widget's guard is read, the view never.
    QWidget* vw = g->view_widget();
    // The view being edited is the target already: its gutter stays out of the way of what
    // the view shows beside its text (a table's edge buttons).
    const bool edited = g->shows(s_.host().session().primary_view);
    if (!vw || vw->parentWidget() != column_ || !vw->isVisible() || edited) {
      g->hide();
      continue;
    }
    // Along the view's left edge, cut to what the pane shows.
    const QPoint at = vw->mapTo(container_, QPoint(0, 0));
    const QRect visible = QRect(at.x() - width, at.y(), width, vw->height()).intersected(inside);
    if (visible.isEmpty()) {
      g->hide();
      continue;
    }
    if (g->geometry() != visible) g->setGeometry(visible);
    g->show();
    g->raise();
    g->update();
  }
}

bool PaneWidget::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove) {
    if (auto* w = qobject_cast<QWidget*>(watched); w && (w == body_ || body_->isAncestorOf(w)))
      watch_pointer(w->mapTo(body_, static_cast<QMouseEvent*>(event)->position().toPoint()));
    return false;
  }
  if (event->type() == QEvent::Leave && watched == body_) {
    watch_pointer(std::nullopt);
    return false;
  }
  if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick) return false;
  PaneList& panes = s_.panes();
  if (row_ >= panes.size()) return false;
  for (const viewport::MountedWindow& m : panes[row_].mounted) {
    if (!m.view || widget_of(*m.view) != watched) continue;
    if (m.view == s_.host().session().primary_view) {
      // Back in the edited view: a press still waiting for another one is dropped.
      for (auto& p : panes) p.pending_activation.reset();
      return false;
    }
    // Not yet (the edited view's edit is on its way, the view is behind): the press does
    // nothing now, as a view that is not the host's must not take a caret of its own, and
    // lands when the view can take over.
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPointF at = mouse->position();
    const bool taken = mouse->button() != Qt::LeftButton || event->type() != QEvent::MouseButtonPress
                           ? s_.activate_view(*m.view)
                           : s_.activate_or_defer(row_, *m.view, static_cast<float>(at.x()), static_cast<float>(at.y()));
    // The press gave this view the keyboard before it reached us: until the view takes over,
    // keys go on to the host's view, or they would edit beside the host and be lost.
    if (!taken) keep_keys_in_the_edited_view();
    return !taken;
  }
  return false;
}

void PaneWidget::keep_keys_in_the_edited_view() {
  host::HostedView* primary = s_.host().session().primary_view;
  QWidget* w = primary ? widget_of(*primary) : nullptr;
  if (w && w->isVisible() && QApplication::focusWidget() != w) w->setFocus(Qt::OtherFocusReason);
}

void PaneWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place_body();
}

void PaneWidget::place_body() {
  container_->setGeometry(0, 0, body_->width(), body_->height());
  scrollbar_->setGeometry(body_->width() - static_cast<int>(kScrollbarWidth), 0, static_cast<int>(kScrollbarWidth),
                          body_->height());
  scrollbar_->raise();
  busy_->move((body_->width() - busy_->width()) / 2, std::max((body_->height() - busy_->height()) * 2 / 5, 0));
}

void PaneWidget::sync() {
  PaneList& panes = s_.panes();
  if (row_ >= panes.size()) return;
  syncing_ = true;
  const auto& ses = s_.host().session();
  viewport::WindowPane& pane = panes[row_];
  // The zoom this frame draws at settles 0.9 s after its last change.
  const bool settling =
      s_.host().prepaint_zoom(row_, pane.view, static_cast<float>(container_->width()),
                              static_cast<float>(container_->height()), static_cast<float>(devicePixelRatioF()),
                              s_.host().settings().zoom);
  if (pane.held_zoom && !settling) {
    // Settled: the anchor is taken from the layout still shown, then the views lay out once.
    pane.held_zoom.reset();
    s_.relayout_panes(std::exchange(pane.zoom_anchor, std::nullopt));
  }
  for (auto& m : pane.mounted)
    if (m.view) m.view->set_layout_zoom(pane.held_zoom);
  if (pane.view) pane.view->set_layout_zoom(pane.held_zoom);
  const PaneRef r{row_, pane.id};
  framework::set_element_id(container_, "document-pane-" + std::to_string(pane.id));
  scrollbar_->set_pane(r);
  layout()->activate();
  place_body();

  // Insets and the column.
  const PaneRenderEnv env =
      pane_render_env(s_, row_, parentWidget() ? static_cast<float>(parentWidget()->width()) : 0.0f);
  const float w = pane.width ? *pane.width : static_cast<float>(container_->width());
  const PaneInsets insets = pane_insets(env, w);
  container_->set_padding(QMarginsF(insets.padding.left, insets.padding.top, insets.padding.right,
                                    insets.padding.bottom));
  const float inner = std::max(w - insets.padding.left - insets.padding.right, 0.0f);
  const ColumnBox box = column_box(env, insets);
  const float column_width = box.width * inner;
  const float column_x = box.left_margin ? *box.left_margin * inner : (inner - column_width) / 2.0f;
  const float text = pane_text_width(env, w, devicePixelRatioF());
  const int view_width = static_cast<int>(std::lround(text > 0.0f ? std::min(text, column_width) : column_width));

  const Theme theme = theme::current();
  // The column's children.
  auto build_items = [&] {
    if (ses.source_mode) items_.clear();
    else if (ses.session_ready && !pane.slots.empty()) items_ = pane_items(pane, s_.host().revision());
    else items_ = pane.view ? std::vector<PaneItem>{PaneItem{PaneItem::Kind::View, 0, pane.view, {}, 0, 0}}
                            : std::vector<PaneItem>{};
  };
  // A widget is at most 16,777,215 px tall and the content of a long document is taller: the
  // column holds the content within kColumnReach of the visible band, from `base` on.
  auto reach_of = [&] {
    const float seen = std::max(-pane.scroll_handle.offset - insets.padding.top, 0.0f);
    return std::pair{std::max(seen - kColumnReach, 0.0f), seen + kColumnReach};
  };
  build_items();
  // A view laid out here may measure a new height (after a mode switch every window does), which
  // moves the pane's heights and its scroll offset: the views are laid out first and the items
  // built again from what they measured, so the column, the content height and the offset
  // agree within this frame instead of the offset being held to the old content height.
  auto heights = [&] {
    double sum = pane.model.offset_of(pane.model.count());
    for (const auto& m : pane.mounted) sum += m.height;
    return sum;
  };
  for (int pass = 0; view_layout_ && pass < 3; ++pass) {
    const double before = heights();
    const auto [from, to] = reach_of();
    // The own view is laid out wherever it is: the caret it holds is followed from its layout
    // (a press far into the unlisted rest lands it away from the band).
    for (const PaneItem& item : items_)
      if (item.kind == PaneItem::Kind::View && item.view &&
          ((item.top + item.height > from && item.top < to) || (item.view == pane.view && item.height > 0.0f)))
        view_layout_(*item.view, static_cast<float>(view_width));
    if (heights() == before) break;
    build_items();
  }
  for (QWidget* made : made_) delete made;
  made_.clear();
  const auto [base, limit] = reach_of();
  base_ = base;
  std::vector<QWidget*> shown;
  std::vector<std::pair<host::HostedView*, QWidget*>> shown_views;
  float bottom = 0.0f, reach = 0.0f;
  for (PaneItem& item : items_) {
    if (item.kind == PaneItem::Kind::View && (pane.slots.empty() || !ses.session_ready))
      if (item.view) item.height = pane_view_own_height(pane, *item.view);
    bottom = std::max(bottom, item.top + item.height);
    if (item.top + item.height <= base || item.top >= limit) continue;
    reach = std::max(reach, std::min(item.top + item.height, limit));
    const float top = item.top - base;
    if (item.kind == PaneItem::Kind::View) {
      QWidget* vw = item.view ? widget_of(*item.view) : nullptr;
      if (!vw) continue;
      if (vw->parentWidget() != column_) {
        vw->setParent(column_);
        borrowed_.emplace_back(vw);
        container_->capture_wheel_of(vw);
        vw->installEventFilter(this);
      }
      if (view_layout_) view_layout_(*item.view, static_cast<float>(view_width));
      vw->setGeometry(0, static_cast<int>(std::lround(top)), view_width,
                      std::max(1, static_cast<int>(std::lround(item.height))));
      vw->show();
      shown.push_back(vw);
      shown_views.emplace_back(item.view, vw);
    } else if (item.kind == PaneItem::Kind::Failure) {
      auto* failure = new QWidget(column_);
      framework::set_element_id(failure, "window-failure-" + std::to_string(item.slot));
      auto* col = new QVBoxLayout(failure);
      col->setContentsMargins(16, 8, 16, 8);
      col->setSpacing(8);
      col->setAlignment(Qt::AlignTop);
      auto* label = new QLabel(failure);
      label->setWordWrap(true);
      framework::set_wrapped_text(label, QString::fromStdString(window_failure_text(i18n::interface_language(), item.text)));
      pane_view_text_color(label, theme.foreground);
      col->addWidget(label);
      auto* retry = new Button("retry-window-" + std::to_string(item.slot), i18n::ui_qtext(kRetryLabelKey), std::nullopt,
                               ButtonVariant::Secondary, failure);
      const uint64_t generation = pane.generation;
      const size_t slot = item.slot;
      QObject::connect(retry, &QAbstractButton::clicked, this,
                       [this, r, generation, slot] { retry_window(s_, r, generation, slot); });
      col->addWidget(retry, 0, Qt::AlignLeft);
      failure->setGeometry(0, static_cast<int>(std::lround(top)), static_cast<int>(std::lround(column_width)),
                           static_cast<int>(std::lround(item.height)));
      failure->show();
      made_.push_back(failure);
    } else {
      auto* spacer = new QWidget(column_);
      framework::set_element_id(spacer, "pane-spacer");
      const float from = std::max(top, 0.0f);
      const float to = std::min(item.top + item.height, limit) - base;
      spacer->setGeometry(0, static_cast<int>(std::lround(from)), 1, static_cast<int>(std::lround(to - from)));
      made_.push_back(spacer);
    }
  }
  // The view with the keyboard stays in the column, above its top and out of sight, while its
  // window is away from the band (a jump's window before the pane has listed it again): hidden,
  // it would hand the keyboard to the next widget and the keys typed meanwhile would be lost.
  parked_ = nullptr;
  if (QWidget* focus = QApplication::focusWidget()) {
    for (auto& w : borrowed_) {
      if (!w || w->parentWidget() != column_ || std::find(shown.begin(), shown.end(), w.data()) != shown.end()) continue;
      if (w != focus && !w->isAncestorOf(focus)) continue;
      w->move(0, -w->height() - 1);
      shown.push_back(w);
      parked_ = w;
    }
  }
  release_views(shown);
  sync_gutters(shown_views);
  const float span = std::max(reach - base, 0.0f);
  column_->setGeometry(static_cast<int>(std::lround(column_x)), 0, static_cast<int>(std::lround(column_width)),
                       static_cast<int>(std::ceil(span)));
  container_->set_content_height(bottom);
  container_->set_content_span(base, span);

  // Error bar and source notice.
  error_bar_->setVisible(pane.load_error.has_value());
  if (pane.load_error) {
    framework::set_wrapped_text(error_text_, editor_view::ui_text_of(*pane.load_error));
    pane_view_text_color(error_text_, theme.foreground);
    const std::string id = "retry-pane-" + std::to_string(pane.id);
    if (!retry_pane_ || framework::element_id(retry_pane_) != id) {
      delete retry_pane_;
      auto* retry = new Button(id, i18n::ui_qtext(kRetryLabelKey), std::nullopt, ButtonVariant::Secondary, error_bar_);
      QObject::connect(retry, &QAbstractButton::clicked, this, [this, r] { retry_pane(s_, r); });
      error_bar_->layout()->addWidget(retry);
      retry->show();
      retry_pane_ = retry;
    }
  }
  // The busy sign over a band that no view shows yet.
  const float band_top = -pane.scroll_handle.offset - insets.padding.top;
  const bool unshown = ses.session_ready && !ses.source_mode && !pane.load_error && !pane.slots.empty() &&
                       band_unshown(items_, band_top, static_cast<float>(container_->height()));
  busy_->setVisible(unshown);
  if (unshown) {
    const int before = busy_->width();
    busy_->fit_text();
    if (busy_->width() != before) place_body();
    busy_->set_share(listed_share(pane, ses.document_length));
    busy_->raise();
  }
  const auto* own = pane.view ? pane.view->projection().window_model.get() : nullptr;
  notice_->setVisible(own && own->metadata.source_range && !ses.source_mode);
  pane_view_text_color(notice_, theme.muted_foreground);
  layout()->activate();
  place_body();

  container_->set_offset(pane.scroll_handle.offset);
  syncing_ = false;
  after_layout();
  place_gutters();
  scrollbar_->refresh();
}

void PaneWidget::after_layout() {
  if (syncing_) return;
  PaneList& panes = s_.panes();
  if (row_ >= panes.size()) return;
  viewport::WindowPane& pane = panes[row_];
  const QPoint at = container_->mapTo(window(), QPoint(0, 0));
  pane.scroll_handle.bounds = viewport::PaneRect{static_cast<float>(at.x()), static_cast<float>(at.y()),
                                                 static_cast<float>(container_->width()),
                                                 static_cast<float>(container_->height())};
  pane.scroll_handle.max_offset = container_->max_offset();
  pane.scroll_handle.offset = container_->offset();
  const PaneRef r{row_, pane.id};
  const bool again = after_pane_layout(s_, r);
  if (auto* now = live_pane(s_, r); now && now->scroll_handle.offset != container_->offset())
    container_->set_offset(now->scroll_handle.offset);
  scrollbar_->refresh();
  place_gutters();
  if (again) frame_ = framework::after(framework::Millis(16), this, [this] { s_.request_render(); });
}

}  // namespace kova::window_panes
