// The costs of the embed path: a long formula rendered and rasterised as the store's job does
// it, beside the SVG writer alone; and the store's per-object lookups during layout and paint
// (status, then image) over a full store of 2048 entries, beside a bare hash lookup.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <fstream>
#include <random>
#include <unordered_map>

#include "app/math_fallback.h"
#include "embeds/embed_store.h"
#include "embeds/render.h"
#include "framework/executor.h"
#include "mathwright/font/math_font.h"
#include "mathwright/layout/walk.h"
#include "mathwright/parser/parse.h"
#include "mathwright/svg/svg.h"

namespace {

using namespace kova;
namespace mw = kova::mathwright;

// Measures one long formula through the full render job and through the SVG writer alone, then key
// lookups in a filled store and in a plain hash map. Counting "<path" in the SVG gauges how large
// the formula has grown while it is assembled from the corpus, and that text is kept for both
// formula benchmarks. Both lookup benchmarks fill a store of their own and go through its keys in
// the same shuffled order. Formula and stores are built on first use, inside the benchmark bodies,
// so main creates the Qt application before running them.
size_t glyphs_of(const std::string& svg) {
  size_t n = 0;
  for (size_t at = svg.find("<path"); at != std::string::npos; at = svg.find("<path", at + 1)) ++n;
  return n;
}

// 200 typeset symbols of real formulas: corpus entries that typeset on their own, joined by "+".
std::string long_formula() {
  std::ifstream in(MATHWRIGHT_CORPUS_FILE);
  std::string line, out;
  size_t symbols = 0;
  // The count is tested before an entry is read, so the last one may overshoot: at 198 symbols
  // another entry is still taken. A corpus that ends early gives a shorter formula.
  while (symbols < 200 && std::getline(in, line)) {
    // An entry with its own math delimiters would put them inside the braces added below, where a
    // formula is already open.
    if (line.find('$') != std::string::npos || line.find("\\[") != std::string::npos ||
        line.find("\\(") != std::string::npos)
      continue;
    auto svg = embeds::render_formula_svg(line, true, 0);
    // A failed render is dropped before its SVG is read. An entry drawing 2 paths is passed over,
    // one drawing 3 is kept.
    if (!svg || glyphs_of(svg->svg) < 3) continue;
    if (!out.empty()) out += " + ";
    // The braces make a group of each entry, so a construct that reaches to the end of its group,
    // such as \over, cannot take in its neighbours.
    out += "{" + line + "}";
    // Counts the whole joined text again instead of adding up entries, so the joining plus signs
    // are included.
    symbols = glyphs_of(embeds::render_formula_svg(out, true, 0)->svg);
  }
  return out;
}

// Both callers ask for the formula before their timed loop, which keeps reading the corpus out of
// the figures.
const std::string& formula() {
  static const std::string f = long_formula();
  return f;
}

void BM_FormulaRenderAndRasterize(benchmark::State& state) {
  const embeds::EmbedRequest request{formula(), embeds::EmbedKind::formula(true), 16, false, {}};
  for (auto _ : state) {
    auto out = embeds::render_job(request);
    if (!out) state.SkipWithError(out.error().text.c_str());
    benchmark::DoNotOptimize(out);
  }
  state.counters["source_bytes"] = static_cast<double>(formula().size());
  // Renders once more after the loop, so the glyph count adds nothing to the measured time.
  state.counters["glyphs"] = static_cast<double>(glyphs_of(embeds::render_formula_svg(formula(), true, 0)->svg));
}
BENCHMARK(BM_FormulaRenderAndRasterize)->Unit(benchmark::kMillisecond);

void BM_WriteFormulaSvgAlone(benchmark::State& state) {
  const auto& face = mw::math_font_face().value();
  auto tree = mw::parse_formula(formula());
  // Parsing and layout happen once here; the loop writes the same finished box again and again.
  auto box = mw::layout_formula(tree.value(), face, mw::kDisplay, mw::LayoutOptions{},
                                std::make_shared<math_fallback::FallbackGlyphCache>());
  mw::SvgOptions options = mw::svg::svg_options_default();
  for (auto _ : state) {
    auto svg = mw::write_formula_svg(box.value(), face, options);
    benchmark::DoNotOptimize(svg);
  }
}
BENCHMARK(BM_WriteFormulaSvgAlone)->Unit(benchmark::kMillisecond);

// A store holding 2048 ready entries, their keys in a shuffled order.
struct FullStore {
  // Declared before the store, so destroyed after it: the store's services hold pointers to both
  // executors.
  framework::ManualExecutor foreground, background;
  std::unique_ptr<embeds::EmbedStore> store;
  std::vector<uint64_t> keys;
  FullStore() {
    embeds::EmbedStore::Services s;
    s.foreground = &foreground;
    s.background = &background;
    // A fixed 4 x 4 image stands for every result, so filling the store renders no formula.
    s.job = [](const embeds::EmbedRequest&) -> embeds::EmbedStore::JobOutput {
      return embeds::RenderedEmbed{QImage(4, 4, QImage::Format_ARGB32_Premultiplied), 2, 2, 1, 64};
    };
    store = std::make_unique<embeds::EmbedStore>(std::move(s));
    std::vector<embeds::EmbedRequest> requests;
    for (int i = 0; i < 2048; ++i) {
      // The number in the subscript makes each source text different, from x_{0} to x_{2047}. The
      // key is hashed from the very request that is submitted below.
      requests.push_back({"x_{" + std::to_string(i) + "}", embeds::EmbedKind::formula(false), 16, false, {}});
      keys.push_back(embeds::render_key_hash(requests.back()));
    }
    store->request(requests);
    // Finished jobs may queue work on the other executor, so both are drained until one pass over
    // the two runs nothing.
    while (background.run_until_idle() + foreground.run_until_idle() > 0) {
    }
    // The lookups should not follow insertion order; the fixed seed repeats the same order in
    // every run.
    std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  }
};

void BM_StoreStatusAndImage(benchmark::State& state) {
  // The library may call this function several times while it settles on an iteration count; a
  // static store is filled once.
  static FullStore full;
  size_t i = 0;
  for (auto _ : state) {
    // 2048 is a power of two, so the mask wraps the counter: 2047 stays 2047 and 2048 becomes 0.
    const uint64_t key = full.keys[i++ & 2047];
    benchmark::DoNotOptimize(full.store->status(key));
    benchmark::DoNotOptimize(full.store->image(key));
  }
}
BENCHMARK(BM_StoreStatusAndImage);

void BM_HashLookup(benchmark::State& state) {
  static FullStore full;
  std::unordered_map<uint64_t, int> map;
  // Every key looked up below is put in here, so the loop measures hits, not misses.
  for (uint64_t k : full.keys) map.emplace(k, 1);
  size_t i = 0;
  for (auto _ : state) {
    auto it = map.find(full.keys[i++ & 2047]);
    benchmark::DoNotOptimize(it);
  }
}
BENCHMARK(BM_HashLookup);

}  // namespace

int main(int argc, char** argv) {
  // Qt reads this variable when the application is constructed, so it must be set first. A
  // platform already chosen in the environment is kept.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt gets an argument list of its own, leaving the real one to the benchmark library. It keeps
  // referring to these variables, so they must live as long as the application.
  int qt_argc = 1;
  char name[] = "bench";
  char* qt_argv[] = {name, nullptr};
  QGuiApplication app(qt_argc, qt_argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
