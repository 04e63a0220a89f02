// The lint of one document: a 490 KB mixed document cut from the Markdown documentation under
// /usr/share/doc, and the inputs that drive backtracking scanners into long runs (a 400 KB line
// of "<a " without ">", 30,000 unclosed "["). The advanced pass alone on the mixed document and
// on a 2,000-row table of CJK cells, beside the display widths of those cells alone. The basic
// rule pass over a prepared mixed document, beside the frame that prepares it (parse, lines,
// directives, front matter) and checks nothing.
//
//   bench_markdown_lint                        the benchmarks (ms per lint)
//   bench_markdown_lint --write-mixed FILE     writes the mixed document, for comparing with
//                                              other linters (tools/lint-diff bench)
//   bench_markdown_lint lint FILE [--relaxed]  as `kova-tool lint`, from this release build
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "markdown_lint/advanced.h"
#include "markdown_lint/display_width.h"
#include "markdown_lint/lint.h"
#include "markdown_lint/rules.h"
#include "markdown_lint/report_lines.h"
#include "support/markdown_corpus.h"

namespace {

constexpr size_t kMixedBytes = 490000;

// Whole lines of the corpus up to 490 KB, so that the text stays valid UTF-8.
const std::string& mixed_document() {
  static const std::string text = [] {
    std::string t = kova::bench::markdown_corpus(kMixedBytes + 100000).text;
    if (t.size() > kMixedBytes) t.resize(t.rfind('\n', kMixedBytes) + 1);
    return t;
  }();
  return text;
}

void lint_once(benchmark::State& state, const std::string& text, uint8_t rule_set) {
  std::atomic<bool> cancel{false};
  for (auto _ : state) {
    auto report = kova::lint_report::make("bench", 1, rule_set);
    auto r = kova::markdown_lint::run_lint(text, report, cancel);
    if (!r) {
      state.SkipWithError(r.error().code.c_str());
      return;
    }
    benchmark::DoNotOptimize(report.issues.data());
    state.counters["issues"] = static_cast<double>(report.issue_count);
    state.counters["status"] = report.status;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_LintMixed490KB(benchmark::State& state) {
  if (mixed_document().empty()) {
    state.SkipWithError("no Markdown under /usr/share/doc");
    return;
  }
  lint_once(state, mixed_document(), static_cast<uint8_t>(state.range(0)));
}
BENCHMARK(BM_LintMixed490KB)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_LintUnclosedTagLine(benchmark::State& state) {
  std::string text;
  while (text.size() < 400000) text += "<a ";
  lint_once(state, text + "\n", 1);
}
BENCHMARK(BM_LintUnclosedTagLine)->Unit(benchmark::kMillisecond);

void BM_LintUnclosedBrackets(benchmark::State& state) {
  lint_once(state, std::string(30000, '[') + "\n", 1);
}
BENCHMARK(BM_LintUnclosedBrackets)->Unit(benchmark::kMillisecond);

// A timer whose clock stands still: the iterations together may take longer than one run's
// deadline.
const kova::markdown_lint::LintTimer& still_timer() {
  static const std::atomic<bool> never{false};
  using kova::markdown_lint::LintClock;
  static const kova::markdown_lint::LintTimer timer{never, LintClock::time_point{},
                                                    [] { return LintClock::time_point{}; }};
  return timer;
}

// A rule pass over a context prepared once: the advanced pass alone, as the basic pass calls it,
// or the basic pass (which runs the advanced pass first).
void rule_pass(benchmark::State& state, const std::string& text, bool basic) {
  const auto& timer = still_timer();
  uint8_t status = 0;
  auto ctx = kova::markdown_lint::prepare_lint_context(text, 1, timer, status);
  if (!ctx || status != kova::markdown_lint::kStatusNone) {
    state.SkipWithError("the document was not prepared");
    return;
  }
  const auto ends = kova::markdown_lint::matching_end(ctx->events);
  for (auto _ : state) {
    auto report = kova::lint_report::make("bench", 1, 1);
    kova::markdown_lint::IssueSink sink(report, ctx->text, ctx->lines, ctx->config.line_masks);
    auto r = basic ? kova::markdown_lint::check_rules(*ctx, sink, timer)
                   : kova::markdown_lint::check_advanced_rules(*ctx, ends, sink, timer);
    if (!r) {
      state.SkipWithError(r.error().code.c_str());
      return;
    }
    benchmark::DoNotOptimize(report.issues.data());
    state.counters["issues"] = static_cast<double>(report.issue_count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_AdvancedPassMixed490KB(benchmark::State& state) {
  if (mixed_document().empty()) {
    state.SkipWithError("no Markdown under /usr/share/doc");
    return;
  }
  rule_pass(state, mixed_document(), false);
}
BENCHMARK(BM_AdvancedPassMixed490KB)->Unit(benchmark::kMillisecond);

// The frame alone: everything a lint run does before its rules look at the document.
void BM_FrameWithoutChecksMixed490KB(benchmark::State& state) {
  if (mixed_document().empty()) {
    state.SkipWithError("no Markdown under /usr/share/doc");
    return;
  }
  for (auto _ : state) {
    uint8_t status = 0;
    auto ctx = kova::markdown_lint::prepare_lint_context(mixed_document(), 1, still_timer(), status);
    if (!ctx) {
      state.SkipWithError("the document was not prepared");
      return;
    }
    auto ends = kova::markdown_lint::matching_end(ctx->events);
    benchmark::DoNotOptimize(ends.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * mixed_document().size()));
}
BENCHMARK(BM_FrameWithoutChecksMixed490KB)->Unit(benchmark::kMillisecond);

// The basic rule pass over a context prepared once.
void BM_BasicPassMixed490KB(benchmark::State& state) {
  if (mixed_document().empty()) {
    state.SkipWithError("no Markdown under /usr/share/doc");
    return;
  }
  rule_pass(state, mixed_document(), true);
}
BENCHMARK(BM_BasicPassMixed490KB)->Unit(benchmark::kMillisecond);

// Cells of Han, kana, Hangul and ASCII, padded alike, so the pipes of each row line up.
const std::vector<std::string>& cjk_cells() {
  static const std::vector<std::string> cells = [] {
    const char* words[] = {"表格", "かな", "한글", "ab", "数据", "テスト"};
    std::vector<std::string> out;
    for (int row = 0; row < 2000; ++row)
      for (int col = 0; col < 4; ++col) out.push_back(std::string(" ") + words[(row + col) % 6] + " ");
    return out;
  }();
  return cells;
}

void BM_TableStyleCjk2000Rows(benchmark::State& state) {
  std::string text = "| a | b | c | d |\n|---|---|---|---|\n";
  const auto& cells = cjk_cells();
  for (size_t i = 0; i < cells.size(); ++i) {
    text += "|" + cells[i];
    if (i % 4 == 3) text += "|\n";
  }
  rule_pass(state, text, false);
}
BENCHMARK(BM_TableStyleCjk2000Rows)->Unit(benchmark::kMillisecond);

void BM_DisplayWidthCjkCells(benchmark::State& state) {
  for (auto _ : state) {
    uint64_t total = 0;
    for (const auto& cell : cjk_cells()) total += kova::width::display_width(cell);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_DisplayWidthCjkCells)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "lint") == 0)
    return kova::markdown_lint::lint_command(std::vector<std::string>(argv + 2, argv + argc), std::cout,
                                             std::cerr);
  if (argc == 3 && std::strcmp(argv[1], "--write-mixed") == 0) {
    std::ofstream out(argv[2], std::ios::binary);
    out << mixed_document();
    return out ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
