// Structure index speed.
//   IndexFromScratch: a 100 MB document (headings, paragraphs, lists, code and
//     link definitions) indexed from nothing into a fresh store; MB/s.
//   ReindexAfterOneLineEdit: the same document after one line in the middle
//     changed; ms until the new generation is ready.
//   Both report the longest single worker step (ms) as a counter.
// KOVA_INDEX_BENCH_PROFILE=1 prints the store's statements by total time after the re-index runs.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "statement_profile.h"
#include "structure_index/index.h"

namespace si = kova::structure_index;

namespace {

std::string document(std::size_t target) {
  std::string text;
  text.reserve(target + 4096);
  for (std::size_t i = 0; text.size() < target; ++i) {
    if (i % 40 == 0) text += "# Chapter " + std::to_string(i / 40) + "\n\n";
    if (i % 10 == 0) text += "## Section " + std::to_string(i) + "\n\n";
    // Paragraphs of about 1 KB, as in prose; the store's 255 MiB cap holds the blocks of 100 MB.
    text += "Paragraph " + std::to_string(i);
    for (int s = 0; s < 10; ++s) text += " has *some* text, a [link][ref] and `code` so the scanner works on it.";
    text += "\n\n";
    if (i % 25 == 0) text += "- item one\n- item two\n\n```\ncode block " + std::to_string(i) + "\n```\n\n";
  }
  text += "[ref]: https://example.com/\n";
  return text;
}

// KOVA_INDEX_BENCH_MB sets a smaller size for profiling runs.
const std::string& big() {
  static const std::string text = [] {
    const char* mb = std::getenv("KOVA_INDEX_BENCH_MB");
    return document(std::size_t(mb ? std::max(1, std::atoi(mb)) : 100) << 20);
  }();
  return text;
}

si::fs::path folder() {
  return si::fs::temp_directory_path() / ("kova-index-bench-" + std::to_string(::getpid()));
}

void IndexFromScratch(benchmark::State& state) {
  auto text = std::make_shared<const std::string>(big());
  double longest = 0;
  for (auto _ : state) {
    auto index = si::StructureIndex::create(folder());
    auto token = std::make_shared<int>(0);
    auto id = index.ensure_generation("bench", "doc", si::snapshot_of(text, 1), nullptr, token);
    if (!id) state.SkipWithError(id.error().message.c_str());
    index.wait_idle();
    longest = std::max(longest, index.shared().stats.longest_step_us.load() / 1000.0);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
  state.counters["longestStepMs"] = longest;
  std::error_code ec;
  si::fs::remove_all(folder(), ec);
}
BENCHMARK(IndexFromScratch)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void ReindexAfterOneLineEdit(benchmark::State& state) {
  auto text = std::make_shared<const std::string>(big());
  auto index = si::StructureIndex::create(folder());
  auto token = std::make_shared<int>(0);
  auto first = index.ensure_generation("bench", "doc", si::snapshot_of(text, 1), nullptr, token);
  if (!first) state.SkipWithError(first.error().message.c_str());
  index.wait_idle();
  static StatementProfile profile;  // outlives the index, whose worker may still run statements
  profile.attach(index, "KOVA_INDEX_BENCH_PROFILE");
  uint64_t revision = 1;
  const std::size_t at = text->find("Paragraph ", text->size() / 2) + 10;
  index.shared().stats.longest_step_us.store(0);
  for (auto _ : state) {
    state.PauseTiming();
    ++revision;
    auto edited = std::make_shared<std::string>(*text);
    (*edited)[at] = static_cast<char>('0' + revision % 10);
    state.ResumeTiming();
    index.schedule_build("doc", revision, {{at, at + 1, 1}});
    auto id = index.ensure_generation("bench", "doc", si::snapshot_of(edited, revision), nullptr, token);
    if (!id) state.SkipWithError(id.error().message.c_str());
    index.wait_idle();
    text = edited;
  }
  state.counters["longestStepMs"] = index.shared().stats.longest_step_us.load() / 1000.0;
  profile.print();
  std::error_code ec;
  si::fs::remove_all(folder(), ec);
}
BENCHMARK(ReindexAfterOneLineEdit)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
