// The pane's height tree over 100,000 windows (a 100 MB document in windows of about 1 KB):
// the window under a y and a changed height, each a logarithmic walk, beside the linear build.
// The heights are fixed pseudo-random values between 24 and 2400 px; the walks' cost does not
// depend on them.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "viewport/viewport_model.h"

namespace {

using kova::viewport_model::ViewportModel;

constexpr size_t kWindows = 100'000;

const std::vector<float>& window_heights() {
  static const std::vector<float> heights = [] {
    std::mt19937 rng(100);
    std::uniform_real_distribution<float> h(24.0f, 2400.0f);
    std::vector<float> out(kWindows);
    for (float& x : out) x = h(rng);
    return out;
  }();
  return heights;
}

void BM_WindowAt(benchmark::State& state) {
  const ViewportModel model = ViewportModel::from_heights(window_heights());
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> y(0.0f, model.offset_of(kWindows));
  std::vector<float> ys(4096);
  for (float& v : ys) v = y(rng);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(model.window_at(ys[i++ & 4095]));
  }
}
BENCHMARK(BM_WindowAt);

void BM_SetHeight(benchmark::State& state) {
  ViewportModel model = ViewportModel::from_heights(window_heights());
  std::mt19937 rng(8);
  std::vector<std::pair<size_t, float>> changes(4096);
  for (auto& [index, height] : changes) index = rng() % kWindows, height = 24.0f + static_cast<float>(rng() % 2000);
  size_t i = 0;
  for (auto _ : state) {
    const auto& [index, height] = changes[i++ & 4095];
    model.set_height(index, height);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SetHeight);

void BM_OffsetOf(benchmark::State& state) {
  const ViewportModel model = ViewportModel::from_heights(window_heights());
  std::mt19937 rng(9);
  std::vector<size_t> ns(4096);
  for (size_t& n : ns) n = rng() % (kWindows + 1);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(model.offset_of(ns[i++ & 4095]));
  }
}
BENCHMARK(BM_OffsetOf);

void BM_BuildFromHeights(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(ViewportModel::from_heights(window_heights()));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kWindows));
}
BENCHMARK(BM_BuildFromHeights)->Unit(benchmark::kMicrosecond);

void BM_PushHeights(benchmark::State& state) {
  for (auto _ : state) {
    ViewportModel model;
    for (float h : window_heights()) model.push_height(h);
    benchmark::DoNotOptimize(model);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kWindows));
}
BENCHMARK(BM_PushHeights)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
