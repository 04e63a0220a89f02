// One render of the home screen offscreen (the upkeep, every widget brought in line and the
// window painted) with 200 items: 8 folder shortcuts and 192 recent documents, 2 favourites,
// the sidebar shown, at 1280 x 820. Beside it, in the same run, one render of the empty state.
// Each iteration is timed on its own; the counters give p50 and p99 in microseconds and the
// animation frames the renders asked for, which must stay 0 while nothing moves.
//   bench_home_render [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/executor.h"
#include "home/home_view.h"
#include "library/library.h"

namespace lib = kova::library;
namespace fs = std::filesystem;

namespace {

struct Screen {
  std::shared_ptr<lib::Library> library;
  std::unique_ptr<kova::home::Home> home;
  std::unique_ptr<QWidget> window;
  kova::home::HomeView* view = nullptr;

  Screen(kova::framework::Executor& pool, kova::framework::Executor& fg, int items) {
    lib::LibrarySnapshot s;
    for (int i = 0; i < std::min(items, 8); ++i) s.folders.push_back({fs::path("/lib") / ("f" + std::to_string(i)), 5000u + i, 0});
    for (int i = 0; i < items - 8; ++i)
      s.recent.push_back({fs::path("/notes") / ("d" + std::to_string(1000 + i) + ".md"), static_cast<uint64_t>(4000 - i), 0});
    if (items > 0) {
      s.favorites.push_back({s.recent[0].path, 1, false});
      s.favorites.push_back({s.folders[0].path, 2, true});
    }
    library = std::make_shared<lib::Library>([](lib::LibraryRequest) { return lib::RequestOutcome{}; }, pool, fg);
    lib::RequestOutcome out;
    out.snapshot = s;
    library->apply_outcome(std::move(out), std::nullopt);
    home = std::make_unique<kova::home::Home>(library, true, pool, fg);
    home->set_reduce_motion_override(true);
    home->set_workspace_inputs({.sidebar_width = 250, .sidebar_presence = 1, .sidebar_visible = true});
    window = std::make_unique<QWidget>();
    window->resize(1280, 820);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    view = new kova::home::HomeView(*home, window.get());
    layout->addWidget(view);
    window->show();
    QApplication::processEvents();
  }
  void render() {
    view->sync();
    QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
    window->render(&image);
    benchmark::DoNotOptimize(image.bits());
  }
};

struct Setup {
  kova::framework::ManualExecutor fg, pool;
  Setup() {
    auto& app = kova::framework::App::get();
    app.set_foreground(&fg);
    app.set_blocking(&pool);
  }
};
Setup& setup() {
  static Setup s;
  return s;
}

void run(benchmark::State& state, int items) {
  auto& s = setup();
  Screen screen(s.pool, s.fg, items);
  screen.render();
  const uint64_t frames = screen.home->frames_requested();
  std::vector<double> us;
  for (auto _ : state) {
    const auto t = std::chrono::steady_clock::now();
    screen.render();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t).count());
  }
  std::sort(us.begin(), us.end());
  auto at = [&](double q) { return us.empty() ? 0.0 : us[std::min(us.size() - 1, static_cast<size_t>(q * us.size()))]; };
  state.counters["p50_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["frames_requested"] = static_cast<double>(screen.home->frames_requested() - frames);
}

void HomeRender200(benchmark::State& state) { run(state, 200); }
BENCHMARK(HomeRender200)->Unit(benchmark::kMicrosecond)->Iterations(300);

void HomeRenderEmpty(benchmark::State& state) { run(state, 0); }
BENCHMARK(HomeRenderEmpty)->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
