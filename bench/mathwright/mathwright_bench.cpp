// Parser speed over the formula corpus (one formula a line; the KaTeX
// differential script compares it with katex.__parse on the same file).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "mathwright/parser/parse.h"

namespace mw = kova::mathwright;

namespace {

const std::vector<std::string>& corpus() {
  static const std::vector<std::string> lines = [] {
    const char* path = std::getenv("MATHWRIGHT_CORPUS");
    std::ifstream in(path ? path : MATHWRIGHT_CORPUS_FILE);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(line);
    return out;
  }();
  return lines;
}

void ParseCorpus(benchmark::State& state) {
  size_t bytes = 0;
  for (auto& f : corpus()) bytes += f.size();
  for (auto _ : state) {
    for (auto& f : corpus()) {
      auto r = mw::parse_formula(f);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
  state.counters["formulas"] = static_cast<double>(corpus().size());
}
BENCHMARK(ParseCorpus)->Unit(benchmark::kMillisecond);

void CopyAndPrintCorpus(benchmark::State& state) {
  std::vector<mw::MathNode> trees;
  for (auto& f : corpus())
    if (auto r = mw::parse_formula(f)) trees.push_back(std::move(*r));
  for (auto _ : state) {
    for (auto& t : trees) {
      auto copy = t.clone_tree();
      benchmark::DoNotOptimize(copy.debug_print());
    }
  }
}
BENCHMARK(CopyAndPrintCorpus)->Unit(benchmark::kMillisecond);

// Look-ahead over long runs of "(" stays linear.
void OpenParentheses(benchmark::State& state) {
  std::string src(static_cast<size_t>(state.range(0)), '(');
  for (auto _ : state) {
    auto r = mw::parse::parse_with_limits(src, {});
    benchmark::DoNotOptimize(r);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(OpenParentheses)->RangeMultiplier(4)->Range(1024, 65536)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
