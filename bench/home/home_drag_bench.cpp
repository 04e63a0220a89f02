// Hit testing during a home grid drag over 200 cards (4 columns): one pointer move mapped to a
// grid slot (`Home::on_grid_drag_move`, the last layout's arithmetic, no layout pass), beside
// one `TreeDrag::hover_row_index` on the same rows in the same run (µs).
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>
#include <string>

#include "framework/app.h"
#include "framework/executor.h"
#include "home/home.h"
#include "home/home_drag.h"
#include "library/library.h"

namespace lib = kova::library;
namespace fs = std::filesystem;

namespace {

struct DragSetup {
  kova::framework::ManualExecutor fg, pool;
  std::shared_ptr<lib::Library> library;
  std::unique_ptr<kova::home::Home> home;
  kova::home::HomeRowModel row;

  DragSetup() {
    auto& app = kova::framework::App::get();
    app.set_foreground(&fg);
    app.set_blocking(&pool);
    lib::LibrarySnapshot s;
    for (int i = 0; i < 200; ++i)
      s.recent.push_back({fs::path("/notes") / ("d" + std::to_string(1000 + i) + ".md"), static_cast<uint64_t>(5000 - i), 0});
    library = std::make_shared<lib::Library>([](lib::LibraryRequest) { return lib::RequestOutcome{}; }, pool, fg);
    lib::RequestOutcome out;
    out.snapshot = s;
    library->apply_outcome(std::move(out), std::nullopt);
    home = std::make_unique<kova::home::Home>(library, true, pool, fg);
    home->set_reduce_motion_override(true);
    fg.run_until_idle();
    home->last_grid = {24, 0, 4, 258, 327, 50};
    row = kova::home::document_row_model(s.recent[120].path, fs::path(), false);
    kova::home_navigation::start_path_drag(home.get(), row, false, QPointF(300, 300), QPointF(10, 10), QSizeF(258, 308));
  }
};

DragSetup& drag_setup() {
  static DragSetup s;
  return s;
}

void GridDragMove(benchmark::State& state) {
  auto& s = drag_setup();
  float y = 20;
  for (auto _ : state) {
    // Across rows and columns, so the hover changes on most moves.
    y = y > 6000 ? 20 : y + 97;
    kova::home::Home::DragPointer at{static_cast<float>(static_cast<int>(y) % 1100), y, true, -1200};
    benchmark::DoNotOptimize(s.home->on_grid_drag_move(s.row, at));
  }
}
BENCHMARK(GridDragMove)->Unit(benchmark::kMicrosecond);

void TreeDragHoverRowIndex(benchmark::State& state) {
  auto& s = drag_setup();
  size_t line = 0;
  bool after = false;
  for (auto _ : state) {
    line = (line + 13) % 200;
    after = !after;
    benchmark::DoNotOptimize(s.home->grid_drag.hover_row_index(line, after, true));
  }
}
BENCHMARK(TreeDragHoverRowIndex)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication qt(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
