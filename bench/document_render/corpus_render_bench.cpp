// Whole-document windows of real Markdown (the documentation corpus) of about 256 KB, 1 MB
// and 4 MB, of the same mix, parsed and rendered at 720 px with a fresh layout cache as on
// opening a file: the seconds per MB of each size should agree, as should those of md-html
// of the same text, timed beside it. Run with --benchmark_filter=CorpusRender.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "document_render/render.h"
#include "markdown_parser/markdown_parser.h"
#include "support/markdown_corpus.h"

namespace {

using namespace kova;
using namespace kova::markdown_render;

// About `bytes` of the corpus with the same mix at every size: 64 KB pieces taken at even
// steps through its first 4 MB, each cut at blank lines.
const std::string& corpus_sample(size_t bytes) {
  static const kova::bench::MarkdownCorpus corpus = kova::bench::markdown_corpus(4'200'000);
  static std::map<size_t, std::string> samples;
  auto [it, fresh] = samples.try_emplace(bytes);
  if (!fresh || corpus.text.size() < 4'100'000) return it->second;
  constexpr size_t kPiece = 64'000, kSpan = 4'000'000;
  const size_t pieces = std::max<size_t>(bytes / kPiece, 1);
  const std::string_view text = corpus.text;
  for (size_t i = 0; i < pieces; ++i) {
    size_t from = i * (kSpan / pieces);
    auto blank_after = [&](size_t at) { return std::min(text.find("\n\n", at), text.size() - 2) + 2; };
    if (from > 0) from = blank_after(from);
    const size_t to = blank_after(from + kPiece);
    it->second.append(text.substr(from, to - from));
  }
  return it->second;
}

void BM_CorpusRender(benchmark::State& state) {
  const std::string& source = corpus_sample(static_cast<size_t>(state.range(0)));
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
    identity.window_end = text->size();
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
