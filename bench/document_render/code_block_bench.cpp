// Re-rendering a window holding one 2,000-line C++ code block after a one-character
// edit, with the layout cache filled from the previous tree as the view keeps it,
// beside highlighting that block alone (a cache miss too) in the same run. The
// highlighter caches whole blocks, so every edit highlights the block again.
#include <benchmark/benchmark.h>

#include <chrono>

#include "document_render/render.h"
#include "markdown/highlight.h"
#include "text_layout/hb_text_system.h"

namespace {

using namespace kova;
using namespace kova::markdown_render;

// The code; line 1000 carries the edit (a number that differs per variant).
std::string code_lines(uint64_t variant) {
  std::string code;
  for (int i = 0; i < 2000; ++i) {
    if (i == 1000) code += "int edited = " + std::to_string(variant) + ";\n";
    else code += "  total += values[" + std::to_string(i) + "] * 2;  // line " + std::to_string(i) + "\n";
  }
  code.pop_back();
  return code;
}

parse::ParsedWindow window_for(const std::string& code) {
  WindowIdentity identity;
  auto text = std::make_shared<const std::string>("```cpp\n" + code + "\n```\n");
  identity.window_end = text->size();
  return parse::parse_window(identity, text, ParseContext{});
}

void BM_CodeBlockEdit2000Lines(benchmark::State& state) {
  layout::HbTextSystem text_system;
  RenderWindow rw{text_system, 720, 800};
  RenderOptions options;
  options.width = 720;
  options.code_line_numbers = true;
  layout::ParagraphLayoutCache cache;
  LayoutCacheCell cell(&cache);
  options.layout_cache = &cell;

  uint64_t variant = 0;
  RenderTree previous = render_window(window_for(code_lines(variant++)), {}, {}, 720, options, rw);
  previous.visit_text_layouts(cache);

  double render_seconds = 0, highlight_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const parse::ParsedWindow edited = window_for(code_lines(variant++));
    const std::string other = code_lines(variant++);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    RenderTree tree = render_window(edited, {}, {}, 720, options, rw);
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(highlight::highlight_code(other, "cpp"));
    const auto t2 = std::chrono::steady_clock::now();
    state.PauseTiming();
    tree.visit_text_layouts(cache);
    previous = std::move(tree);
    state.ResumeTiming();
    render_seconds += std::chrono::duration<double>(t1 - t0).count();
    highlight_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["render_ms"] = render_seconds * 1000 / n;
  state.counters["highlight_ms"] = highlight_seconds * 1000 / n;
  state.counters["render_per_highlight"] = highlight_seconds > 0 ? render_seconds / highlight_seconds : 0;
}

BENCHMARK(BM_CodeBlockEdit2000Lines)->Unit(benchmark::kMillisecond);

}  // namespace
