// theme::current outside a change (one copy) and during one (76 colour blends per call).
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "framework/app.h"
#include "framework/clock.h"
#include "app/settings.h"
#include "themes/catalog.h"
#include "themes/resolve.h"
#include "themes/transition.h"

namespace {

using namespace kova;

// Puts the app's globals in place and resolves the Light theme, then moves the hand-driven clock
// on a second so that timing starts with no change under way.
struct Setup {
  framework::ManualClock clock;
  Setup() {
    auto& app = framework::App::get();
    app.set_clock(&clock);
    app.set_global<Theme>(Theme::builtin_default());
    app.set_global<Settings>(Settings::from_document(std::nullopt));
    ThemeCatalog catalog;
    catalog.themes = ThemeCatalog::builtin_themes();
    app.set_global<ThemeCatalog>(std::move(catalog));
    ThemeTransition::install();
    theme::resolve_theme(theme::Appearance::Light);
    clock.advance(std::chrono::seconds(1));
  }
};

void BM_CurrentIdle(benchmark::State& state) {
  // Static because the library may call this function several times while it settles on an
  // iteration count.
  static Setup setup;
  for (auto _ : state) benchmark::DoNotOptimize(theme::current());
}

void BM_CurrentDuringTransition(benchmark::State& state) {
  static Setup setup;
  theme::resolve_theme(theme::Appearance::Dark);
  // The clock stands still during the loop, so each call sees the same instant, 80 ms into the
  // change.
  setup.clock.advance(std::chrono::milliseconds(80));
  for (auto _ : state) benchmark::DoNotOptimize(theme::current());
  // Going back to Light lets the next run's switch to Dark be a real change again.
  theme::resolve_theme(theme::Appearance::Light);
  setup.clock.advance(std::chrono::seconds(1));
}

BENCHMARK(BM_CurrentIdle);
BENCHMARK(BM_CurrentDuringTransition);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Runs before the static Setup objects, whose clocks the app was given by pointer, are
  // destroyed.
  kova::framework::App::get().shutdown();
  return 0;
}
