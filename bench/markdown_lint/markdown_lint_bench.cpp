// The lint of one document: a 490 KB mixed document cut from the Markdown documentation under
// /usr/share/doc, and the inputs that drive backtracking scanners into long runs (a 400 KB line
// of "<a " without ">", 30,000 unclosed "[").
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

#include "markdown_lint/lint.h"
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
