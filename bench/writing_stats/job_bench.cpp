// A statistics job on real Markdown (the /usr/share/doc corpus cut to 100 MB): the whole job
// from scratch (scan into a job folder, the counting walk, characters and lines), with `wc -m`
// on the same file timed in the same run as the reference; and a repeated request answered from
// the tape cache. Peak memory over 10 MB and 100 MB documents is bench/writing_stats/job_memory.sh.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "support/markdown_corpus.h"
#include "support/scratch_dir.h"
#include "text_document/chunk_reader.h"
#include "text_document/piece_tree.h"
#include "writing_stats/scheduler.h"

namespace {

namespace fs = std::filesystem;
namespace ws = kova::writing_stats;
namespace td = kova::text_document;

constexpr size_t kJobSize = 100 * 1000 * 1000;

// Its own folder inside the shared scratch folder, apart from the counting benchmark's tape.
const fs::path& job_scratch() {
  static const fs::path dir = [] {
    fs::path d = kova::bench::scratch_dir() / "job";
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

const fs::path& corpus_file() {
  static const fs::path file = [] {
    auto c = kova::bench::markdown_corpus(kJobSize);
    c.text.resize(kJobSize);
    while (!c.text.empty() && (static_cast<unsigned char>(c.text.back()) & 0xC0) == 0x80) c.text.pop_back();
    if (!c.text.empty() && static_cast<unsigned char>(c.text.back()) >= 0xC0) c.text.pop_back();
    const fs::path f = job_scratch() / "corpus.md";
    std::ofstream(f, std::ios::binary) << c.text;
    return f;
  }();
  return file;
}

td::PieceTree corpus_tree() {
  td::PieceTree tree;
  tree.original = kova::document_files::open_for_read(corpus_file(), 0).value();
  tree.added = td::AddedStore::open(job_scratch() / "added").value();
  tree.root = kova::piece_tree::new_root(fs::file_size(corpus_file()));
  return tree;
}

ws::StatsJob corpus_job(const td::PieceTree& tree) {
  ws::StatsJob job;
  job.owner = "bench";
  job.document_id = "corpus";
  job.revision = 1;
  job.snapshot = tree;
  job.recovery_folder = job_scratch();
  return job;
}

// Seconds `wc -m` takes over the file.
double wc_seconds() {
  const std::string command = "wc -m '" + corpus_file().string() + "' > /dev/null";
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) std::abort();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_StatsJobFromScratch(benchmark::State& state) {
  const auto tree = corpus_tree();
  const double bytes = static_cast<double>(fs::file_size(corpus_file()));
  double job_seconds = 0;
  for (auto _ : state) {
    ws::StatsScheduler s;  // an empty cache
    auto job = corpus_job(tree);
    const auto start = std::chrono::steady_clock::now();
    auto r = ws::compute_job(s, job);
    job_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!r) std::abort();
    benchmark::DoNotOptimize(r->document.words);
  }
  const double wc = wc_seconds();
  const double job = job_seconds / static_cast<double>(state.iterations());
  state.counters["job_MBps"] = bytes / 1e6 / job;
  state.counters["wc_m_MBps"] = bytes / 1e6 / wc;
  state.counters["job_over_wc_m"] = wc / job;  // 1 = as fast as wc -m
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_StatsJobFromScratch)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StatsCacheHit(benchmark::State& state) {
  const auto tree = corpus_tree();
  ws::StatsScheduler s;
  {
    auto job = corpus_job(tree);
    if (!ws::compute_job(s, job)) std::abort();
  }
  for (auto _ : state) {
    auto job = corpus_job(tree);
    auto r = ws::compute_job(s, job);
    if (!r || !r->cache_hit) std::abort();
    benchmark::DoNotOptimize(r->document.words);
  }
}
BENCHMARK(BM_StatsCacheHit)->Unit(benchmark::kMicrosecond);

}  // namespace
