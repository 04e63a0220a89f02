// Parser, layout and SVG speed over the formula corpus (one formula a line; the
// KaTeX scripts compare ParseCorpus with katex.__parse and RenderCorpus with
// katex.renderToString on the same file).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "mathwright/layout/walk.h"
#include "mathwright/parser/parse.h"
#include "mathwright/svg/svg.h"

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

// The whole road of a display formula: parse, layout, SVG text.
void RenderCorpus(benchmark::State& state) {
  const auto& face = mw::math_font_face().value();
  size_t rendered = 0;
  for (auto _ : state) {
    rendered = 0;
    for (auto& f : corpus()) {
      auto tree = mw::parse_formula(f);
      if (!tree) continue;
      auto box = mw::layout_formula(*tree, face, mw::kDisplay, {}, nullptr);
      if (!box) continue;
      auto svg = mw::write_formula_svg(*box, face, mw::svg::svg_options_default());
      rendered += svg.ok();
      benchmark::DoNotOptimize(svg);
    }
  }
  state.counters["rendered"] = static_cast<double>(rendered);
}
BENCHMARK(RenderCorpus)->Unit(benchmark::kMillisecond);

// Nested over/under parts and aligned cells stay linear in the depth.
void NestedOverset(benchmark::State& state) {
  std::string src;
  for (int i = 0; i < state.range(0); ++i) src += "\\overset{";
  src += "x";
  for (int i = 0; i < state.range(0); ++i) src += "}{a}";
  const auto& face = mw::math_font_face().value();
  auto tree = mw::parse_formula(src);
  for (auto _ : state) {
    auto box = mw::layout_formula(*tree, face, mw::kDisplay, {}, nullptr);
    benchmark::DoNotOptimize(box);
  }
}
BENCHMARK(NestedOverset)->Arg(8)->Arg(16)->Arg(30)->Unit(benchmark::kMicrosecond);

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

// A kibibyte figure ("VmHWM:", "VmRSS:") of this process's status.
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// Peak memory growth, in MB, of parsing and laying out `src` once: measured in
// a forked child so the figure is this formula's alone, not the process's
// high-water mark from earlier benchmarks.
double layout_peak_mb(const std::string& src) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    close(fds[0]);
    const long before = status_kib("VmRSS:");
    {
      auto tree = mw::parse_formula(src);
      if (tree) {
        auto box = mw::layout_formula(*tree, mw::math_font_face().value(), mw::kDisplay, {}, nullptr);
        benchmark::DoNotOptimize(box);
      }
    }
    const long grown = status_kib("VmHWM:") - before;
    [[maybe_unused]] auto n = write(fds[1], &grown, sizeof grown);
    _exit(0);
  }
  close(fds[1]);
  long kib = -1;
  if (read(fds[0], &kib, sizeof kib) != sizeof kib) kib = -1;
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return kib < 0 ? -1 : double(kib) / 1024.0;
}

// A long flat formula: 64 KiB of "x+", about 164,000 boxes in one row. peak_MB
// is this layout's own growth; the whole `kova-tool math-svg` run of the same
// input is to stay under 64 MB of resident memory.
void LongRow(benchmark::State& state) {
  std::string src;
  while (src.size() < 64 * 1024) src += "x+";
  const auto& face = mw::math_font_face().value();
  const double peak = layout_peak_mb(src);
  for (auto _ : state) {
    auto tree = mw::parse_formula(src);
    auto box = mw::layout_formula(*tree, face, mw::kDisplay, {}, nullptr);
    benchmark::DoNotOptimize(box);
  }
  state.SetBytesProcessed(static_cast<int64_t>(src.size() * state.iterations()));
  state.counters["peak_MB"] = peak;
}
BENCHMARK(LongRow)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
