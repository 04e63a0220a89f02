// Find and replace-all through the document host, each as a ratio to the search service alone
// on the same document:
//   FirstFindPage    the first page of a find in a large file (KOVA_BENCH_MB, 50 by default):
//                    DocumentHost::start_find until its result is applied, against
//                    start_search, status polls and read_search_page of the same query;
//   ReplaceAll10000  a replace-all of 10,000 matches: DocumentHost::replace_all_matches until
//                    the window around the reading position is mounted, against
//                    start_replace_all, status polls and commit_replace_all.
// The service side polls every millisecond; the host polls every 15 ms as it does in use.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "bench_files.h"
#include "document_host/harness.h"

namespace {

using namespace kova;
using Clock = std::chrono::steady_clock;
namespace msr = markdown_search;

std::filesystem::path write_text(const std::string& name, const std::string& text) {
  auto path = std::filesystem::temp_directory_path() / name;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return path;
}

std::string large_text(uint64_t bytes) {
  std::string out;
  out.reserve(bytes + 128);
  for (uint64_t i = 0; out.size() < bytes; ++i) {
    if (i % 40 == 0) out += "## Section " + std::to_string(i) + "\n\n";
    out += "Paragraph " + std::to_string(i) + " with some words and a needle, then more text to read.\n\n";
  }
  return out;
}

// Polls a run until it reaches `phase`; false when it ended otherwise.
bool await(host::HostHarness& h, const std::string& id, const char* phase) {
  auto& ctx = h.context();
  for (;;) {
    auto st = msr::search_status(*ctx.service, ctx.owner, id);
    if (!st) return false;
    if (st->phase == phase) return true;
    if (st->phase == "failed" || st->phase == "conflict" || st->phase == "cancelled") return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The harness over `path`, or none after marking the benchmark skipped.
std::unique_ptr<host::HostHarness> open_host(benchmark::State& state, const std::filesystem::path& path) {
  auto h = std::make_unique<host::HostHarness>(path);
  if (h->ok()) return h;
  state.SkipWithError(h->error().c_str());
  return nullptr;
}

void FirstFindPage(benchmark::State& state) {
  const uint64_t size = bench::env_megabytes("KOVA_BENCH_MB", 50);
  auto harness = open_host(state, write_text("kova-find-bench.md", large_text(size)));
  if (!harness) return;
  host::HostHarness& h = *harness;
  auto& ctx = h.context();
  double host_s = 0, service_s = 0;
  uint64_t matches = 0, n = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    h.host().start_find("needle", false, false);
    if (!h.wait() || h.host().find_state().match_page.empty()) {
      state.SkipWithError("find failed");
      return;
    }
    auto t1 = Clock::now();
    auto id = msr::start_search(*ctx.service, ctx.owner,
                                {ctx.document_id, std::to_string(1000000 + n), "needle", h.host().revision(), false, false});
    if (!id || !await(h, id->search_id, "ready")) {
      state.SkipWithError("service search failed");
      return;
    }
    auto page = msr::read_search_page(*ctx.service, ctx.owner, id->search_id, 0, msr::kMaxPageSize);
    if (!page || !(*page)->wait()) {
      state.SkipWithError("page failed");
      return;
    }
    auto t2 = Clock::now();
    msr::cancel_search(*ctx.service, ctx.owner, id->search_id);
    host_s += std::chrono::duration<double>(t1 - t0).count();
    service_s += std::chrono::duration<double>(t2 - t1).count();
    matches = h.host().find_state().match_count;
    ++n;
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.counters["host_ms"] = host_s / n * 1000;
  state.counters["service_ms"] = service_s / n * 1000;
  state.counters["ratio"] = host_s / service_s;
  state.counters["matches"] = static_cast<double>(matches);
  state.counters["MB"] = static_cast<double>(size >> 20);
}
BENCHMARK(FirstFindPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void ReplaceAll10000(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "Line " + std::to_string(i) + " holds one cat among words.\n";
  auto harness = open_host(state, write_text("kova-replace-bench.md", text));
  if (!harness) return;
  host::HostHarness& h = *harness;
  auto& ctx = h.context();
  double host_s = 0, service_s = 0;
  uint64_t n = 0;
  for (auto _ : state) {
    // The host turns cat into dog, the service alone turns dog back into cat.
    h.host().start_find("cat", true, true);
    h.wait();
    auto t0 = Clock::now();
    h.host().replace_all_matches("dog");
    if (!h.wait() || h.host().session().status_text != "已替换 10000 处") {
      state.SkipWithError(("host replace-all failed: " + h.host().session().status_text).c_str());
      return;
    }
    auto t1 = Clock::now();
    msr::ReplaceAllRequest req;
    req.search = {ctx.document_id, "bench-" + std::to_string(n), "dog", h.host().revision(), true, true};
    req.replacement = "cat";
    req.operation_id = "bench-replace-" + std::to_string(n);
    auto id = msr::start_replace_all(*ctx.service, ctx.owner, req);
    if (!id || !await(h, id->search_id, "prepared")) {
      state.SkipWithError("service replace-all failed");
      return;
    }
    auto done = msr::commit_replace_all(*ctx.service, ctx.owner, ctx.document_id, id->search_id, req.operation_id);
    auto t2 = Clock::now();
    if (!done || done->replacement_count != 10000) {
      state.SkipWithError("service commit failed");
      return;
    }
    msr::cancel_search(*ctx.service, ctx.owner, id->search_id);
    h.host().after_revision_change();
    h.wait();
    host_s += std::chrono::duration<double>(t1 - t0).count();
    service_s += std::chrono::duration<double>(t2 - t1).count();
    ++n;
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.counters["host_ms"] = host_s / n * 1000;
  state.counters["service_ms"] = service_s / n * 1000;
  state.counters["ratio"] = host_s / service_s;
}
BENCHMARK(ReplaceAll10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
