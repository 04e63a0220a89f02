// Highlights 256 KiB of C++, Python and JSON (the grammar samples repeated) and reports
// MB/s, for the engine over every line (BM_Tokenize) and for the shipped highlighter with its
// run limit and time budget (BM_Highlight); a last case holds one catastrophic-backtracking
// line among ordinary C++ and shows what the retry limits and the time budget cost. scripts/bench-highlight.sh runs this and
// the reference tokenizer (vscode-textmate under Node) on the same bytes for a ratio.
//
//   bench_highlight                      the benchmarks
//   bench_highlight --write-inputs DIR   writes the inputs (cpp.txt, python.txt, json.txt)
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "markdown/highlight.h"

namespace hl = kova::highlight;

namespace {

constexpr size_t kSize = 262'144;

// The sample repeated, cut at the last line end within 256 KiB.
std::string input_for(const char* sample) {
  std::ifstream in(std::filesystem::path(KOVA_SOURCE_DIR) / "tests" / "grammar_engine" / "samples" / sample,
                   std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string one = ss.str();
  std::string out;
  while (out.size() < kSize) out += one;
  out.resize(kSize);
  out.resize(out.rfind('\n') + 1);
  return out;
}

struct Case {
  const char* name;
  const char* sample;
  const char* token;
};
constexpr Case kCases[] = {{"cpp", "sample.cpp", "cpp"}, {"python", "sample.py", "python"}, {"json", "sample.json", "json"}};

void run(benchmark::State& state, const std::string& code, const char* token) {
  hl::highlight_lines("x", token);  // compiles the grammar once, outside the timing
  for (auto _ : state) {
    auto lines = hl::highlight_lines(code, token);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * code.size()));
}

void BM_Highlight(benchmark::State& state, const Case* c) { run(state, input_for(c->sample), c->token); }

// The engine alone over every line, without the highlighter's run limit or time budget:
// the same work the reference tokenizer does.
void BM_Tokenize(benchmark::State& state, const Case* c) {
  const std::string code = input_for(c->sample);
  const kova::grammar_engine::Grammar& g = *hl::grammar_set().find(c->token);
  kova::grammar_engine::Limits limits;
  limits.time_budget = std::chrono::hours(1);
  std::vector<kova::grammar_engine::Token> tokens;
  size_t count = 0;
  for (auto _ : state) {
    kova::grammar_engine::ParseState ps(g, limits);
    for (size_t start = 0; start < code.size();) {
      const size_t lf = code.find('\n', start);
      ps.tokenize_line(std::string_view(code).substr(start, lf - start), tokens);
      count += tokens.size();
      start = lf + 1;
    }
  }
  benchmark::DoNotOptimize(count);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * code.size()));
}

void BM_HighlightCatastrophic(benchmark::State& state) {
  // Early in the file, before the run limit of the highlighter is reached; the file stays 256 KiB.
  std::string evil;
  for (int i = 0; i < 3000; ++i) evil += "a.";
  std::string code = input_for("sample.cpp");
  code.insert(code.find('\n', 10'000) + 1, evil + "\n");
  code.resize(kSize);
  code.resize(code.rfind('\n') + 1);
  run(state, code, "cpp");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--write-inputs") {
    for (const Case& c : kCases) std::ofstream(std::filesystem::path(argv[2]) / (std::string(c.name) + ".txt"), std::ios::binary) << input_for(c.sample);
    return 0;
  }
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark((std::string("BM_Tokenize/") + c.name).c_str(), BM_Tokenize, &c)
        ->Unit(benchmark::kMillisecond)->MinTime(1.0);
    benchmark::RegisterBenchmark((std::string("BM_Highlight/") + c.name).c_str(), BM_Highlight, &c)
        ->Unit(benchmark::kMillisecond)->MinTime(1.0);
  }
  benchmark::RegisterBenchmark("BM_HighlightCatastrophic/cpp", BM_HighlightCatastrophic)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
