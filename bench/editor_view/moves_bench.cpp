// Caret steps and pointer drags over a whole-document window of about 1 MiB of real Markdown,
// each beside the render-tree query it is built on, in the same run:
//   WholeWindowDownStep        editor::MoveDown from the top, µs a step (layout current throughout);
//   WholeWindowVerticalTarget  RenderTree::vertical_move_target for the same steps;
//   WholeWindowDragMotion      a drag motion (place_caret_at_point extending the selection), µs each;
//   WholeWindowOffsetAtPoint   RenderTree::offset_at_point at the same points.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <string>

#include "editor_view/kova_mark.h"
#include "support/markdown_corpus.h"
#include "support/bench_window.h"

namespace {

using namespace kova;
using MovesClock = std::chrono::steady_clock;

constexpr size_t kMovesWindowBytes = 1024 * 1024 - 4096;  // below the local window budget

// One view, laid out once, serves the four benchmarks. When the constructor returns early, error
// is set and points stays empty, so each benchmark tests error before it touches the view or its
// render tree.
struct MovesBench {
  editor_view::KovaMark view;
  std::string error;
  std::vector<std::pair<float, float>> points;  // drag points down the window

  MovesBench() {
    auto corpus = bench::markdown_corpus(kMovesWindowBytes);
    // Less than half the wanted size (522240 bytes) is refused, since timings from a much smaller
    // window would not stand for a whole-document one.
    if (corpus.text.size() < kMovesWindowBytes / 2) {
      error = "no Markdown under /usr/share/doc (KOVA_MD_CORPUS_DIRS)";
      return;
    }
    // The cut counts bytes and can fall inside a UTF-8 sequence, so the trailing continuation
    // bytes (10xxxxxx) are dropped first.
    std::string text = corpus.text.substr(0, kMovesWindowBytes);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    // What remains with its high bit set is a lead byte without its continuation bytes. A text cut
    // to E2 82 loses 82 above and E2 here; a complete multi-byte character at the end goes the
    // same way, which costs only a few bytes.
    if (!text.empty() && (static_cast<unsigned char>(text.back()) & 0x80)) text.pop_back();
    view.resize(800, 900);
    if (!view.install_host_window(bench::whole_window(std::move(text)), 1, true, host::Selection{0, 0})) {
      error = "the window was not installed";
      return;
    }
    // The layout has to exist before the render tree is read below.
    view.ensure_layout();
    const auto& tree = view.record().render_tree;
    if (!tree) {
      error = "no layout";
      return;
    }
    // The points share one x and are spread over the full height: a tree 100000 high gives a step
    // of 50 and y = 10, 60, ... 99960, which is 2000 points. The size test caps the count whatever
    // float rounding does to y.
    for (float y = 10; y < tree->height && points.size() < 2000; y += tree->height / 2000) points.emplace_back(120, y);
  }
};

// Kept to the end of the process: a widget must not outlive the application at exit.
MovesBench& moves_setup() {
  // Built on the first call, so reading the corpus and the first layout fall outside the timed
  // loops. Later benchmarks get the same view with the selection the previous one left.
  static auto* b = new MovesBench;
  return *b;
}

double micros(MovesClock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void WholeWindowDownStep(benchmark::State& state) {
  auto& b = moves_setup();
  if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
  uint64_t steps = 0;
  double total = 0;
  for (auto _ : state) {
    // Puts the caret back at the top, outside the timed span, so that each iteration walks the
    // same lines.
    b.view.set_selection_from_host(0, 0);
    for (int i = 0; i < 2000; ++i) {
      const auto t0 = MovesClock::now();
      b.view.run_key_action("editor::MoveDown");
      total += micros(MovesClock::now() - t0);
      ++steps;
    }
  }
  // Averages only the spans between the two clock reads; the library's own time for the iteration
  // also holds the reset and the loop. The max avoids a division by zero.
  state.counters["us_per_step"] = total / static_cast<double>(std::max<uint64_t>(steps, 1));
  state.counters["window_bytes"] = static_cast<double>(b.view.record().projection.window_model->length());
}

void WholeWindowVerticalTarget(benchmark::State& state) {
  auto& b = moves_setup();
  if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
  const auto& tree = *b.view.record().render_tree;
  uint64_t steps = 0;
  double total = 0;
  for (auto _ : state) {
    float y = 0;
    for (int i = 0; i < 2000; ++i) {
      const auto t0 = MovesClock::now();
      auto target = tree.vertical_move_target(120, y, true);
      total += micros(MovesClock::now() - t0);
      ++steps;
      // No target ends the walk early; that last query is already in both the total and the count,
      // so the mean stays consistent.
      if (!target) break;
      // Each answer is the start of the next query, so the walk moves through the tree as repeated
      // caret steps do, with x held at 120.
      y = target->y;
    }
  }
  state.counters["us_per_step"] = total / static_cast<double>(std::max<uint64_t>(steps, 1));
}

void WholeWindowDragMotion(benchmark::State& state) {
  auto& b = moves_setup();
  if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
  uint64_t moves = 0;
  double total = 0;
  for (auto _ : state) {
    // Drops the selection left by the previous pass, since each motion below extends the current
    // one.
    b.view.set_selection_from_host(0, 0);
    for (const auto& [x, y] : b.points) {
      const auto t0 = MovesClock::now();
      b.view.place_caret_at_point(x, y, true);
      total += micros(MovesClock::now() - t0);
      ++moves;
    }
  }
  state.counters["us_per_motion"] = total / static_cast<double>(std::max<uint64_t>(moves, 1));
}

void WholeWindowOffsetAtPoint(benchmark::State& state) {
  auto& b = moves_setup();
  if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
  const auto& tree = *b.view.record().render_tree;
  uint64_t queries = 0;
  double total = 0;
  for (auto _ : state) {
    for (const auto& [x, y] : b.points) {
      const auto t0 = MovesClock::now();
      // Keeps the otherwise unused result alive, so the optimiser cannot discard the query being
      // timed.
      benchmark::DoNotOptimize(tree.offset_at_point(x, y));
      total += micros(MovesClock::now() - t0);
      ++queries;
    }
  }
  state.counters["us_per_query"] = total / static_cast<double>(std::max<uint64_t>(queries, 1));
}

// One iteration already times up to 2000 events and averages them itself; without a fixed count
// the library would choose how often to repeat the whole walk.
BENCHMARK(WholeWindowDownStep)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(WholeWindowVerticalTarget)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(WholeWindowDragMotion)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(WholeWindowOffsetAtPoint)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
