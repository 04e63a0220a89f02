// Flowchart cost: a 500-node, 800-edge chart rendered to SVG beside parsing it
// alone, a 2,000-node, 4,000-edge chart, and how soon that one stops at a deadline.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "mermaid/flowchart.h"
#include "mermaid/mermaid.h"

namespace mm = kova::mermaid;

namespace {

const char* kWords[] = {"parse", "layout", "render", "store",  "fetch",  "check",
                        "merge", "split",  "index",  "commit", "review", "deploy",
                        "cache", "queue",  "notify", "retry",  "export", "import"};
const char* kShapes[][2] = {{"[", "]"}, {"(", ")"}, {"{", "}"}, {"([", "])"}, {"[[", "]]"}, {"{{", "}}"}};

// Ranks of 20 nodes; each edge runs one to three ranks down, some labelled, a few
// inside subgraphs, so the chart has long edges, labels and clusters.
std::string chart(int nodes, int edges) {
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
  std::string s = "flowchart TD\n";
  for (int v = 0; v < nodes; ++v) {
    auto& sh = kShapes[v % 6];
    s += "  n" + std::to_string(v) + sh[0] + kWords[next() % 18] + " " + kWords[next() % 18] + " " +
         std::to_string(v) + sh[1] + "\n";
  }
  for (int c = 0; c < 5; ++c) {
    s += "  subgraph group" + std::to_string(c) + " [Group " + std::to_string(c) + "]\n";
    for (int k = 0; k < 8; ++k) s += "    n" + std::to_string(c * 97 + k * 20) + "\n";
    s += "  end\n";
  }
  int made = 0;
  for (int v = 0; made < edges; v = (v + 1) % nodes) {
    int down = 20 * (1 + static_cast<int>(next() % 3));
    int w = v + down - 10 + static_cast<int>(next() % 20);
    if (w >= nodes || w <= v) continue;
    s += "  n" + std::to_string(v) +
         (next() % 5 == 0 ? std::string(" -- ") + kWords[next() % 18] + " --> " : " --> ") + "n" +
         std::to_string(w) + "\n";
    ++made;
  }
  return s;
}

void ParseFlowchart500(benchmark::State& state) {
  const std::string src = chart(500, 800);
  auto detected = *mm::detect(src);
  for (auto _ : state) {
    mm::StepBudget budget;
    auto f = mm::parse_flowchart(src, detected, budget);
    benchmark::DoNotOptimize(f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(src.size() * state.iterations()));
}
BENCHMARK(ParseFlowchart500)->Unit(benchmark::kMillisecond);

void RenderFlowchart500(benchmark::State& state) {
  const std::string src = chart(500, 800);
  size_t bytes = 0;
  for (auto _ : state) {
    auto r = mm::render(src, "", nullptr, "kova-mermaid-0");
    if (r.outcome != mm::Outcome::Svg) state.SkipWithError(r.error.c_str());
    bytes = r.svg.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["svg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(RenderFlowchart500)->Unit(benchmark::kMillisecond);

// Time from the start of a render to its failure at a deadline (the argument, in
// ms) shorter than the whole render takes (RenderFlowchart2000): it should stop
// within one check interval of the deadline.
void DeadlineStop2000(benchmark::State& state) {
  const std::string src = chart(2000, 4000);
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto r = mm::render(src, "", nullptr, "kova-mermaid-0",
                        mm::Deadline{start + std::chrono::milliseconds(state.range(0)), {}});
    auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(ms / 1000);
    state.counters["failed"] = r.outcome == mm::Outcome::Error ? 1 : 0;
  }
}
BENCHMARK(DeadlineStop2000)->Arg(20)->Arg(40)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void RenderFlowchart2000(benchmark::State& state) {
  const std::string src = chart(2000, 4000);
  for (auto _ : state) {
    auto r = mm::render(src, "", nullptr, "kova-mermaid-0");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(RenderFlowchart2000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
