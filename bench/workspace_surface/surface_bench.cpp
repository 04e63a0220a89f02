// The workspace surface per frame and per rebuild: one frame of a 2560 x 1440 surface from
// cached shadow tiles (the back layer and the corner overlay), beside a plain fill of the same
// area; and one rebuild of the shadow (mask, blurs, bitmap, tiles) when its key changes.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <memory>

#include "themes/color.h"
#include "themes/theme.h"
#include "workspace_surface/surface.h"

namespace {

using namespace kova;
using namespace kova::workspace_surface;

struct Setup {
  int argc = 1;
  char name[8] = "bench";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QGuiApplication> app;
  Setup() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QGuiApplication>(argc, argv);
  }
};
Setup& setup() {
  static Setup s;
  return s;
}

constexpr int kWidth = 2560, kHeight = 1440;

void BM_SurfaceFrameCachedTiles(benchmark::State& st) {
  setup();
  QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  auto state = std::make_shared<SurfaceState>();
  state->target = {true, 300, 180};
  const LayerState layer{state, Theme::builtin_default(), 30, false};
  const QRectF bounds(0, 0, kWidth, kHeight);
  for (auto _ : st) {
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing);
    PaintContext ctx{p, 1.0, {}, {}};
    paint_back_layer(layer, bounds, ctx);
    paint_corner_overlay(layer, bounds, ctx);
  }
  if (state->shadow_builds != 1) st.SkipWithError("the tiles were rebuilt");
  st.counters["tiles"] = static_cast<double>(state->tiles.size());
}
BENCHMARK(BM_SurfaceFrameCachedTiles)->Unit(benchmark::kMicrosecond);

// A frame of the slide: only the tab band and the rows below it that the raised part touches
// are repainted, as the window asks.
void BM_SurfaceSlideFrameBand(benchmark::State& st) {
  setup();
  QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  auto state = std::make_shared<SurfaceState>();
  const LayerState layer{state, Theme::builtin_default(), 30, false};
  const QRectF bounds(0, 0, kWidth, kHeight);
  float x = 300;
  for (auto _ : st) {
    state->target = {true, x, 180};
    x = x == 300 ? 301 : 300;
    QPainter p(&target);
    p.setClipRect(QRect(0, 0, kWidth, 57));
    p.setRenderHint(QPainter::Antialiasing);
    PaintContext ctx{p, 1.0, {}, {}};
    paint_back_layer(layer, bounds, ctx);
    paint_corner_overlay(layer, bounds, ctx);
  }
  st.counters["builds"] = static_cast<double>(state->shadow_builds);
}
BENCHMARK(BM_SurfaceSlideFrameBand)->Unit(benchmark::kMicrosecond);

void BM_PlainFillSameArea(benchmark::State& st) {
  setup();
  QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  const QColor fill = color::to_qcolor(Theme::builtin_default().surface);
  for (auto _ : st) {
    QPainter p(&target);
    p.fillRect(QRectF(0, 0, kWidth, kHeight), fill);
  }
}
BENCHMARK(BM_PlainFillSameArea)->Unit(benchmark::kMicrosecond);

void BM_ShadowRebuild(benchmark::State& st) {
  setup();
  QImage target(64, 64, QImage::Format_ARGB32_Premultiplied);
  SurfaceState state;
  const Theme theme = Theme::builtin_default();
  float x = 300;
  for (auto _ : st) {
    // Each frame moves the raised part by one pixel near the left edge: a new key.
    SurfaceGeometry g{true, x, 180, {0, 0}, {kWidth, kHeight}, 30};
    x = x == 300 ? 40 : (x == 40 ? 41 : 300);
    QPainter p(&target);
    PaintContext ctx{p, 1.0, {}, {}};
    build_window_shadow(state, g, theme, ctx);
  }
  st.counters["builds"] = static_cast<double>(state.shadow_builds);
}
BENCHMARK(BM_ShadowRebuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
