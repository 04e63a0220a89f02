// The node controls of a window with 500 table-of-contents links (and the 200 back links of its
// footnotes) and 200 footnote references, beside one paint of the same view (800 x 900), in the
// same run:
//   NodeControlsLayer  one render_node_controls (plan, hit boxes, painted buttons), ms;
//   NodeControlsPaint  one whole paint of the view's band (which draws the layer too), ms.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <chrono>
#include <string>

#include "editor_view/kova_mark.h"
#include "framework/element.h"
#include "support/bench_window.h"
#include "support/mean_timer.h"

namespace {

using namespace kova;

struct ControlsBench {
  editor_view::KovaMark view;
  std::string error;
  size_t links = 0, footnotes = 0;

  ControlsBench() {
    // The references first, in one paragraph, so that all of them fall in the painted band.
    std::string text;
    for (int i = 0; i < 200; ++i) text += "n[^" + std::to_string(i) + "] ";
    text += "\n\n<!-- toc -->\n";
    for (int i = 0; i < 500; ++i) text += "- [Heading " + std::to_string(i) + "](#heading-" + std::to_string(i) + ")\n";
    text += "<!-- /toc -->\n\n";
    for (int i = 0; i < 200; ++i) text += "[^" + std::to_string(i) + "]: Note " + std::to_string(i) + ".\n";
    view.resize(800, 900);
    if (!view.install_host_window(bench::whole_window(std::move(text)), 1, true, host::Selection{0, 0})) {
      error = "the window was not installed";
      return;
    }
    view.show();  // a shown view knows its visible band, where the footnote areas go
    view.rebuild_hit_boxes();
    for (const auto& c : view.plan_node_controls().controls) links += c.id == "node-link";
    for (const auto& b : view.hit_boxes().boxes()) footnotes += b.id.rfind("footnote-", 0) == 0;
    if (links < 500) error = "the layout has " + std::to_string(links) + " links";
  }
};

// Kept to the end of the process: a widget must not outlive the application at exit.
ControlsBench& controls_setup() {
  static auto* b = new ControlsBench;
  return *b;
}

void NodeControlsLayer(benchmark::State& state) {
  auto& b = controls_setup();
  if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
  QImage image(800, 900, QImage::Format_ARGB32_Premultiplied);
  bench::MeanTimer t;
  for (auto _ : state) {
    QPainter painter(&image);
    framework::HitBoxList boxes;
    t.time([&] { b.view.render_node_controls(painter, boxes); });
    benchmark::DoNotOptimize(boxes.boxes().size());
  }
  state.counters["ms"] = t.mean_ms();
  state.counters["links"] = static_cast<double>(b.links);
  state.counters["footnote_boxes"] = static_cast<double>(b.footnotes);
}

void NodeControlsPaint(benchmark::State& state) {
  auto& b = controls_setup();
  if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
  bench::MeanTimer t;
  for (auto _ : state) t.time([&] { b.view.rebuild_hit_boxes(); });
  state.counters["ms"] = t.mean_ms();
}

BENCHMARK(NodeControlsLayer)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(NodeControlsPaint)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
