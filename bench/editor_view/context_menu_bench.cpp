// The editor's context menu on a window of real documentation (from /usr/share/doc) with a pipe
// table appended, 800 x 900, in the same run:
//   ContextMenuOpenPaint  a right press on a table cell until the menu list is painted (the
//                         target detection, the catalogue, the overlay widgets and one paint of
//                         the list), then the menu closes; p50 and p99 in ms;
//   ContextMenuCatalogue  one editor_command_catalogue of the open menu alone, mean ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "editor_view/kova_mark.h"
#include "support/bench_window.h"
#include "support/markdown_corpus.h"
#include "support/mean_timer.h"

namespace {

using namespace kova;

struct ContextMenuBench {
  QWidget window;
  editor_view::KovaMark* view = nullptr;
  std::string error;
  QPointF press;

  ContextMenuBench() {
    auto corpus = bench::markdown_corpus(24'000);
    std::string text = corpus.text.substr(0, std::min<size_t>(corpus.text.size(), 20'000));
    if (auto cut = text.rfind("\n\n"); cut != std::string::npos) text.resize(cut + 2);
    else text += "\n\n";
    // The table goes first so that it lies in the view's first screen.
    const std::string table = "| name | value | note |\n| --- | --- | --- |\n| alpha | 1 | first |\n| beta | 2 | second |\n\n";
    text = table + text;
    const uint64_t cell = text.find("beta");
    window.resize(800, 900);
    view = new editor_view::KovaMark(&window);
    view->resize(800, 900);
    if (!view->install_host_window(bench::whole_window(std::move(text)), 1, true, host::Selection{0, 0})) {
      error = "the window was not installed";
      return;
    }
    window.show();
    view->ensure_layout();
    const auto c = view->caret_rect_at(cell + 1);
    if (!c) {
      error = "no caret box at the table cell";
      return;
    }
    press = QPointF(c->x + 1, c->y + c->height / 2);
  }
};

ContextMenuBench& context_menu_setup() {
  static auto* b = new ContextMenuBench;
  return *b;
}

double menu_percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

void ContextMenuOpenPaint(benchmark::State& state) {
  auto& b = context_menu_setup();
  if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
  std::vector<double> ms;
  QImage image(400, 600, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    b.view->open_context_menu_at(static_cast<float>(b.press.x()), static_cast<float>(b.press.y()));
    const auto* ui = b.view->context_menu_ui();
    if (!ui || !ui->list) return state.SkipWithError("the menu did not open");
    {
      QPainter painter(&image);
      ui->list->render(&painter);
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    state.PauseTiming();
    b.view->close_context_menu();
    QApplication::processEvents();  // the closed menu's widgets go
    state.ResumeTiming();
  }
  state.counters["p50_ms"] = menu_percentile(ms, 0.5);
  state.counters["p99_ms"] = menu_percentile(ms, 0.99);
}

void ContextMenuCatalogue(benchmark::State& state) {
  auto& b = context_menu_setup();
  if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
  b.view->open_context_menu_at(static_cast<float>(b.press.x()), static_cast<float>(b.press.y()));
  if (!b.view->context_menu()) return state.SkipWithError("the menu did not open");
  bench::MeanTimer t;
  size_t items = 0;
  for (auto _ : state) {
    t.time([&] { items = b.view->context_menu_items().size(); });
    benchmark::DoNotOptimize(items);
  }
  state.counters["ms"] = t.mean_ms();
  state.counters["items"] = static_cast<double>(items);
  state.counters["table_target"] = b.view->context_menu()->target.kind == context_menu::ContextTarget::Kind::Table;
  b.view->close_context_menu();
}

BENCHMARK(ContextMenuOpenPaint)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(ContextMenuCatalogue)->Unit(benchmark::kMicrosecond);

}  // namespace
