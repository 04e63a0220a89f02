// Reading and writing 10,000 Block payloads, beside parsing the same texts
// with nlohmann::json (which builds a generic value and checks nothing).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "records/structure.h"

namespace {

using kova::records::Block;

// Compares the records reader and writer with nlohmann::json on the same 10,000 blocks. The blocks
// come from arithmetic on their index, so each run sees identical data, and their JSON texts are
// made once and cached for the read benchmarks. Building the input stays outside the timed loops,
// and all four benchmarks report throughput against the total size of the cached texts, which
// makes their rates comparable.
std::vector<Block> make_blocks() {
  std::vector<Block> blocks;
  for (int i = 0; i < 10000; ++i) {
    Block b;
    b.id = "native-block-" + std::to_string(i + 1);
    b.version = b.content_version = 17;
    b.from_byte = i * 180ull;
    b.to_byte = b.from_byte + 179;
    b.from_line = i * 4ull + 1;
    b.to_line = b.from_line + 3;
    // The test for 7 comes first, so block 35 is a heading although 5 divides it too.
    b.kind = i % 7 == 0 ? "heading_open" : (i % 5 == 0 ? "fence" : "paragraph_open");
    b.mode = "semantic";
    b.layout_units = 3 + i % 9;
    b.enhancements.inline_code = i % 3;
    b.enhancements.images = i % 2;
    // Must follow the two counts above, since the total is taken from them.
    b.enhancement_objects = b.enhancements.total();
    b.metrics_complete = b.semantic_complete = true;
    // Same condition as the heading kind, so exactly the heading blocks carry a heading entry.
    if (i % 7 == 0) b.headings.push_back({2, "Section " + std::to_string(i), "Section " + std::to_string(i), b.from_byte, b.from_line});
    if (i % 4 == 0) b.references.push_back("ref-" + std::to_string(i % 50));
    if (i % 11 == 0) b.definitions["def-" + std::to_string(i)] = {"https://example.com/" + std::to_string(i), "Title"};
    // Unsigned arithmetic wraps modulo 2^32: block 2 gives 1013904226.
    b.source_hash = static_cast<uint32_t>(i * 2654435761u);
    if (i % 13 == 0) b.footnotes.push_back({"n" + std::to_string(i), b.from_byte + 5, b.from_byte + 9, false});
    blocks.push_back(std::move(b));
  }
  return blocks;
}

// The first call pays for building and serializing, so the read benchmarks take the reference
// before their loops start.
const std::vector<std::string>& texts() {
  static const std::vector<std::string> t = [] {
    std::vector<std::string> out;
    for (const auto& b : make_blocks()) out.push_back(kova::records::to_json(b));
    return out;
  }();
  return t;
}

size_t total_bytes() {
  size_t n = 0;
  for (const auto& t : texts()) n += t.size();
  return n;
}

void BM_ReadBlocks(benchmark::State& state) {
  const auto& t = texts();
  for (auto _ : state) {
    for (const auto& s : t) {
      auto r = kova::records::from_json<Block>(s);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_bytes()));
}
BENCHMARK(BM_ReadBlocks)->Unit(benchmark::kMillisecond);

void BM_WriteBlocks(benchmark::State& state) {
  const auto blocks = make_blocks();
  for (auto _ : state) {
    for (const auto& b : blocks) {
      auto s = kova::records::to_json(b);
      benchmark::DoNotOptimize(s);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_bytes()));
}
BENCHMARK(BM_WriteBlocks)->Unit(benchmark::kMillisecond);

void BM_ParseBlocksNlohmann(benchmark::State& state) {
  const auto& t = texts();
  for (auto _ : state) {
    for (const auto& s : t) {
      auto j = nlohmann::json::parse(s);
      benchmark::DoNotOptimize(j);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_bytes()));
}
BENCHMARK(BM_ParseBlocksNlohmann)->Unit(benchmark::kMillisecond);

// The texts are parsed up front so that only dump is timed. The byte rate still counts the cached
// texts, not the length of what dump returns.
void BM_DumpBlocksNlohmann(benchmark::State& state) {
  std::vector<nlohmann::json> values;
  for (const auto& s : texts()) values.push_back(nlohmann::json::parse(s));
  for (auto _ : state) {
    for (const auto& v : values) {
      auto s = v.dump();
      benchmark::DoNotOptimize(s);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_bytes()));
}
BENCHMARK(BM_DumpBlocksNlohmann)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
