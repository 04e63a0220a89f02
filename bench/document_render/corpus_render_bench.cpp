// Whole-document windows of real Markdown (the documentation corpus) at 256 KB, 1 MB and
// 4 MB, parsed and rendered at 720 px with a fresh layout cache as on opening a file: the
// seconds per MB of each size should agree, as should those of md-html of the same text,
// timed beside it. Run with --benchmark_filter=CorpusRender.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "document_render/render.h"
#include "markdown_parser/markdown_parser.h"
#include "support/markdown_corpus.h"

namespace {

using namespace kova;
using namespace kova::markdown_render;

// The corpus' first `bytes`, cut after a line feed.
const std::string& corpus_prefix(size_t bytes) {
  static const kova::bench::MarkdownCorpus corpus = kova::bench::markdown_corpus(4'200'000);
  static std::map<size_t, std::string> cuts;
  auto [it, fresh] = cuts.try_emplace(bytes);
  if (fresh) {
    const size_t lf = corpus.text.rfind('\n', std::min(bytes, corpus.text.size()) - 1);
    it->second = corpus.text.substr(0, lf == std::string::npos ? 0 : lf + 1);
  }
  return it->second;
}

void BM_CorpusRender(benchmark::State& state) {
  const std::string& source = corpus_prefix(static_cast<size_t>(state.range(0)));
  if (source.empty()) {
    state.SkipWithError("no Markdown under /usr/share/doc");
    return;
  }
  auto text = std::make_shared<const std::string>(source);
  layout::HbTextSystem text_system;
  double render_seconds = 0, html_seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    WindowIdentity identity;
    identity.end = text->size();
    const parse::ParsedWindow window = parse::parse_window(identity, text, ParseContext{});
    layout::ParagraphLayoutCache cache;
    LayoutCacheCell cell(&cache);
    RenderOptions options;
    options.width = 720;
    options.layout_cache = &cell;
    RenderWindow surface{text_system, 720, 800};
    benchmark::DoNotOptimize(render_window(window, {}, {}, 720, options, surface));
    const auto t1 = std::chrono::steady_clock::now();
    std::string html = markdown_parser::render_html(*text);
    benchmark::DoNotOptimize(html);
    const auto t2 = std::chrono::steady_clock::now();
    render_seconds += std::chrono::duration<double>(t1 - t0).count();
    html_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double mb = static_cast<double>(text->size()) / 1e6 * static_cast<double>(state.iterations());
  state.counters["render_s_per_MB"] = render_seconds / mb;
  state.counters["md_html_s_per_MB"] = html_seconds / mb;
  state.counters["MB"] = static_cast<double>(text->size()) / 1e6;
}

BENCHMARK(BM_CorpusRender)
    ->Arg(256'000)
    ->Arg(1'000'000)
    ->Arg(4'000'000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
