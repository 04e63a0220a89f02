/*
 * Draws the preview that follows the pointer, steps and paints list rows at their animated
 * rectangles, and tracks whether the pointer is over another top-level window. The preview writes
 * its drawn box into the drag's DragGeometry when it is placed and when it paints. A row with a
 * pending start takes that rectangle as its position, then springs to its slot. Preview and
 * landing rectangles are in window coordinates, while a row's spring runs relative to the list
 * origin, so the code converts between the two.
 */
#include "tree_drag/path_drag.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "components/widgets.h"
#include "framework/app.h"
#include "framework/overlay.h"
#include "framework/window.h"
#include "themes/color.h"
#include "themes/transition.h"

namespace kova::path_drag {

namespace {

// Room around the box for its shadow (offset 10, blur 24, spread 2) and the lift's growth.
constexpr float kPreviewMargin = 40;
// The drawn size is taken at this lift so that the spring's overshoot still fits.
constexpr float kMaxLift = 1.4f;

float preview_seconds(framework::Instant from, framework::Instant to) {
  return std::chrono::duration<float>(to - from).count();
}

// Strength scales the theme colour's own alpha, so the shadow fades in with the lift and is fully
// transparent at 0.
color::BoxShadow lifted_shadow(const Theme& theme, float strength) {
  color::BoxShadow s{theme.shade_medium, 0, 10, 24, 2};
  s.color.a *= strength;
  return s;
}

}  // namespace

bool step_lift(components::motion::Spring& lift, float elapsed, bool reduce_motion) {
  lift.target = 1.0f;
  if (reduce_motion) {
    lift.position = lift.target;
    lift.velocity = 0;
    return false;
  }
  components::motion::step_spring(lift, std::max(elapsed, 0.0f));
  // The comparison is exact: frames are wanted until the spring sits on its target with zero
  // velocity.
  return lift.velocity != 0 || lift.position != lift.target;
}

// Width grows by 6p while left moves by -3p, so the label widens evenly on both sides. For a 220
// px row, p = 1 gives left -3, top -1, width 226 and radius 9. An overshoot to 1.2 still widens it
// to 227.2, but the shadow stays capped at 1.
LabelLook label_look(float p, float row_width) {
  LabelLook look;
  look.left = -3 * p;
  look.top = -p;
  look.width = row_width + 6 * p;
  look.radius = 4 + 5 * p;
  look.shadow_alpha = std::min(p, 1.0f);
  return look;
}

PreviewSpec PreviewSpec::row(std::shared_ptr<const std::string> label, DragGeometryHandle geometry, float width,
                             float indent, components::Icon icon) {
  PreviewSpec s;
  s.label = std::move(label);
  s.geometry = std::move(geometry);
  s.row_mode = true;
  s.row_width = width;
  s.row_indent = indent;
  s.icon = icon;
  return s;
}

PreviewMode PreviewSpec::mode() const {
  if (row_mode) return PreviewMode::RowLabel;
  return folder_card ? PreviewMode::FolderCard : PreviewMode::DocumentCard;
}

QSizeF PreviewSpec::box_size(float p) const {
  if (row_mode) {
    const auto look = label_look(p, row_width);
    return {look.width, look.height};
  }
  const QSizeF card = card_size.value_or(QSizeF(kDefaultCardWidth, kDefaultCardHeight));
  // Cards keep their size at any lift, so p is unused here; local_box moves them up instead.
  return {card.width(), card.height() + 3};
}

PathDragPreview::PathDragPreview(QWidget* window, PreviewSpec spec) : QWidget(window), spec_(std::move(spec)) {
  setObjectName("path-drag-preview");
  // The widget sits right under the pointer, so without this it would take the mouse events meant
  // for what lies below.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Only the box and its shadow paint; the margin around them shows the window.
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoFillBackground(false);
  setFocusPolicy(Qt::NoFocus);
  last_frame_ = framework::App::get().clock().now();
  // The widget is sized once, here, so it has to hold the largest box. A 220 px row label gives
  // 220 + 8.4 + 4.2 + 80 = 312.6, hence 313 px wide, and 28 + 1.4 + 80 = 109.4, hence 110 px high.
  const QSizeF most = spec_.box_size(kMaxLift);
  resize(static_cast<int>(std::ceil(most.width() + 3 * kMaxLift + 2 * kPreviewMargin)),
         static_cast<int>(std::ceil(most.height() + kMaxLift + 2 * kPreviewMargin)));
  framework::overlays_of(window).add(this, framework::OverlayLayer::DragPreview);
  show();
}

PathDragPreview::~PathDragPreview() = default;

void PathDragPreview::place_at(QPointF window_point) {
  origin_ = window_point;
  move(static_cast<int>(std::floor(window_point.x() - kPreviewMargin)),
       static_cast<int>(std::floor(window_point.y() - kPreviewMargin)));
  // The drop may come before the next paint: the geometry follows the pointer at once.
  if (spec_.geometry) record_preview_bounds(*spec_.geometry, drawn_bounds(), std::max(lift_.position, 0.0f), spec_.row_mode);
  update();
}

QRectF PathDragPreview::local_box() const {
  const float p = std::max(lift_.position, 0.0f);
  // The widget sits at the floor of the origin; keep the fraction so bounds stay exact.
  const QPointF frac(origin_.x() - std::floor(origin_.x()), origin_.y() - std::floor(origin_.y()));
  // With origin x 100.6 the widget is moved to 60 and the box starts at 40.6 inside it, which adds
  // up to 100.6 again. Dropping the fraction would make the recorded bounds jump in whole pixels.
  const QPointF base = QPointF(kPreviewMargin, kPreviewMargin) + frac;
  if (spec_.row_mode) {
    const auto look = label_look(p, spec_.row_width);
    return {base + QPointF(look.left, look.top), QSizeF(look.width, look.height)};
  }
  return {base + QPointF(0, -p), spec_.box_size(p)};
}

QRectF PathDragPreview::drawn_bounds() const {
  const QRectF local = local_box();
  return local.translated(QPointF(pos()));
}

void PathDragPreview::paint_card(QPainter& painter, const QRectF& box, float lift, const Theme& theme) const {
  // Takes off the 3 px that box_size added. The folder card is drawn 3 px down inside the box, the
  // document card from its top.
  const float width = static_cast<float>(box.width()), height = static_cast<float>(box.height()) - 3;
  const std::string label = spec_.label ? *spec_.label : std::string();
  const bool reduce = components::motion::reduce_motion();
  if (spec_.mode() == PreviewMode::FolderCard) {
    folder_card::FolderCardInfo info;
    if (spec_.folder_info) info = *spec_.folder_info;
    else info.name = label;
    folder_card::FolderCardMotion motion;
    motion.hover = reduce ? 0 : lift;
    folder_card::render(painter, box.topLeft() + QPointF(0, 3), info, width, height, motion, {}, theme);
  } else {
    document_card::DocumentCardModel model;
    if (spec_.document_model) model = *spec_.document_model;
    else model.label = label;
    model.preview_fade = 1;
    document_card::render(painter, box.topLeft(), model, width, height, lift, lift, reduce, theme);
  }
}

void PathDragPreview::paintEvent(QPaintEvent*) {
  const auto now = framework::App::get().clock().now();
  const float elapsed = preview_seconds(last_frame_, now);
  last_frame_ = now;
  // The lift is stepped before local_box() is read, so the painted box and the bounds recorded
  // below belong to the same lift.
  const bool moving = step_lift(lift_, elapsed, components::motion::reduce_motion());
  const float p = std::max(lift_.position, 0.0f);
  const Theme theme = theme::current();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = local_box();
  if (spec_.row_mode) {
    const auto look = label_look(p, spec_.row_width);
    const auto shadow = lifted_shadow(theme, look.shadow_alpha);
    components::paint_box(painter, box, look.radius, color::to_qcolor(theme.surface), std::nullopt, &shadow);
    const QRectF icon(box.left() + spec_.row_indent, box.center().y() - 6.5, 13, 13);
    components::paint_icon(painter, spec_.icon, icon, color::to_qcolor(theme.muted_foreground));
    QFont font = painter.font();
    font.setPixelSize(14);
    painter.setFont(font);
    // Text starts 6 px after the icon and stops 4 px before the box's right edge. With indent 34
    // and a 226 px box it starts at 53 and gets 169 px; a box too narrow gives width 0.
    const QRectF text(icon.right() + 6, box.top(), std::max(0.0, box.right() - 4 - (icon.right() + 6)), box.height());
    const QString label = spec_.label ? QString::fromStdString(*spec_.label) : QString();
    painter.setPen(color::to_qcolor(theme.foreground));
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(font).elidedText(label, Qt::ElideRight, text.width()));
  }
  // Cards get a lift clamped to 0..1, so the spring's overshoot shows in their position but not in
  // their hover look.
  if (!spec_.row_mode) paint_card(painter, box, std::clamp(p, 0.0f, 1.0f), theme);
  if (spec_.geometry) record_preview_bounds(*spec_.geometry, drawn_bounds(), p, spec_.row_mode);
  if (moving) framework::request_animation_frame(this);
}

namespace {
bool drop_window_elsewhere_ = false;
// The QPointer turns null when the window is destroyed mid-drag, so drop_tracking_window() then
// reports no drag rather than a dangling pointer.
QPointer<const QWidget> drop_tracking_window_;
}  // namespace

void begin_drop_window_tracking(const QWidget* window) {
  // Clears the answer of an earlier drag, which would otherwise hold until the first pointer event
  // of this one.
  drop_window_elsewhere_ = false;
  drop_tracking_window_ = window ? window->window() : nullptr;
}

const QWidget* drop_tracking_window() { return drop_tracking_window_.data(); }

void track_drop_window(QPointF global_point, const QWidget* window) {
  const QWidget* top = QApplication::topLevelAt(global_point.toPoint());
  // topLevelAt finds this application's widgets only, so a pointer over the desktop or another
  // program gives null and counts as not elsewhere. Tooltips are left out because one may pop up
  // under the pointer during the drag.
  drop_window_elsewhere_ = top && window && top != window->window() && top->windowType() != Qt::ToolTip;
}

bool drop_window_elsewhere() { return drop_window_elsewhere_; }

void end_drop_window_tracking() {
  drop_window_elsewhere_ = false;
  drop_tracking_window_ = nullptr;
}

void record_preview_bounds(tree_drag::DragGeometry& geometry, const QRectF& bounds, float lift, bool row) {
  geometry.record(static_cast<float>(bounds.x()), static_cast<float>(bounds.y()), static_cast<float>(bounds.width()),
                  static_cast<float>(bounds.height()), lift, row);
}

RowPlacement step_row_motion(tree_drag::RowMotion& m, float slot_x, float slot_y, framework::Instant frame_time,
                             const QRectF& bounds, bool reduce_motion) {
  const float bw = static_cast<float>(bounds.width()), bh = static_cast<float>(bounds.height());
  m.rect.target = {slot_x, slot_y, bw, bh};
  // The list origin in window coordinates. With the slot at (0, 60) and bounds at (20, 160) it is
  // (20, 100). Keeping the spring relative to it means that scrolling carries the row along at
  // once instead of setting the spring in motion.
  const float ox = static_cast<float>(bounds.x()) - slot_x, oy = static_cast<float>(bounds.y()) - slot_y;
  // A pending landing overrides wherever the row was. With the list origin at (20, 100), a preview
  // dropped at window point (50, 300) starts the spring at (30, 200), so the first box appears
  // exactly where the preview was.
  if (m.start_state == tree_drag::StartState::Pending) {
    m.rect.position = {m.pending.x - ox, m.pending.y - oy, m.pending.width, m.pending.height};
    m.rect.velocity = {};
    m.started = true;
  } else if (!m.started) {
    m.rect.position = m.rect.target;
    m.rect.velocity = {};
    m.started = true;
  }
  // The landing start is used once. Left pending, it would throw the row back to the drop point on
  // each paint.
  m.start_state = tree_drag::StartState::None;
  // The first frame has no predecessor, so it advances by zero and shows the start position
  // itself.
  const float elapsed = m.last_frame ? preview_seconds(*m.last_frame, frame_time) : 0.0f;
  m.last_frame = frame_time;
  // Reduced motion jumps after the pending start has been consumed, so no landing is left over to
  // play later.
  if (reduce_motion) {
    m.rect.position = m.rect.target;
    m.rect.velocity = {};
    m.lift.position = m.lift.target;
    m.lift.velocity = 0;
    m.highlight.position = m.highlight.target;
    m.highlight.velocity = 0;
  } else {
    components::motion::step_spring(m.rect, elapsed);
    components::motion::step_spring(m.lift, std::max(elapsed, 0.0f));
    components::motion::step_spring(m.highlight, std::max(elapsed, 0.0f));
  }
  RowPlacement out;
  // Adding the origin back returns the box to window coordinates; the 1 px minimum covers a spring
  // that undershoots in size.
  out.box = QRectF(ox + m.rect.position[0], oy + m.rect.position[1], std::max(m.rect.position[2], 1.0f),
                   std::max(m.rect.position[3], 1.0f));
  out.lift = std::clamp(m.lift.position, 0.0f, 1.0f);
  out.highlight = std::clamp(m.highlight.position, 0.0f, 1.0f);
  out.lifted = out.lift > 0.01f;
  out.needs_frame = m.moving();
  return out;
}

// Paints in a fixed order: lifted background, content, then the highlight as a translucent tint
// over the content. With lift_effects off just the content is drawn, still at the animated box.
void paint_row_box(QPainter& painter, const RowPlacement& placement, const Theme& theme, bool lift_effects,
                   const RowContent& content) {
  const float t = placement.lift, u = placement.highlight;
  const QRectF& box = placement.box;
  if (t > 0.001f && lift_effects) {
    const auto shadow = lifted_shadow(theme, t);
    components::paint_box(painter, box, 4 + 5 * t, color::to_qcolor(theme.surface, t), std::nullopt, &shadow);
  }
  if (content) {
    // The content callback may change pen, font or clip; restoring keeps that out of the highlight
    // and the rows painted next.
    painter.save();
    content(painter, box);
    painter.restore();
  }
  if (u > 0.005f && lift_effects) {
    components::paint_box(painter, box, 4, color::to_qcolor(theme.sidebar_active, 0.16f * u), std::nullopt);
  }
}

// Bounds go into window coordinates for the step, because landing starts are window points, and
// the box comes back into widget coordinates for the painter. Each call steps the row's springs,
// so add a row once per paint.
RowPlacement RowLayer::add(const tree_drag::TrackedRow& row, const QRectF& bounds, RowContent content) {
  RowPlacement placement = step_row_motion(*row.motion, row.slot_x, row.slot_y, row.frame_time,
                                           bounds.translated(to_window_), reduce_);
  placement.box.translate(-to_window_);
  needs_frame_ = needs_frame_ || placement.needs_frame;
  if (placement.lifted) {
    // The content is kept until finish(), so whatever it captures by reference has to live that
    // long.
    deferred_.emplace_back(placement, std::move(content));
  } else {
    paint_row_box(painter_, placement, theme_, lift_effects_, content);
  }
  return placement;
}

// Must be called after the last add(), or lifted rows are not drawn in this paint. They are
// painted in the order they were added, and clearing the list makes a second call draw nothing.
void RowLayer::finish() {
  for (const auto& [placement, content] : deferred_) paint_row_box(painter_, placement, theme_, lift_effects_, content);
  deferred_.clear();
}

// Unlike RowLayer this paints a lifted row immediately, so rows painted later can cover it. The
// result tells the caller whether to ask for another frame.
bool paint_row_motion(QPainter& painter, const tree_drag::TrackedRow& row, const QRectF& bounds, const Theme& theme,
                      bool reduce_motion, bool lift_effects, const RowContent& content) {
  const RowPlacement placement =
      step_row_motion(*row.motion, row.slot_x, row.slot_y, row.frame_time, bounds, reduce_motion);
  paint_row_box(painter, placement, theme, lift_effects, content);
  return placement.needs_frame;
}

// ---- the root's pointer listeners during a path drag ----

void DropWindowListener::attach() {
  if (!root_) return;
  QWindow* handle = root_->window()->windowHandle();
  // The native window may not exist yet, in which case a later attach() has to try again. A
  // changed handle moves the filter over, so the old window no longer reports here.
  if (!handle || handle == attached_) return;
  if (attached_) attached_->removeEventFilter(this);
  attached_ = handle;
  handle->installEventFilter(this);
}

bool DropWindowListener::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) return false;
  // Events count only while the tracked drag belongs to this root's window; drags of other windows
  // are left to their own listeners.
  if (!root_ || watched != attached_ || drop_tracking_window() != root_->window()) return false;
  const auto* mouse = static_cast<QMouseEvent*>(event);
  // The button is checked for releases only, since a move event carries no button of its own.
  if (type == QEvent::MouseButtonRelease && mouse->button() != Qt::LeftButton) return false;
  track_drop_window(mouse->globalPosition(), root_->window());
  // The event is observed, not consumed: returning true would keep it from the widget that runs
  // the drag.
  return false;
}

}  // namespace kova::path_drag
