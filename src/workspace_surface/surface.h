// The workspace surface of one window: the shared state its layers paint from, the cached
// outline paths, the tiled drop shadow and the three callbacks (back layer, active-tab tracker,
// corner overlay) with the 180 ms slide of the raised part between tabs.
//
//   auto state = std::make_shared<SurfaceState>();
//   PaintContext ctx{painter, widget->devicePixelRatioF(), clock.now(), [w] { request_frame(w); }};
//   track_active_tab(tracker, tab_bounds, ctx);                 // prepaint, before both layers
//   paint_back_layer({state, theme, 30, false}, bounds, ctx);  // under the documents
//   paint_corner_overlay({state, theme, 30, false}, bounds, ctx);   // above them
//
// Every failure is one line on standard error and painting goes on without the failed piece;
// a failed build is retried only once its key (or geometry) changes.
#pragma once

#include <QImage>
#include <QPainterPath>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/clock.h"
#include "themes/theme.h"
#include "workspace_surface/surface_outline.h"
#include "workspace_surface/shadow.h"

class QPainter;

namespace kova::workspace_surface {

inline constexpr framework::Millis kGapSlide{180};

// A piece of the shadow bitmap with one pixel of bleed where the bitmap has it.
struct ShadowTile {
  QImage image;
  std::uint32_t column = 0;
  std::uint32_t row = 0;
  QRect crop;  // in bitmap pixels
  // Every pixel of the crop is this premultiplied colour (the inside of the shadow): stretched,
  // it is a plain fill.
  std::optional<QRgb> uniform;
};

struct ShadowKey {
  enum class Kind : std::uint8_t { Empty, WithoutGap, WithGap };
  Kind kind = Kind::Empty;
  float gap_start = 0;
  float gap_width = 0;
  float width = 0;
  float height = 0;
  float top_inset = 0;
  Hsla colour1;
  Hsla colour2;
};
bool same_key(const ShadowKey& a, const ShadowKey& b);

struct GapSpan {
  bool present = false;
  float x = 0;
  float width = 0;
};

struct GapAnimation {
  float from_x = 0, from_width = 0;
  float to_x = 0, to_width = 0;
  framework::Instant start;
};

struct OutlinePaths {
  QPainterPath fill;
  QPainterPath stroke;  // the 1 px outline, as an area to fill
  float corner_left = 0;
  float corner_top = 0;
  float corner_radius = 0;
};

struct SurfaceState {
  // Shadow tiles and the key they were built for.
  std::vector<ShadowTile> tiles;
  ShadowKey key;
  // Outline paths and the geometry they were built for (nullopt paths: the build failed).
  std::optional<SurfaceGeometry> outline_geometry;
  std::optional<OutlinePaths> paths;
  // Gap tracking, written by the tracker.
  bool viewport_width_seen = false;
  float viewport_width = 0;
  std::uint32_t tab_id[2] = {0, 0};
  std::uintptr_t strip_id = 0;
  float scroll_offset = 0;
  GapSpan target;
  std::optional<GapAnimation> animation;
  // What the back layer painted last.
  GapSpan painted;
  bool reduced_motion = false;
  bool no_tab_strip = false;
  // Builds so far (diagnostics for tests and benchmarks).
  std::uint64_t shadow_builds = 0;
  std::uint64_t outline_builds = 0;
  // Tests change the mask text on its way to the parser.
  std::function<void(std::string&)> mask_hook;

  // The cached paths, rebuilt when the geometry differs; null when building failed.
  const OutlinePaths* outline_paths(const SurfaceGeometry& geometry);
  // Ends the slide; the raised part shows at its latest target.
  void snap_gap();
  // The tab strip went away: nothing is tracked or raised.
  void clear_tracking();
  // The gap of the slide at `now` (ending it at its end), else the target.
  GapSpan current_gap(framework::Instant now, bool end_when_done);
};

// What a paint callback gets from the window.
struct PaintContext {
  QPainter& painter;
  double scale = 1;  // device pixels per logical pixel
  framework::Instant now;
  std::function<void()> request_frame;
};

// The two shadow colours of a theme: the tight one and the wide one beneath it.
Hsla shadow_colour1(const Theme& theme);
Hsla shadow_colour2(const Theme& theme);
Hsla outline_colour(const Theme& theme);

// Rebuilds the tiles when their key changed, then paints them (origin minus the margin).
void build_window_shadow(SurfaceState& state, const SurfaceGeometry& geometry, const Theme& theme, PaintContext& ctx);

// The shadow alone on a transparent image of (w + 30) x (h + 30), the surface region at
// (15, 15) and the gap measured from its left edge (`kova-tool shadow`).
struct ShadowPicture {
  QImage image;
  QSize bitmap;  // the compressed shadow bitmap
  std::size_t tiles = 0;
};
ShadowPicture draw_shadow_alone(float width, float height, std::optional<GapSpan> gap, float top_inset,
                                const Theme& theme);

struct LayerState {
  std::shared_ptr<SurfaceState> state;
  Theme theme;
  float top_inset = 30;
  bool keep_animating = false;
};

// The strip the active tab sits in, as the tracker needs it (window coordinates).
struct TabScrollHandle {
  std::function<QRectF()> viewport;
  std::function<double()> scroll_offset;
  std::function<void(std::size_t index)> scroll_to_item;
};

struct TrackerState {
  std::shared_ptr<SurfaceState> state;
  std::uint32_t tab_id[2] = {0, 0};
  TabScrollHandle scroll;
  std::size_t index = 0;
  std::uintptr_t strip_id = 0;
};

// `bounds` are window coordinates: the layer's region (tab band included) or the tab's bounds.
void paint_back_layer(const LayerState& layer, const QRectF& bounds, PaintContext& ctx);
void track_active_tab(const TrackerState& tracker, const QRectF& bounds, PaintContext& ctx);
// The corner over the documents, then the surface's outline, unless `outline` is false (the
// caller blends the outline from what it kept of paint_surface_outline()).
void paint_corner_overlay(const LayerState& layer, const QRectF& bounds, PaintContext& ctx, bool outline = true);
// The outline the corner overlay paints, alone: one fill, onto `p` in window coordinates.
void paint_surface_outline(const LayerState& layer, const QRectF& bounds, QPainter& p);
// What that outline's place depends on (the theme gives its colour).
SurfaceGeometry corner_geometry(const LayerState& layer, const QRectF& bounds);

}  // namespace kova::workspace_surface
