#include "workspace_surface/layers.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>

#include <cmath>

#include "framework/app.h"
#include "framework/element.h"
#include "framework/window.h"
#include "themes/color.h"

namespace kova::workspace_surface {

namespace {
constexpr float kMinimumHeight = 30;
// What the back layer's raised part and corner can change: the tab band, the surface's top
// 12 px and the shadow's reach below them.
constexpr int kBandBelow = 12 + 15;
}  // namespace

SurfaceLayer::SurfaceLayer(Kind kind, LayerState layer, std::optional<std::uint8_t> flag, QWidget* parent)
    : QWidget(parent), kind_(kind), layer_(std::move(layer)), flag_(flag) {
  framework::set_element_id(this, kind == Kind::Back ? "surface-back-layer" : "surface-corner-overlay");
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  if (parent) {
    setGeometry(parent->rect());
    parent->installEventFilter(this);
  }
  if (kind == Kind::Back) lower();
  else raise();
  show();
}

void SurfaceLayer::set_layer(LayerState layer) {
  const bool changed = layer.top_inset != layer_.top_inset || !(layer.theme == layer_.theme) ||
                       layer.keep_animating != layer_.keep_animating;
  layer_ = std::move(layer);
  if (changed) update();
}

float SurfaceLayer::minimum_height() const { return layer_.state && layer_.state->no_tab_strip ? 0 : kMinimumHeight; }

bool SurfaceLayer::eventFilter(QObject* watched, QEvent* event) {
  // A layer lifted by a slide (the Mini switch) keeps its lift through the parent's resize.
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect().translated(0, y()));
  return QWidget::eventFilter(watched, event);
}

void SurfaceLayer::request_band_frame() {
  if (frame_requested_) return;
  frame_requested_ = true;
  QPointer<SurfaceLayer> self(this);
  framework::request_animation_frame(this, [self] {
    if (!self) return;
    self->frame_requested_ = false;
    self->update_band();
  });
}

void SurfaceLayer::update_band() {
  // Every layer of the surface: an update of this one leaves out what the opaque documents
  // cover, where the corner overlay above them draws the outline.
  const QRect band(0, 0, width(), static_cast<int>(layer_.top_inset) + kBandBelow);
  update(band);
  if (!parentWidget()) return;
  for (auto* layer : parentWidget()->findChildren<SurfaceLayer*>(Qt::FindDirectChildrenOnly)) {
    if (layer != this && layer->layer_.state == layer_.state) layer->update(band);
  }
}

QRegion SurfaceLayer::zone_of_front() const {
  const int band = static_cast<int>(layer_.top_inset) + 13;
  QRegion zone(QRect(0, 0, width(), band));
  zone += QRect(0, 0, 2, height());
  zone += QRect(width() - 2, 0, 2, height());
  zone += QRect(0, height() - 2, width(), 2);
  return zone;
}

bool SurfaceLayer::paint_kept_outline(QPainter& p, const QRectF& bounds, const QRegion& zone) {
  const qreal ratio = p.deviceTransform().m11();
  // Only at a whole-number ratio does the kept zone hold its own pixels and no others, so the
  // blend needs no clip to it (a region clip slows it down many times).
  if (ratio != std::floor(ratio)) return false;
  const SurfaceGeometry g = corner_geometry(layer_, bounds);
  const QColor colour = color::to_qcolor(outline_colour(layer_.theme));
  if (!outline_kept_.fits(size(), ratio) || !outline_geometry_ || !same_geometry(*outline_geometry_, g) ||
      colour != outline_colour_) {
    const QPointF at = bounds.topLeft();
    outline_kept_.build(size(), ratio, zone, 1, [&](QPainter& q, int) {
      q.setRenderHint(QPainter::Antialiasing);
      q.translate(-at);
      paint_surface_outline(layer_, bounds, q);
    });
    outline_geometry_ = g;
    outline_colour_ = colour;
  }
  p.save();
  p.resetTransform();
  p.setClipping(false);  // what is kept lies within the zone; the paint event's region still applies
  const bool painted = outline_kept_.paint(p);
  p.restore();
  return painted;
}

void SurfaceLayer::paintEvent(QPaintEvent* event) {
  if (!layer_.state || width() <= 0 || height() <= minimum_height()) {
    if (kind_ == Kind::Back && layer_.keep_animating) request_band_frame();
    return;
  }
  const QPoint at = window() ? mapTo(window(), QPoint(0, 0)) : QPoint(0, 0);
  const QRectF bounds(at, QSizeF(size()));
  QRegion clip, zone;
  if (kind_ == Kind::Front) {
    // Over the documents this layer repaints with every change beneath it: skip the regions
    // that hold neither the corner nor the outline.
    zone = zone_of_front();
    if (!event->region().intersects(zone)) return;
    clip = event->region().intersected(zone);
  }
  QPainter painter(this);
  // Only the corner and the outline's reach of what changed: the outline is one path around
  // the whole surface, and filling it where nothing changed is most of this layer's cost.
  if (!clip.isEmpty()) painter.setClipRegion(clip);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(-at);
  QPointer<SurfaceLayer> self(this);
  PaintContext ctx{painter, devicePixelRatioF(), framework::App::get().clock().now(), [self] {
                     if (self) self->request_band_frame();
                   }};
  if (prepaint_) prepaint_(ctx);
  ++painted_;
  last_region_ = event->region();
  if (kind_ == Kind::Front) {
    paint_corner_overlay(layer_, bounds, ctx, false);
    if (!paint_kept_outline(painter, bounds, zone)) paint_surface_outline(layer_, bounds, painter);
    return;
  }
  paint_back_layer(layer_, bounds, ctx);
  // The raised part moved: what this paint's region left out of the band (the outline below
  // it, the corner over the documents) follows.
  const GapSpan gap = layer_.state->painted;
  if (gap.present != last_gap_.present || gap.x != last_gap_.x || gap.width != last_gap_.width) {
    last_gap_ = gap;
    // After this paint: an update asked for while painting would be merged into it.
    QMetaObject::invokeMethod(
        this, [self] {
          if (self) self->update_band();
        },
        Qt::QueuedConnection);
  }
}

SurfaceLayer* surface_layer(QWidget* parent, std::shared_ptr<SurfaceState> state, const Theme& theme,
                            bool keep_animating) {
  const float inset = state->no_tab_strip ? 0 : 30;
  return new SurfaceLayer(SurfaceLayer::Kind::Back, LayerState{std::move(state), theme, inset, keep_animating},
                          static_cast<std::uint8_t>(keep_animating), parent);
}

SurfaceLayer* surface_layer_basic(QWidget* parent, std::shared_ptr<SurfaceState> state, const Theme& theme) {
  const float inset = state->no_tab_strip ? 0 : 30;
  return new SurfaceLayer(SurfaceLayer::Kind::Front, LayerState{std::move(state), theme, inset, false}, std::nullopt,
                          parent);
}

TrackerState surface_layer_with_content(std::shared_ptr<SurfaceState> state, std::uint32_t id0, std::uint32_t id1,
                                        TabScrollHandle scroll, std::size_t index, std::uintptr_t strip_id) {
  TrackerState t;
  t.state = std::move(state);
  t.tab_id[0] = id0;
  t.tab_id[1] = id1;
  t.scroll = std::move(scroll);
  t.index = index;
  t.strip_id = strip_id;
  return t;
}

namespace {

void cap_delay(std::optional<std::chrono::nanoseconds>& delay) {
  constexpr std::chrono::nanoseconds cap = components::motion::kReducedFade;
  if (delay && (*delay > cap || *delay >= std::chrono::seconds(1))) delay = cap;
}

}  // namespace

void cap_surface_fades(SurfaceMotion& motion, bool reduce) {
  cap_surface_fades(motion, reduce, framework::App::get().clock().now());
}

void cap_surface_fades(SurfaceMotion& motion, bool reduce, framework::Instant now) {
  using std::chrono::milliseconds;
  motion.first.set_target(motion.first.target > 0, reduce, milliseconds(160), now);
  motion.second.set_target(motion.second.target > 0, reduce, milliseconds(140), now);
  for (auto& item : motion.items) item.set_target(item.target > 0, reduce, milliseconds(160), now);
  if (!reduce) return;
  cap_delay(motion.first_delay);
  if (motion.mode) cap_delay(motion.second_delay);
}

}  // namespace kova::workspace_surface
