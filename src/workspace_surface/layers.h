// The widgets that hold the surface callbacks: the back layer under the documents (whose
// prepaint runs the active-tab tracker) and the corner overlay above them, each filling its
// parent and transparent for the mouse; and the reduced-motion cap of the surface's fades.
//
//   auto* back = workspace_surface::surface_layer(column, state, theme, /*keep_animating=*/false);
//   back->set_prepaint([=](PaintContext& ctx) { track_active_tab(tracker, tab_bounds, ctx); });
//   auto* front = workspace_surface::surface_layer_basic(column, state, theme);
//   front->raise();
//   back->set_layer({state, theme::current(), 30, tabs_animate});   // on every render
#pragma once

#include <QRegion>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "components/motion.h"
#include "framework/layer_cache.h"
#include "workspace_surface/surface.h"

namespace kova::workspace_surface {

class SurfaceLayer : public QWidget {
  Q_OBJECT

 public:
  enum class Kind : std::uint8_t { Back, Front };
  SurfaceLayer(Kind kind, LayerState layer, std::optional<std::uint8_t> flag, QWidget* parent);
  Kind kind() const { return kind_; }
  const LayerState& layer() const { return layer_; }
  std::optional<std::uint8_t> flag() const { return flag_; }
  void set_layer(LayerState layer);
  // Runs at the start of each paint, before the layer's own callback.
  void set_prepaint(std::function<void(PaintContext&)> prepaint) { prepaint_ = std::move(prepaint); }
  // 30, or 0 while the surface state says there is no tab strip (the home screen among others).
  float minimum_height() const;
  // Paints that ran the layer's callback, and the region of the last (tests).
  std::uint64_t painted() const { return painted_; }
  const QRegion& last_region() const { return last_region_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void request_band_frame();
  void update_band();
  Kind kind_;
  LayerState layer_;
  std::optional<std::uint8_t> flag_;
  std::function<void(PaintContext&)> prepaint_;
  std::uint64_t painted_ = 0;
  QRegion last_region_;
  bool frame_requested_ = false;
  GapSpan last_gap_;
  // The corner overlay's outline, kept where the layer draws (the outline is one fill, so
  // blending it gives the pixels filling it gives), and what it was kept for.
  framework::LayerCache outline_kept_;
  std::optional<SurfaceGeometry> outline_geometry_;
  QColor outline_colour_;
  // Where the corner overlay draws: the tab band and a 2 px rim along the other sides.
  QRegion zone_of_front() const;
  // Blends the kept outline (built first when it is not kept for this place and colour); false
  // when the painter's pixel ratio is not a whole number.
  bool paint_kept_outline(QPainter& p, const QRectF& bounds, const QRegion& zone);
};

// The back layer (its flag byte: the keep-animating flag), the front corner overlay, and the
// tracker of the active tab (run in the back layer's prepaint with the tab's bounds).
SurfaceLayer* surface_layer(QWidget* parent, std::shared_ptr<SurfaceState> state, const Theme& theme,
                            bool keep_animating);
SurfaceLayer* surface_layer_basic(QWidget* parent, std::shared_ptr<SurfaceState> state, const Theme& theme);
TrackerState surface_layer_with_content(std::shared_ptr<SurfaceState> state, std::uint32_t id0, std::uint32_t id1,
                                        TabScrollHandle scroll, std::size_t index, std::uintptr_t strip_id);

// The surface's own fades and delays.
struct SurfaceMotion {
  components::motion::Fade first{std::chrono::milliseconds(160)};
  components::motion::Fade second{std::chrono::milliseconds(140)};
  std::vector<components::motion::Fade> items;  // 160 ms each
  std::optional<std::chrono::nanoseconds> first_delay;
  std::optional<std::chrono::nanoseconds> second_delay;  // only while `mode` is set
  bool mode = false;
};
// Retargets every fade to the target it has, at most 90 ms long under reduced motion; and then
// shortens the pending delays to 90 ms.
void cap_surface_fades(SurfaceMotion& motion, bool reduce_motion);
void cap_surface_fades(SurfaceMotion& motion, bool reduce_motion, framework::Instant now);

}  // namespace kova::workspace_surface
