/*
 * Paints a surface's shadow, its fill near the top and its outline, with a gap that follows the
 * active tab. track_active_tab records the tab's visible span as the target and may start a slide;
 * paint_back_layer then works out the span for this moment, draws with it and stores it in
 * painted. The corner overlay reads painted, so the back layer has to paint first in a frame.
 * Shadow tiles and outline paths are kept in the shared SurfaceState and rebuilt when their key or
 * geometry changes. A failed build is written to standard error and leaves that part undrawn.
 */
#include "workspace_surface/surface.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QPaintDevice>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <variant>

#include "components/shadow_bitmap.h"
#include "themes/color.h"

namespace kova::workspace_surface {

namespace {

void report(const char* context, const std::string& error) { std::cerr << context << ": " << error << std::endl; }

QColor opaque(const Hsla& c) {
  QColor q = color::to_qcolor(c);
  q.setAlphaF(1.0f);
  return q;
}

// The part of the painter's device it can still paint, in its current coordinates.
QRectF visible_rect(const QPainter& p) {
  QRectF out;
  if (const QPaintDevice* device = p.device()) {
    out = p.worldTransform().inverted().mapRect(QRectF(0, 0, device->width(), device->height()));
  }
  // Without a device the rectangle is still null, and the clip alone decides.
  if (p.hasClipping()) out = out.isNull() ? p.clipBoundingRect() : out.intersected(p.clipBoundingRect());
  return out;
}

// Rounds to a whole device pixel: 10.3 at scale 2 becomes 10.5.
double snap(double v, double s) { return std::round(v * s) / s; }

// Draws and blurs the mask once, then cuts the bitmap into one tile for each crossing of a column
// run and a row run. On failure it returns before adding any tile.
bool build_tiles(SurfaceState& state, const shadow::ShadowPlan& plan, const ShadowKey& key, std::string& error) {
  std::string svg = shadow::mask_svg(plan, key.top_inset);
  if (state.mask_hook) state.mask_hook(svg);
  auto raster = shadow::rasterise_mask(svg);
  if (auto* message = std::get_if<std::string>(&raster)) {
    error = *message;
    return false;
  }
  const auto& mask = std::get<shadow::Mask>(raster);
  const auto tight = shadow::gaussian_blur(mask.alpha, mask.width, mask.height, 1.6);
  const auto wide = shadow::box_blur3(mask.alpha, mask.width, mask.height, 10);
  const QColor c1 = color::to_qcolor(key.colour1), c2 = color::to_qcolor(key.colour2);
  const auto rgba =
      shadow::shadow_bitmap(mask.width, mask.height, tight, opaque(key.colour1), c1.alphaF(), wide, opaque(key.colour2), c2.alphaF());
  const std::uint32_t bw = static_cast<std::uint32_t>(mask.width), bh = static_cast<std::uint32_t>(mask.height);
  for (std::uint32_t r = 0; r < plan.rows.size(); ++r) {
    const auto& row = plan.rows[r];
    for (std::uint32_t c = 0; c < plan.columns.size(); ++c) {
      const auto& col = plan.columns[c];
      // Each tile takes one extra pixel on every side, where the bitmap has one, so smooth scaling
      // blends with true neighbours at the run's edge. A run of pixels 93 to 95 is cut as 92 to
      // 96.
      const std::uint32_t x0 = col.pixel_start > 0 ? col.pixel_start - 1 : 0, x1 = std::min(col.pixel_end + 1, bw);
      const std::uint32_t y0 = row.pixel_start > 0 ? row.pixel_start - 1 : 0, y1 = std::min(row.pixel_end + 1, bh);
      if (x1 <= x0 || y1 <= y0) continue;
      QImage image(static_cast<int>(x1 - x0), static_cast<int>(y1 - y0), QImage::Format_ARGB32_Premultiplied);
      for (std::uint32_t y = y0; y < y1; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y - y0)));
        const std::uint8_t* src = rgba.data() + (static_cast<size_t>(y) * bw + x0) * 4;
        // The bytes go unchanged into a premultiplied image, so shadow_bitmap has to deliver them
        // premultiplied.
        for (std::uint32_t x = 0; x < x1 - x0; ++x, src += 4) line[x] = qRgba(src[0], src[1], src[2], src[3]);
      }
      // A tile of a single colour is remembered as such, so painting can fill a rectangle instead
      // of scaling an image.
      std::optional<QRgb> uniform = reinterpret_cast<const QRgb*>(image.constBits())[0];
      for (int y = 0; y < image.height() && uniform; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
          if (line[x] != *uniform) {
            uniform.reset();
            break;
          }
        }
      }
      state.tiles.push_back({std::move(image), c, r, QRect(int(x0), int(y0), int(x1 - x0), int(y1 - y0)), uniform});
    }
  }
  return true;
}

}  // namespace

bool same_key(const ShadowKey& a, const ShadowKey& b) {
  if (a.kind != b.kind) return false;
  // Gap values are in bitmap units, so a tab moving between long stretches keeps its key: on a
  // surface 800 wide, a gap 100 wide at 200 or at 300 starts at 64 either way, and the tiles are
  // reused. Without a gap these fields do not count.
  if (a.kind == ShadowKey::Kind::WithGap && (a.gap_start != b.gap_start || a.gap_width != b.gap_width)) return false;
  return a.width == b.width && a.height == b.height && a.top_inset == b.top_inset && a.colour1 == b.colour1 &&
         a.colour2 == b.colour2;
}

const OutlinePaths* SurfaceState::outline_paths(const SurfaceGeometry& g) {
  // A failed build is remembered too: the same geometry then returns null without another try or
  // another report. The returned pointer refers to the single kept entry, so a call with a
  // different geometry ends its use.
  if (outline_geometry && same_geometry(*outline_geometry, g)) return paths ? &*paths : nullptr;
  outline_geometry = g;
  paths.reset();
  ++outline_builds;
  const auto segments = shadow::outline_path(g);
  OutlinePaths built;
  std::string error;
  if (!shadow::append_path_segments(segments, built.fill, error)) {
    report("工作区边框绘制失败", error);
    return nullptr;
  }
  QPainterPathStroker stroker;
  stroker.setWidth(1);
  // The outline becomes a path of its own, one unit wide and centred on the edge of the fill, so
  // painting it is a plain fill.
  built.stroke = stroker.createStroke(built.fill);
  built.corner_left = g.origin.x;
  built.corner_top = g.origin.y + g.top_inset;
  built.corner_radius = corner_radius(g);
  paths = std::move(built);
  return &*paths;
}

void SurfaceState::snap_gap() {
  animation.reset();
  painted = target;
}

// Zero ids stand for no tab, so the next tracked tab is placed without a slide. Clearing
// viewport_width_seen keeps its first width from being taken for a resize.
void SurfaceState::clear_tracking() {
  tab_id[0] = tab_id[1] = 0;
  target = {};
  painted = {};
  viewport_width_seen = false;
  animation.reset();
}

// Eases out with a cubic: halfway through the time, e is 1 - 0.5^3 = 0.875, so a slide from 100 to
// 300 is at 275. The back layer passes true and drops a finished slide; the tracker passes false
// and only looks.
GapSpan SurfaceState::current_gap(framework::Instant now, bool end_when_done) {
  if (!animation) return target;
  const double p = std::min(1.0, std::chrono::duration<double>(now - animation->start).count() /
                                     std::chrono::duration<double>(kGapSlide).count());
  if (p >= 1) {
    GapSpan end{true, animation->to_x, animation->to_width};
    if (end_when_done) animation.reset();
    return end;
  }
  const float e = static_cast<float>(1 - std::pow(1 - std::max(0.0, p), 3));
  return {true, animation->from_x + e * (animation->to_x - animation->from_x),
          animation->from_width + e * (animation->to_width - animation->from_width)};
}

Hsla shadow_colour1(const Theme& theme) { return theme.shade_faint; }
Hsla shadow_colour2(const Theme& theme) { return theme.shade_medium; }
Hsla outline_colour(const Theme& theme) { return theme.border_subtle; }

void build_window_shadow(SurfaceState& state, const SurfaceGeometry& g, const Theme& theme, PaintContext& ctx) {
  const auto plan = shadow::plan_shadow(g);
  ShadowKey key{plan.gap ? ShadowKey::Kind::WithGap : ShadowKey::Kind::WithoutGap,
                plan.gap_start,
                plan.gap_width,
                plan.width,
                plan.height,
                g.top_inset,
                shadow_colour1(theme),
                shadow_colour2(theme)};
  if (!same_key(key, state.key)) {
    // Tiles are plain images: releasing them cannot fail.
    state.tiles.clear();
    // The key is stored before the build, so a failure is not tried again on every paint but only
    // once the key changes.
    state.key = key;
    ++state.shadow_builds;
    std::string error;
    if (!build_tiles(state, plan, key, error)) {
      state.tiles.clear();
      report("工作区阴影绘制失败", error);
    }
  }
  if (state.tiles.empty()) return;
  QPainter& p = ctx.painter;
  const double s = ctx.scale > 0 ? ctx.scale : 1;
  // Run targets count from the outer edge of the shadow, one margin outside the surface.
  const double ox = g.origin.x - shadow::kMargin, oy = g.origin.y - shadow::kMargin;
  const QRectF visible = visible_rect(p);
  p.save();
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  for (const auto& tile : state.tiles) {
    // Tiles hold only run indices. Positions come from the plan of this paint, which is how kept
    // tiles follow a surface that was resized or a gap that moved under the same key.
    if (tile.column >= plan.columns.size() || tile.row >= plan.rows.size()) continue;
    const auto& col = plan.columns[tile.column];
    const auto& row = plan.rows[tile.row];
    // Where one run ends at the stop where the next begins, both edges snap to the same value,
    // leaving neither a seam nor an overlap.
    const QRectF snapped(QPointF(snap(ox + col.target_start, s), snap(oy + row.target_start, s)),
                         QPointF(snap(ox + col.target_end, s), snap(oy + row.target_end, s)));
    if (snapped.isEmpty() || !snapped.intersects(visible)) continue;
    if (tile.image.isNull()) {
      report("工作区阴影上传失败", "图块没有像素");
      continue;
    }
    // A run drawn at the bitmap's own scale (a margin, an uncompressed stretch) keeps that scale and
    // its exact place, the snapped rectangle only clipping it: stretched over a rectangle snapped
    // half a pixel inwards it would sit deeper on one side than on the other. A compressed run
    // fills its snapped rectangle.
    const auto place = [](const shadow::StopSegment& seg, double snapped_start, double snapped_size, double origin) {
      const double pixels = seg.pixel_end - seg.pixel_start;
      const double span = seg.target_end - seg.target_start;
      // 93 pixels over 46.5 units match the bitmap's scale and are drawn at 0.5 units a pixel; 2
      // pixels over 137 units do not, and get 68.5 each when snapping leaves that size unchanged.
      if (std::abs(span * shadow::kScale - pixels) < 1e-3) return std::pair(origin + seg.target_start, 1 / double(shadow::kScale));
      return std::pair(snapped_start, snapped_size / pixels);
    };
    const auto [left, kx] = place(col, snapped.left(), snapped.width(), ox);
    const auto [top, ky] = place(row, snapped.top(), snapped.height(), oy);
    // The image includes the extra pixels around the run, so it starts that many scaled pixels
    // earlier; the clip below hides them.
    const QRectF target(left - (col.pixel_start - tile.crop.x()) * kx, top - (row.pixel_start - tile.crop.y()) * ky,
                        tile.crop.width() * kx, tile.crop.height() * ky);
    if (tile.uniform) {
      const QRgb c = *tile.uniform;
      // QColor expects plain colour values, so the premultiplied pixel is converted back.
      if (qAlpha(c) > 0) p.fillRect(snapped, QColor::fromRgba(qUnpremultiply(c)));
      continue;
    }
    p.save();
    p.setClipRect(snapped, Qt::IntersectClip);
    p.drawImage(target, tile.image);
    p.restore();
  }
  p.restore();
}

// The surface sits one margin in from the image's corner, and gap->x counts from the surface's
// left edge. The state is local, so the tiles are built anew on each call, and a tile count of 0
// means the build failed.
ShadowPicture draw_shadow_alone(float width, float height, std::optional<GapSpan> gap, float top_inset,
                                const Theme& theme) {
  const float m = shadow::kMargin;
  ShadowPicture out;
  out.image = QImage(static_cast<int>(std::ceil(width + 2 * m)), static_cast<int>(std::ceil(height + 2 * m)),
                     QImage::Format_ARGB32_Premultiplied);
  out.image.fill(Qt::transparent);
  SurfaceGeometry g;
  if (gap) {
    g.gap_present = gap->present;
    g.gap_x = m + gap->x;
    g.gap_width = gap->width;
  }
  g.origin = {m, m};
  g.size = {width, height};
  g.top_inset = top_inset;
  SurfaceState state;
  QPainter painter(&out.image);
  PaintContext ctx{painter, 1.0, {}, {}};
  build_window_shadow(state, g, theme, ctx);
  const auto plan = shadow::plan_shadow(g);
  out.bitmap = QSize(static_cast<int>(std::ceil(shadow::kScale * (plan.width + 2 * m))),
                     static_cast<int>(std::ceil(shadow::kScale * (plan.height + 2 * m))));
  out.tiles = state.tiles.size();
  return out;
}

void paint_back_layer(const LayerState& layer, const QRectF& bounds, PaintContext& ctx) {
  if (bounds.width() <= 0 || bounds.height() <= layer.top_inset) {
    if (layer.keep_animating && ctx.request_frame) ctx.request_frame();
    return;
  }
  SurfaceState& s = *layer.state;
  // Passing true ends a finished slide here, so the check at the end of this function stops asking
  // for frames on its account.
  const GapSpan gap = s.current_gap(ctx.now, true);
  s.painted = gap;
  SurfaceGeometry g{gap.present,
                    gap.x,
                    gap.width,
                    {float(bounds.x()), float(bounds.y())},
                    {float(bounds.width()), float(bounds.height())},
                    layer.top_inset};
  build_window_shadow(s, g, layer.theme, ctx);
  if (const auto* paths = s.outline_paths(g)) {
    QPainter& p = ctx.painter;
    p.save();
    // The fill reaches at most 12 units below the inset: with the top at 0 and an inset of 30 it
    // stops at 42. It comes after the shadow and covers it there.
    const double bottom = std::min(bounds.bottom(), bounds.top() + layer.top_inset + 12.0);
    p.setClipRect(QRectF(bounds.left(), bounds.top(), bounds.width(), bottom - bounds.top()), Qt::IntersectClip);
    p.fillPath(paths->fill, color::to_qcolor(layer.theme.surface));
    p.restore();
  }
  if ((s.animation || layer.keep_animating) && ctx.request_frame) ctx.request_frame();
}

void track_active_tab(const TrackerState& tracker, const QRectF& bounds, PaintContext& ctx) {
  SurfaceState& s = *tracker.state;
  const QRectF viewport = tracker.scroll.viewport ? tracker.scroll.viewport() : bounds;
  const float width = static_cast<float>(viewport.width());
  // A change of viewport width can push the active tab partly out of view. It is then scrolled
  // back and another frame asked for; the first call only records the width.
  if (s.viewport_width_seen && std::abs(width - s.viewport_width) >= 0.5f &&
      (bounds.left() < viewport.left() || bounds.right() > viewport.right())) {
    if (tracker.scroll.scroll_to_item) tracker.scroll.scroll_to_item(tracker.index);
    if (ctx.request_frame) ctx.request_frame();
  }
  s.viewport_width_seen = true;
  s.viewport_width = width;

  // Only the visible part of the tab counts: a tab from 180 to 320 in a viewport ending at 250
  // gives x 180 and width 70. When nothing is visible, x is not below right and the span is not
  // present.
  const float x = static_cast<float>(std::max(bounds.left(), viewport.left()));
  const float right = static_cast<float>(std::min(bounds.right(), viewport.right()));
  const GapSpan target{x < right, x, right - x};
  const float scroll = tracker.scroll.scroll_offset ? static_cast<float>(tracker.scroll.scroll_offset()) : 0.0f;
  const bool scrolled = std::abs(scroll - s.scroll_offset) >= 0.5f;
  // Read before s.target is overwritten, since without a running slide this returns the old
  // target, which is where a new slide starts.
  const GapSpan current = s.current_gap(ctx.now, false);

  if (tracker.tab_id[0] == s.tab_id[0] && tracker.tab_id[1] == s.tab_id[1]) {
    const bool unchanged = (s.target.present && target.present && s.target.x == target.x &&
                            s.target.width == target.width) ||
                           (!s.target.present && !target.present);
    // Scrolling or resizing: the raised part follows the tab without sliding.
    if (!unchanged || scrolled) s.animation.reset();
  } else {
    const bool differs =
        current.present != target.present || current.x != target.x || current.width != target.width;
    // A slide needs a previous tab in the same strip, a visible place to start from and to go to,
    // and no scrolling since the last call. Otherwise the gap jumps to the new target.
    const bool slide = (s.target.present || s.animation) && target.present && !s.reduced_motion && s.tab_id[0] != 0 &&
                       tracker.strip_id == s.strip_id && !scrolled && differs;
    if (slide) {
      // Starting from the current span lets a tab switch in the middle of a slide carry on from
      // where the gap is now.
      s.animation = GapAnimation{current.x, current.width, target.x, target.width, ctx.now};
    } else {
      s.animation.reset();
    }
  }
  // Stored last, because the comparisons above need the values of the previous call.
  s.tab_id[0] = tracker.tab_id[0];
  s.tab_id[1] = tracker.tab_id[1];
  s.strip_id = tracker.strip_id;
  s.scroll_offset = scroll;
  s.target = target;
}

SurfaceGeometry corner_geometry(const LayerState& layer, const QRectF& bounds) {
  // Takes the span the back layer last drew instead of computing one for this moment, so both
  // layers show the gap in the same place.
  const GapSpan gap = layer.state->painted;
  return SurfaceGeometry{gap.present,
                         gap.x,
                         gap.width,
                         {float(bounds.x()), float(bounds.y())},
                         {float(bounds.width()), float(bounds.height())},
                         layer.top_inset};
}

void paint_surface_outline(const LayerState& layer, const QRectF& bounds, QPainter& p) {
  if (bounds.width() <= 0 || bounds.height() <= layer.top_inset) return;
  if (const OutlinePaths* paths = layer.state->outline_paths(corner_geometry(layer, bounds)))
    p.fillPath(paths->stroke, color::to_qcolor(outline_colour(layer.theme)));
}

// Repaints the small square at the left edge just below the inset, hiding what lies beneath: rail
// colour first, then the shadow, then the surface fill that leaves the rounded corner. Passing
// false for outline leaves the stroke to the caller.
void paint_corner_overlay(const LayerState& layer, const QRectF& bounds, PaintContext& ctx, bool outline) {
  if (bounds.width() <= 0 || bounds.height() <= layer.top_inset) return;
  SurfaceState& s = *layer.state;
  const SurfaceGeometry g = corner_geometry(layer, bounds);
  const OutlinePaths* paths = s.outline_paths(g);
  if (!paths) return;
  QPainter& p = ctx.painter;
  if (paths->corner_radius > 0) {
    const QRectF corner(paths->corner_left, paths->corner_top, paths->corner_radius, paths->corner_radius);
    p.save();
    p.setClipRect(corner, Qt::IntersectClip);
    p.fillRect(corner, color::to_qcolor(layer.theme.rail));
    build_window_shadow(s, g, layer.theme, ctx);
    p.fillPath(paths->fill, color::to_qcolor(layer.theme.surface));
    p.restore();
  }
  if (outline) p.fillPath(paths->stroke, color::to_qcolor(outline_colour(layer.theme)));
}

}  // namespace kova::workspace_surface
