// Two costs of the document host, each as a ratio to the session call underneath it:
//   WindowMidway       a session window built mid-way in a 50 MB file (locate and build, with
//                      the index ready) against read_window of the same range;
//   TypedCharacter     one typed character from the local edit to the acknowledged commit
//                      (background commit, acknowledgement, window re-read) against a bare
//                      session_calls::commit of the same edit.
// KOVA_BENCH_MB sets the size of the large file; TMPDIR where it is written.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "../structure_index/statement_profile.h"
#include "bench_files.h"
#include "document_host/harness.h"
#include "document_host/session_window.h"
#include "document_session/structure_calls.h"

namespace {

using namespace kova;
using Clock = std::chrono::steady_clock;

// Kind number and detail, so that a failed run says why.
std::string error_text(const EditWindowError& e) {
  return "kind " + std::to_string(static_cast<int>(e.kind)) + (e.detail.empty() ? "" : ": " + e.detail);
}

void WindowMidway(benchmark::State& state) {
  const uint64_t size = bench::env_megabytes("KOVA_BENCH_MB", 50);
  auto path = bench::write_prose("kova-host-bench-large.md", size, 12);
  host::HostHarness h(path);
  if (!h.ok()) {
    state.SkipWithError(h.error().c_str());
    return;
  }
  auto& ctx = h.context();
  auto status = session_calls::snapshot(ctx);
  framework::CancelToken token;
  auto ready = bench::wait_for_index(ctx, token, status->revision);
  if (!ready) {
    state.SkipWithError(("index not ready: " + error_text(ready.error())).c_str());
    return;
  }
  // KOVA_BENCH_PROFILE=1 prints the store's statements of the measured windows.
  static StatementProfile profile;
  profile.attach(markdown_session::structure_index_of(*ctx.service), "KOVA_BENCH_PROFILE");
  const uint64_t mid = status->length / 2;
  double window_s = 0, read_s = 0;
  uint64_t from = 0, to = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto w = session_window::locate_and_build(ctx, token, status->revision, mid, false, 0);
    auto t1 = Clock::now();
    if (!w) {
      state.SkipWithError(("window failed: " + error_text(w.error())).c_str());
      return;
    }
    from = w->source.from;
    to = w->source.to;
    auto r = session_calls::window_query(ctx, status->revision, from, to);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(r);
    window_s += std::chrono::duration<double>(t1 - t0).count();
    read_s += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["window_bytes"] = static_cast<double>(to - from);
  state.counters["window_us"] = 1e6 * window_s / state.iterations();
  state.counters["read_window_us"] = 1e6 * read_s / state.iterations();
  state.counters["ratio"] = window_s / read_s;
  profile.print();
  std::filesystem::remove(path);
}
BENCHMARK(WindowMidway)->Iterations(50)->Unit(benchmark::kMicrosecond);

void TypedCharacter(benchmark::State& state) {
  auto path = bench::write_prose("kova-host-bench-small.md", 30000);
  host::HostHarness h(path);
  if (!h.ok()) {
    state.SkipWithError(h.error().c_str());
    return;
  }
  auto& view = h.view();
  (void)view.select(100, 100);
  double typed_s = 0, bare_s = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    (void)view.type("x");
    h.wait();
    auto t1 = Clock::now();
    // The same one-byte edit committed bare, straight through the adapter.
    auto st = session_calls::snapshot(h.context());
    host::EditGroup e{"bench-" + std::to_string(st->revision), "bench", {{"y", 50, 50}}, std::nullopt,
                        st->revision, {50, 50}, {51, 51}};
    auto t2 = Clock::now();
    auto rev = session_calls::commit(h.context(), std::move(e), false);
    auto t3 = Clock::now();
    benchmark::DoNotOptimize(rev);
    typed_s += std::chrono::duration<double>(t1 - t0).count();
    bare_s += std::chrono::duration<double>(t3 - t2).count();
    // The view's window is behind the bare commit: bring a fresh one in.
    h.host().request_window_at(view.projection().head,
                               host::Selection{view.projection().head, view.projection().head},
                               false);
    h.wait();
  }
  state.counters["typed_us"] = 1e6 * typed_s / state.iterations();
  state.counters["commit_us"] = 1e6 * bare_s / state.iterations();
  state.counters["ratio"] = typed_s / bare_s;
  std::filesystem::remove(path);
}
BENCHMARK(TypedCharacter)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
