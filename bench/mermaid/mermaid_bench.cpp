// Flowchart cost: a 500-node, 800-edge chart rendered to SVG beside parsing it
// alone, a 2,000-node, 4,000-edge chart, and how soon that one stops at a deadline.
// Timelines: a 2,000-message sequence diagram and a 500-task Gantt chart, each
// rendered beside parsing it alone. Boxes: a 300-class diagram and a 300-entity
// ER diagram, each rendered beside parsing it alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "mermaid/box_diagram.h"
#include "mermaid/flowchart.h"
#include "mermaid/gantt.h"
#include "mermaid/mermaid.h"
#include "mermaid/sequence.h"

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

// Parsing alone, beside the whole render below.
template <auto Parse>
void time_parse(benchmark::State& state, const std::string& src) {
  auto detected = *mm::detect(src);
  for (auto _ : state) {
    mm::StepBudget budget;
    auto d = Parse(src, detected, budget);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(src.size() * state.iterations()));
}

void time_render(benchmark::State& state, const std::string& src) {
  size_t bytes = 0;
  for (auto _ : state) {
    auto r = mm::render(src, "", nullptr, "kova-mermaid-0");
    if (r.outcome != mm::Outcome::Svg) state.SkipWithError(r.error.c_str());
    bytes = r.svg.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["svg_bytes"] = static_cast<double>(bytes);
  state.counters["source_bytes"] = static_cast<double>(src.size());
}

void ParseFlowchart500(benchmark::State& state) {
  time_parse<mm::parse_flowchart>(state, chart(500, 800));
}
BENCHMARK(ParseFlowchart500)->Unit(benchmark::kMillisecond);

void RenderFlowchart500(benchmark::State& state) {
  time_render(state, chart(500, 800));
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
BENCHMARK(DeadlineStop2000)
    ->Arg(20)
    ->Arg(40)
    ->Arg(150)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void RenderFlowchart2000(benchmark::State& state) {
  const std::string src = chart(2000, 4000);
  for (auto _ : state) {
    auto r = mm::render(src, "", nullptr, "kova-mermaid-0");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(RenderFlowchart2000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Twelve participants; messages of every arrow form between random pairs, with
// activations, notes, self-messages and blocks nested up to four deep.
std::string sequence(int messages) {
  uint32_t seed = 777;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
  const char* arrows[] = {"->", "-->", "->>", "-->>", "-x", "--x", "-)", "--)"};
  const char* blocks[] = {"loop", "opt", "alt", "par", "critical", "break"};
  std::string s = "sequenceDiagram\n  autonumber\n";
  for (int p = 0; p < 12; ++p)
    s += std::string(p % 4 ? "  participant p" : "  actor p") + std::to_string(p) + " as " + kWords[p] + "\n";
  std::vector<std::string> open;
  for (int m = 0; m < messages; ++m) {
    int a = static_cast<int>(next() % 12), b = static_cast<int>(next() % 12);
    if (next() % 40 == 0 && open.size() < 4) {
      open.push_back(blocks[next() % 6]);
      s += "  " + open.back() + " " + kWords[next() % 18] + "\n";
    }
    s += "  p" + std::to_string(a) + arrows[next() % 8] + "p" + std::to_string(b) + ": " +
         kWords[next() % 18] + " " + kWords[next() % 18] + "\n";
    if (next() % 25 == 0)
      s += "  Note over p" + std::to_string(a) + ",p" + std::to_string(b) + ": " + kWords[next() % 18] + "\n";
    if (!open.empty() && next() % 12 == 0) {
      std::string k = open.back();
      if (k == "alt") s += "  else other\n  p" + std::to_string(b) + "->>p" + std::to_string(a) + ": back\n";
      s += "  end\n";
      open.pop_back();
    }
  }
  while (!open.empty()) {
    s += "  end\n";
    open.pop_back();
  }
  return s;
}

// 500 tasks in 25 sections over about two years, excluding weekends: dated
// starts, "after" chains of one to three ids, and tasks that follow the previous.
std::string gantt(int tasks) {
  uint32_t seed = 4242;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
  std::string s = "gantt\n  title Plan\n  dateFormat YYYY-MM-DD\n  axisFormat %b %d\n  excludes weekends\n";
  for (int t = 0; t < tasks; ++t) {
    if (t % 20 == 0) s += "  section Phase " + std::to_string(t / 20) + "\n";
    std::string tags = next() % 7 == 0   ? "crit, "
                       : next() % 5 == 0 ? "done, "
                       : next() % 9 == 0 ? "active, "
                                         : "";
    std::string id = "t" + std::to_string(t);
    std::string len = std::to_string(1 + next() % 9) + (next() % 4 ? "d" : "h");
    uint32_t kind = t < 3 ? 0 : next() % 3;
    std::string start;
    if (kind == 0) {
      start = "2026-" + std::string(t % 12 < 9 ? "0" : "") + std::to_string(1 + t % 12) + "-1" +
              std::to_string(next() % 9);
    } else if (kind == 1) {
      start = "after";
      for (uint32_t k = 0, n = 1 + next() % 3; k < n; ++k) start += " t" + std::to_string(next() % t);
    }
    s += "  " + std::string(kWords[next() % 18]) + " " + std::to_string(t) + " :" + tags + id + ", " +
         (start.empty() ? "after t" + std::to_string(t - 1) : start) + ", " + len + "\n";
  }
  return s;
}

void ParseSequence2000(benchmark::State& state) {
  time_parse<mm::parse_sequence>(state, sequence(2000));
}
BENCHMARK(ParseSequence2000)->Unit(benchmark::kMillisecond);

void RenderSequence2000(benchmark::State& state) {
  time_render(state, sequence(2000));
}
BENCHMARK(RenderSequence2000)->Unit(benchmark::kMillisecond);

void ParseGantt500(benchmark::State& state) {
  time_parse<mm::parse_gantt>(state, gantt(500));
}
BENCHMARK(ParseGantt500)->Unit(benchmark::kMillisecond);

void RenderGantt500(benchmark::State& state) {
  time_render(state, gantt(500));
}
BENCHMARK(RenderGantt500)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// 300 classes, a tenth of them in six namespaces, with two to five members each;
// every relation form, some with cardinalities and labels, each from a class to
// one of the next forty, so the diagram is a deep layered graph.
std::string class_diagram(int classes) {
  uint32_t seed = 31337;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
  const char* relations[] = {"<|--", "*--", "o--", "-->", "--", "..>", "..|>", ".."};
  const char* types[] = {"int", "string", "List~int~", "bool", "Map~K,V~", "double"};
  std::string s = "classDiagram\n";
  for (int c = 0; c < classes; ++c) {
    bool in_namespace = c % 10 == 0;
    if (in_namespace) s += "  namespace Area" + std::to_string(c / 50) + "x" + std::to_string(c) + " {\n";
    s += "  class C" + std::to_string(c) + " {\n";
    if (c % 7 == 0) s += "    <<interface>>\n";
    for (uint32_t m = 0, n = 2 + next() % 4; m < n; ++m) {
      std::string name = kWords[next() % 18];
      if (next() % 2)
        s += std::string("    +") + types[next() % 6] + " " + name + (next() % 9 == 0 ? "$" : "") + "\n";
      else
        s += std::string("    -") + name + "(" + types[next() % 6] + " x)" + (next() % 9 == 0 ? "*" : "") +
             " " + types[next() % 6] + "\n";
    }
    s += "  }\n";
    if (in_namespace) s += "  }\n";
  }
  for (int c = 0; c < classes; ++c)
    for (uint32_t k = 0, n = 1 + next() % 2; k < n; ++k) {
      int to = c + 1 + static_cast<int>(next() % 40);
      if (to >= classes) continue;
      s += "  C" + std::to_string(c) + (next() % 4 == 0 ? " \"1\" " : " ") + relations[next() % 8] +
           (next() % 4 == 0 ? " \"*\" " : " ") + "C" + std::to_string(to) +
           (next() % 3 == 0 ? std::string(" : ") + kWords[next() % 18] : "") + "\n";
    }
  return s;
}

// 300 entities with three to six attributes (keys and comments among them) and
// about 450 relationships with every cardinality end and both line kinds.
std::string er_diagram(int entities) {
  uint32_t seed = 2718;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
  const char* left[] = {"|o", "||", "}o", "}|"};
  const char* right[] = {"o|", "||", "o{", "|{"};
  const char* types[] = {"int", "string", "date", "decimal", "varchar(40)", "bool"};
  std::string s = "erDiagram\n";
  for (int e = 0; e < entities; ++e) {
    s += "  E" + std::to_string(e) + " {\n    int id PK\n";
    for (uint32_t a = 0, n = 2 + next() % 4; a < n; ++a) {
      s += std::string("    ") + types[next() % 6] + " " + kWords[next() % 18] + "_" + std::to_string(a);
      if (next() % 5 == 0) s += " FK";
      if (next() % 7 == 0) s += " UK";
      if (next() % 4 == 0) s += std::string(" \"") + kWords[next() % 18] + " " + kWords[next() % 18] + "\"";
      s += "\n";
    }
    s += "  }\n";
  }
  for (int e = 0; e < entities; ++e)
    for (uint32_t k = 0, n = 1 + next() % 2; k < n; ++k) {
      int to = e + 1 + static_cast<int>(next() % 30);
      if (to >= entities) continue;
      s += "  E" + std::to_string(e) + " " + left[next() % 4] + (next() % 3 ? "--" : "..") +
           right[next() % 4] + " E" + std::to_string(to) + " : " + kWords[next() % 18] + "\n";
    }
  return s;
}

void ParseClass300(benchmark::State& state) {
  time_parse<mm::parse_class_diagram>(state, class_diagram(300));
}
BENCHMARK(ParseClass300)->Unit(benchmark::kMillisecond);

void RenderClass300(benchmark::State& state) {
  time_render(state, class_diagram(300));
}
BENCHMARK(RenderClass300)->Unit(benchmark::kMillisecond);

void ParseEr300(benchmark::State& state) {
  time_parse<mm::parse_er_diagram>(state, er_diagram(300));
}
BENCHMARK(ParseEr300)->Unit(benchmark::kMillisecond);

void RenderEr300(benchmark::State& state) {
  time_render(state, er_diagram(300));
}
BENCHMARK(RenderEr300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
