// The clipboard's HTML writer over 10 MB of real Markdown (the Debian documentation corpus),
// beside the parser's event walk alone over the same text with the same options, in one run:
//   ClipboardMarkdownToHtml10MB: clipboard_content::markdown_to_html (comment and math passes,
//     the walk, the writer and the sanitiser of raw HTML),
//   ClipboardParserWalk10MB: the markdown_parser events pulled and dropped,
//   ClipboardMathProjection10MB: the math projection pass alone (part of the first),
//   ClipboardHtmlToMarkdown10MB: clipboard_content::html_to_markdown of 10 MB of the writer's
//     HTML of that corpus (the sanitiser, the walk, the formula checks, the tables),
//   ClipboardSanitizeHtml10MB: clipboard_content::sanitize_html alone over the same HTML.
// All report MB/s as bytes_per_second.
#include <benchmark/benchmark.h>

#include <string>

#include "editing/clipboard_content.h"
#include "markdown_parser/markdown_parser.h"
#include "structure/math_delimiters.h"
#include "support/markdown_corpus.h"

namespace {

namespace md = kova::markdown_parser;

const std::string& corpus_10mb() {
  static const std::string text = [] {
    std::string t = kova::bench::markdown_corpus(10'000'000).text;
    t.resize(std::min<size_t>(t.size(), 10'000'000));
    return t;
  }();
  return text;
}

void ClipboardMarkdownToHtml10MB(benchmark::State& state) {
  const std::string& text = corpus_10mb();
  if (text.empty()) return state.SkipWithError("no Markdown under /usr/share/doc");
  size_t out = 0;
  for (auto _ : state) {
    std::string html = kova::clipboard_content::markdown_to_html(text);
    out = html.size();
    benchmark::DoNotOptimize(html);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["html_bytes"] = static_cast<double>(out);
}
BENCHMARK(ClipboardMarkdownToHtml10MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void ClipboardParserWalk10MB(benchmark::State& state) {
  const std::string& text = corpus_10mb();
  if (text.empty()) return state.SkipWithError("no Markdown under /usr/share/doc");
  constexpr md::Extension options =
      md::Extension::tables | md::Extension::strikethrough | md::Extension::tasklists | md::Extension::math;
  size_t events = 0;
  for (auto _ : state) {
    md::Parser parser(text, options);
    md::Event e;
    events = 0;
    while (parser.next(e)) ++events;
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(ClipboardParserWalk10MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void ClipboardMathProjection10MB(benchmark::State& state) {
  const std::string& text = corpus_10mb();
  if (text.empty()) return state.SkipWithError("no Markdown under /usr/share/doc");
  constexpr md::Extension options =
      md::Extension::tables | md::Extension::strikethrough | md::Extension::tasklists | md::Extension::math;
  for (auto _ : state) {
    const auto projection = kova::math_delimiters::project_math(text, options, {});
    benchmark::DoNotOptimize(projection.text.view().size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ClipboardMathProjection10MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The writer's HTML of the corpus, cut to 10 MB before a tag.
const std::string& html_10mb() {
  static const std::string html = [] {
    std::string all = kova::bench::markdown_corpus(14'000'000).text;
    std::string h = kova::clipboard_content::markdown_to_html(all);
    if (h.size() > 10'000'000) h.resize(h.rfind('<', 10'000'000));
    return h;
  }();
  return html;
}

void ClipboardHtmlToMarkdown10MB(benchmark::State& state) {
  const std::string& html = html_10mb();
  if (html.empty()) return state.SkipWithError("no Markdown under /usr/share/doc");
  size_t out = 0;
  for (auto _ : state) {
    std::string markdown = kova::clipboard_content::html_to_markdown(html);
    out = markdown.size();
    benchmark::DoNotOptimize(markdown);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
  state.counters["markdown_bytes"] = static_cast<double>(out);
}
BENCHMARK(ClipboardHtmlToMarkdown10MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void ClipboardSanitizeHtml10MB(benchmark::State& state) {
  const std::string& html = html_10mb();
  if (html.empty()) return state.SkipWithError("no Markdown under /usr/share/doc");
  for (auto _ : state) {
    std::string clean = kova::clipboard_content::sanitize_html(html);
    benchmark::DoNotOptimize(clean);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}
BENCHMARK(ClipboardSanitizeHtml10MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
