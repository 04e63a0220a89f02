// The export tree of 16 MiB of Markdown against parse_all of the same text with the same
// options, in the same run. Two texts from the documentation corpus (bench/support): `real`,
// whose millions of events pass the walk's budget of 500,000 (the tree is refused; the figure is
// the time to that refusal), and `prose`, the same words with the Markdown punctuation blanked
// in paragraphs of about 4 KiB, which builds whole. Counters: charged bytes of the tree against
// its 48 MiB budget, and nodes.
#include <benchmark/benchmark.h>

#include <cstring>

#include "document_export/builder.h"
#include "support/markdown_corpus.h"

namespace {

namespace de = kova::document_export;
namespace m = kova::document_export::model;
namespace mp = kova::markdown_parser;

constexpr size_t kBenchBytes = 16777216;

const std::string& real_text() {
  static const std::string text = [] {
    std::string t = kova::bench::markdown_corpus(kBenchBytes + 65536).text.substr(0, kBenchBytes);
    return t.substr(0, t.rfind('\n') + 1);
  }();
  return text;
}

const std::string& prose_text() {
  static const std::string text = [] {
    std::string words;
    words.reserve(real_text().size());
    bool space = false;
    for (char c : real_text()) {
      const bool blank = c == '\n' || c == '\r' || std::strchr("\\`*_[]<>!#|~^$&{}=-", c) != nullptr || c == ' ';
      if (blank) {
        if (!space) words += ' ';
        space = true;
      } else {
        words += c;
        space = false;
      }
    }
    std::string out;
    for (size_t i = 0; out.size() < kBenchBytes - 8192;) {
      if (i >= words.size()) i = 0;
      size_t cut = words.rfind(' ', std::min(i + 4096, words.size()));
      if (cut == std::string::npos || cut <= i) cut = std::min(i + 4096, words.size());
      out.append(words, i, cut - i);
      out += "\n\n";
      i = cut + 1;
    }
    return out;
  }();
  return text;
}

void run_tree(benchmark::State& state, const std::string& text) {
  uint64_t bytes = 0, nodes = 0;
  bool refused = false;
  for (auto _ : state) {
    std::atomic<bool> cancel{false};
    de::ExportNotes notes;
    m::ExportBuilder b(de::ExportDeadline{&cancel, de::Clock::now()}, notes, std::make_shared<de::LinkDefinitions>());
    auto e = m::build_export_tree(b, text, 0);
    if (!e) e = b.flush_paragraph();
    refused = e.has_value();
    bytes = b.byte_count;
    nodes = b.node_count;
    benchmark::DoNotOptimize(b.document.blocks.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["charged_MiB"] = double(bytes) / 1048576.0;
  state.counters["budget_MiB"] = 48;
  state.counters["nodes"] = double(nodes);
  state.counters["refused"] = refused ? 1 : 0;
}

void run_parse_all(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    mp::Parser parser(text, de::kExportParserOptions);
    auto events = mp::parse_all(parser);
    benchmark::DoNotOptimize(events.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_TreeReal(benchmark::State& s) { run_tree(s, real_text()); }
void BM_ParseAllReal(benchmark::State& s) { run_parse_all(s, real_text()); }
void BM_TreeProse(benchmark::State& s) { run_tree(s, prose_text()); }
void BM_ParseAllProse(benchmark::State& s) { run_parse_all(s, prose_text()); }

BENCHMARK(BM_TreeReal)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ParseAllReal)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TreeProse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ParseAllProse)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
