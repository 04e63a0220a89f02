// The table controls of a 512 × 128 pipe table with the caret in its first body cell, beside one
// paint of the same view (800 x 900, the table's top band), in the same run:
//   TableControlsRender  one render_table_controls (plan, hit boxes, painted toolbar), ms;
//   TableControlsPaint   one whole paint of the view's band (which draws the controls too), ms.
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

struct TableControlsBench {
  editor_view::KovaMark view;
  std::string error;
  size_t buttons = 0, rows = 0, columns = 0;

  TableControlsBench() {
    constexpr int kRows = 512, kColumns = 128;
    std::string text = "|";
    for (int c = 0; c < kColumns; ++c) text += " h" + std::to_string(c) + " |";
    text += "\n|";
    for (int c = 0; c < kColumns; ++c) text += " --- |";
    text += "\n";
    for (int r = 1; r < kRows; ++r) {
      text += "|";
      for (int c = 0; c < kColumns; ++c) text += " " + std::to_string(r % 10) + " |";
      text += "\n";
    }
    const uint64_t caret = text.find("\n", text.find("---")) + 3;
    view.resize(800, 900);
    if (!view.install_host_window(bench::whole_window(std::move(text)), 1, true, host::Selection{caret, caret})) {
      error = "the window was not installed";
      return;
    }
    view.show();  // a shown view knows the band it shows, where the edge buttons go
    view.rebuild_hit_boxes();
    const auto plan = view.plan_table_controls();
    if (!plan) {
      error = "no table controls";
      return;
    }
    rows = plan->facts.rows;
    columns = plan->facts.columns;
    buttons = plan->inserts.size() + plan->deletes.size();
  }
};

// Kept to the end of the process: a widget must not outlive the application at exit.
TableControlsBench& table_setup() {
  static auto* b = new TableControlsBench;
  return *b;
}

void TableControlsRender(benchmark::State& state) {
  auto& b = table_setup();
  if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
  QImage image(800, 900, QImage::Format_ARGB32_Premultiplied);
  bench::MeanTimer t;
  for (auto _ : state) {
    QPainter painter(&image);
    framework::HitBoxList boxes;
    t.time([&] { b.view.render_table_controls(painter, boxes); });
    benchmark::DoNotOptimize(boxes.boxes().size());
  }
  state.counters["ms"] = t.mean_ms();
  state.counters["rows"] = static_cast<double>(b.rows);
  state.counters["columns"] = static_cast<double>(b.columns);
  state.counters["edge_buttons"] = static_cast<double>(b.buttons);
}

void TableControlsPaint(benchmark::State& state) {
  auto& b = table_setup();
  if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
  bench::MeanTimer t;
  for (auto _ : state) t.time([&] { b.view.rebuild_hit_boxes(); });
  state.counters["ms"] = t.mean_ms();
}

}  // namespace

BENCHMARK(TableControlsRender)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(TableControlsPaint)->Unit(benchmark::kMillisecond)->Iterations(5);
