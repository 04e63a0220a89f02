// A keystroke in the nested editor of an open display formula whose draft is 2 KiB, up to its
// preview request (the text derived, the request filled and keyed, the pause armed; the pause
// itself excluded), beside the render key of that request alone, in the same run:
//   PreviewKeystroke  one typed character through the nested editor to the armed request, µs;
//   PreviewRenderKey  embeds::render_key_hash of the 2 KiB request, µs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "editor_view/kova_mark.h"
#include "embeds/request.h"
#include "support/bench_window.h"
#include "support/mean_timer.h"

namespace {

using namespace kova;

// 2 KiB of formula: sums of fractions and scripts, as long drafts are written.
std::string preview_formula_2k() {
  std::string f;
  for (int i = 0; f.size() < 2048; ++i) f += "\\frac{a_{" + std::to_string(i) + "}}{b^{2}+" + std::to_string(i) + "} + ";
  f.resize(2048);
  return f;
}

struct PreviewBench {
  editor_view::KovaMark view;
  editor_view::KovaMark* nested = nullptr;
  std::string error;
  PreviewBench() {
    const std::string text = "$$\n" + preview_formula_2k() + "\n$$\n";
    view.resize(900, 900);
    if (!view.install_host_window(bench::whole_window(text), 1, true, host::Selection{0, 0})) {
      error = "the window was not installed";
      return;
    }
    view.ensure_layout();
    view.open_object_draft(0, text.size() - 1, ObjectKind::MathBlock);
    nested = view.object_editor() ? view.object_editor()->nested.data() : nullptr;
    if (!nested) error = "the formula editor did not open";
  }
};

PreviewBench& preview_setup() {
  static auto* b = new PreviewBench;
  return *b;
}

void PreviewKeystroke(benchmark::State& state) {
  auto& b = preview_setup();
  if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
  bench::MeanTimer t;
  for (auto _ : state) {
    t.time([&] { b.nested->replace_text_in_range(std::nullopt, t.runs % 2 ? "y" : "x", std::nullopt, false); });
    if (!b.view.preview_renders_pending()) return state.SkipWithError("no request was armed");
  }
  state.counters["us"] = t.mean_us();
  state.counters["draft_bytes"] = static_cast<double>(b.view.object_editor()->opened.draft.draft_text.size());
}

void PreviewRenderKey(benchmark::State& state) {
  embeds::EmbedRequest request{preview_formula_2k(), embeds::EmbedKind::formula(true), 16, false, {0x20, 0x24, 0x28}};
  bench::MeanTimer t;
  for (auto _ : state) {
    request.source.back() = t.runs % 2 ? 'x' : 'y';
    t.time([&] { benchmark::DoNotOptimize(embeds::render_key_hash(request)); });
  }
  state.counters["us"] = t.mean_us();
}

BENCHMARK(PreviewKeystroke)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(PreviewRenderKey)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
