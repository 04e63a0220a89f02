// Find and replace all:
//   counting a word in a 100 MB document (count scan through the worker queue, as a find run),
//   next to `grep -c` of the same word in the same file, timed in the same run;
//   preparing and committing a replace-all of 10,000 matches.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "document_session/search.h"

namespace {

namespace fs = std::filesystem;
namespace ms = kova::markdown_session;
namespace msr = kova::markdown_search;
using Clock = std::chrono::steady_clock;

constexpr size_t kSize = 100 * 1000 * 1000;
constexpr const char* kOwner = "bench";

// Owns one temporary folder for the whole run. The destructor takes an error_code, so a failed
// removal does not throw while the program exits.
struct Scratch {
  fs::path dir;
  Scratch() {
    // mkdtemp writes the final name over the X characters, so it needs a mutable buffer, and tmpl
    // holds the real path afterwards.
    std::string tmpl = (fs::temp_directory_path() / "kova-search-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Made on first use and destroyed at normal exit, so the benchmarks share one folder and must pick
// different names inside it.
Scratch& scratch() {
  static Scratch s;
  return s;
}

// Writes exactly size bytes: whole blocks of repeated units, then newlines. The unit must not be
// empty, or the block never fills. With the 81-byte unit used below, a block is 12,946 units
// (1,048,626 bytes); 95 of them fit in 100,000,000 bytes and 380,530 newlines follow.
fs::path write_file(const std::string& name, const std::string& unit, size_t size) {
  fs::path p = scratch().dir / name;
  std::ofstream out(p, std::ios::binary);
  std::string block;
  while (block.size() < (1 << 20)) block += unit;
  size_t n = 0;
  for (; n + block.size() <= size; n += block.size()) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  out << std::string(size - n, '\n');
  return p;
}

// Polls about once a millisecond until the phase is neither queued nor running; there is no time
// limit. A failed status query returns its error code in place of a phase, so callers compare with
// the one phase they expect and take anything else as failure. The out parameter is written only
// when a final phase was reached.
std::string wait_phase(ms::MarkdownSessionService& svc, const std::string& id, msr::SearchStatus* out = nullptr) {
  for (;;) {
    auto st = msr::search_status(svc, kOwner, id);
    if (!st) return st.error().code;
    if (st->phase != "queued" && st->phase != "running") {
      if (out) *out = *st;
      return st->phase;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The time includes starting the shell. The word and both paths stand in single quotes, so none of
// them may contain one.
double seconds_of_grep(const fs::path& file, const std::string& word) {
  const auto t0 = Clock::now();
  // Not to /dev/null: GNU grep then stops at the first match, whatever -c asks.
  const std::string cmd = "grep -c '" + word + "' '" + file.string() + "' > '" + (scratch().dir / "grep.out").string() + "'";
  if (std::system(cmd.c_str()) < 0) return 0;
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_FindWordIn100MB(benchmark::State& state) {
  // Static, so the file is written once even if the library calls this function again, and before
  // any timing starts.
  static const fs::path file = write_file(
      "big.md", "## Heading\n\nSome *Markdown* text with a [link](https://example.com) and 中文.\n\n", kSize);
  auto svc = ms::service_new(scratch().dir / "find-session");
  auto doc = ms::open(**svc, kOwner, file, std::nullopt, false);
  if (!doc) {
    state.SkipWithError(doc.error().message.c_str());
    return;
  }
  double ours = 0, grep = 0;
  uint64_t request = 0, matches = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // The request number goes up with every pass, so no two searches of this document carry the
    // same one.
    auto id = msr::start_search(**svc, kOwner, {doc->document_id, std::to_string(++request), "Markdown",
                                                doc->revision, true, false});
    msr::SearchStatus st;
    if (!id || wait_phase(**svc, id->search_id, &st) != "ready") {
      state.SkipWithError("find failed");
      return;
    }
    ours += std::chrono::duration<double>(Clock::now() - t0).count();
    matches = st.match_count;
    // grep runs inside the timed loop, so the time the library reports for an iteration covers
    // both programs. The counters below keep them apart.
    grep += seconds_of_grep(file, "Markdown");
  }
  const double n = static_cast<double>(state.iterations());
  // Megabytes are decimal here: 100 MB found in 0.05 s gives 2,000 MB/s. The ratio compares times,
  // not speeds, so a value above 1 means the find took longer than grep.
  state.counters["MB/s"] = static_cast<double>(kSize) / 1e6 / (ours / n);
  state.counters["grep_MB/s"] = static_cast<double>(kSize) / 1e6 / (grep / n);
  state.counters["ratio_to_grep"] = (ours / n) / (grep / n);
  state.counters["matches"] = static_cast<double>(matches);
}
BENCHMARK(BM_FindWordIn100MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ReplaceAll10000(benchmark::State& state) {
  std::string text;
  // One match per line, which is where the 10,000 checked after the commit comes from.
  for (int i = 0; i < 10000; ++i) text += "a word here\n";
  uint64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Committing changes the document, so each pass gets its own service folder (replace-1,
    // replace-2 and so on) and a new document, both set up with the timer stopped.
    auto svc = ms::service_new(scratch().dir / ("replace-" + std::to_string(++n)));
    auto doc = ms::open(**svc, kOwner, std::nullopt, text, false);
    state.ResumeTiming();
    msr::ReplaceAllRequest req;
    req.search = {doc->document_id, "1", "word", doc->revision, true, false};
    req.replacement = "term";
    req.operation_id = "op";
    auto id = msr::start_replace_all(**svc, kOwner, req);
    // A replace-all ends its preparation in "prepared", where a plain find ends in "ready". The
    // commit then passes the search id and the same operation id as the request.
    if (!id || wait_phase(**svc, id->search_id) != "prepared") {
      state.SkipWithError("prepare failed");
      return;
    }
    auto r = msr::commit_replace_all(**svc, kOwner, doc->document_id, id->search_id, "op");
    if (!r || r->replacement_count != 10000) {
      state.SkipWithError("commit failed");
      return;
    }
  }
}
BENCHMARK(BM_ReplaceAll10000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
