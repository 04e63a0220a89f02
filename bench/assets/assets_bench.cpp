// Per-frame paths: icon lookups, font resolution, resource recording, pattern search.
#include <benchmark/benchmark.h>

#include <string>

#include "assets/embedded_files.h"
#include "app/fonts.h"
#include "kova_mark/resources.h"
#include "app/patterns.h"

static void BM_IconLoad(benchmark::State& state) {
  const char* paths[] = {"icons/check.svg", "icons/align-horizontal-space-around.svg", "icons/quick-table.svg",
                         "icons/nothing.svg"};
  size_t i = 0;
  // The mask wraps the index over the four paths, so i = 5 loads paths[1]. It must stay one less
  // than a power-of-two array length: a fifth entry would never be reached.
  for (auto _ : state) benchmark::DoNotOptimize(kova::assets::EmbeddedFiles::load(paths[i++ & 3]));
}
BENCHMARK(BM_IconLoad);

static void BM_ResolveFont(benchmark::State& state) {
  // Families are set once, ahead of the loop, so only the resolve call is timed.
  kova::fonts::set_theme_families({"Segoe UI"}, {"Microsoft YaHei"}, {});
  kova::fonts::set_text_families("Noto Serif", "");
  for (auto _ : state) benchmark::DoNotOptimize(kova::fonts::resolve_font(kova::fonts::FontRole::Document, false, false));
}
BENCHMARK(BM_ResolveFont);

static void BM_RecordPresentImageKey(benchmark::State& state) {
  kova::resources::ResourceUsage usage;
  for (int i = 0; i < 400; ++i) usage.record_image(kova::resources::ImageKey("/docs/images/figure-" + std::to_string(i) + ".png"));
  // figure-200 is among the 400 keys recorded above, so the timed calls repeat a known key, built
  // outside the loop.
  const kova::resources::ImageKey key("/docs/images/figure-200.png");
  for (auto _ : state) benchmark::DoNotOptimize(usage.record_image(key));
}
BENCHMARK(BM_RecordPresentImageKey);

static void BM_HanCount(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "中文 text 混排 ";
  for (auto _ : state) benchmark::DoNotOptimize(kova::patterns::find_all(kova::patterns::Id::HanScript, text).size());
  // Throughput counts bytes, not characters: in UTF-8 the repeated piece takes 19 bytes, so one
  // iteration scans 19,000.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_HanCount);

BENCHMARK_MAIN();
