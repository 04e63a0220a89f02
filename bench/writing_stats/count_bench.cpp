// Speed and memory of the word counting on real Markdown (the /usr/share/doc corpus): a tape
// of 100 MB written from the corpus (each line a verbatim block), counted through the
// statistics sources in 64 KiB chunks, beside ICU's grapheme BreakIterator alone over the same
// bytes in memory, in the same run. Peak memory of the walk over 10 MB and 100 MB bodies is
// measured in separate processes by bench/writing_stats/count_memory.sh.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include "support/markdown_corpus.h"
#include "writing_stats/count.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
namespace ws = kova::writing_stats;

constexpr size_t kSize = 100 * 1000 * 1000;

const fs::path& scratch() { return kova::bench::scratch_dir(); }

std::string& text() {
  static std::string t = [] {
    auto c = kova::bench::markdown_corpus(kSize);
    c.text.resize(kSize);
    while (!c.text.empty() && (static_cast<unsigned char>(c.text.back()) & 0xC0) == 0x80) c.text.pop_back();
    if (!c.text.empty() && static_cast<unsigned char>(c.text.back()) >= 0xC0) c.text.pop_back();
    return c.text;
  }();
  return t;
}

// The body length of the corpus's tape, written once.
uint64_t tape() {
  static uint64_t length = [] {
    const fs::path src = scratch() / "corpus.md";
    std::ofstream(src, std::ios::binary) << text();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto source = std::move(ws::StatsSource::over_file(src, cancel)).value();
    auto w = std::move(ws::TapeWriter::create(scratch())).value();
    for (uint64_t at = 0; at < source.length();) {
      auto line = ws::source_line_at(source, at).value();
      if (!w.copy_source(source, line.start, line.end) || !w.push_separator(line.end)) std::abort();
      at = line.next;
    }
    return std::move(w).finish().value().body_length;
  }();
  return length;
}

void BM_IcuBreakIteratorAlone(benchmark::State& state) {
  const std::string& t = text();
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, t.data(), static_cast<int64_t>(t.size()), &status);
    std::unique_ptr<icu::BreakIterator> bi(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    bi->setText(ut, status);
    uint64_t clusters = 0;
    for (int32_t p = bi->first(); p != icu::BreakIterator::DONE; p = bi->next()) ++clusters;
    benchmark::DoNotOptimize(clusters);
    utext_close(ut);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_IcuBreakIteratorAlone)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_CountBodyRange(benchmark::State& state) {
  const uint64_t n = tape();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  for (auto _ : state) {
    auto r = kova::count::count_body_range(scratch(), 0, n, {}, cancel, kova::count::ignore_block_end);
    if (!r) std::abort();
    benchmark::DoNotOptimize(r->words);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_CountBodyRange)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
