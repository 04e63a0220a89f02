// Undo through session windows in a large file, as a ratio to what it cannot avoid: the bare
// history step (session_calls::step_history) plus locating the structure and building the
// window around the restored caret (session_window::locate_target + build_window). The host's
// undo adds the heights of the changed range, the remount and the pane's anchor keeping; the
// whole-document geometry it no longer builds is timed apart for comparison (geometry_ms).
// KOVA_BENCH_UNDO_MB sets the file size (50 by default), KOVA_BENCH_UNDO_SENTENCES the sentences
// per paragraph (12; with 1, a file of very many short blocks).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "../structure_index/statement_profile.h"
#include "bench_files.h"
#include "document_host/geometry.h"
#include "document_host/harness.h"
#include "document_host/session_window.h"
#include "document_session/structure_calls.h"

namespace {

using namespace kova;
using Clock = std::chrono::steady_clock;

void UndoInLargeFile(benchmark::State& state) {
  const uint64_t size = bench::env_megabytes("KOVA_BENCH_UNDO_MB", 50);
  const char* sentences = std::getenv("KOVA_BENCH_UNDO_SENTENCES");
  auto path = bench::write_prose("kova-undo-bench.md", size, sentences ? std::atoi(sentences) : 12);
  host::HostHarness h(path);
  if (!h.ok()) {
    state.SkipWithError(h.error().c_str());
    return;
  }
  auto& ctx = h.context();
  framework::CancelToken token;
  auto ready = [&] {
    auto st = session_calls::snapshot(ctx);
    return bench::wait_for_index(ctx, token, st->revision).ok();
  };
  if (!ready()) {
    state.SkipWithError("index not ready");
    return;
  }
  // KOVA_BENCH_PROFILE=1 prints the store's statements from here on.
  static StatementProfile profile;
  profile.attach(markdown_session::structure_index_of(*ctx.service), "KOVA_BENCH_PROFILE");
  const uint64_t mid = session_calls::snapshot(ctx)->length / 2;
  h.host().request_window_at(mid, host::Selection{mid, mid}, false);
  h.wait();
  const uint64_t at = h.view().projection().window_model->identity.window_start;
  (void)h.view().select(at, at);
  (void)h.view().type("x");
  h.wait();
  double undo_s = 0, bare_s = 0, geometry_s = 0;
  bool geometry_ok = false;
  for (auto _ : state) {
    if (!ready()) {
      state.SkipWithError("index not ready");
      return;
    }
    auto t0 = Clock::now();
    h.host().undo_redo(false);
    h.wait(std::chrono::minutes(5));
    auto t1 = Clock::now();
    if (h.host().active_pane().load_error) {
      state.SkipWithError(h.host().active_pane().load_error->c_str());
      return;
    }
    // The same step back the other way, bare.
    auto st = session_calls::snapshot(ctx);
    auto t2 = Clock::now();
    auto stepped = session_calls::step_history(ctx, st->revision, true);
    auto id = session_window::locate_target(ctx, token, stepped->revision, false, 0);
    auto w = id ? session_window::build_window(ctx, token, stepped->revision, at, false, 0, std::move(*id))
                : host::EditResult<session_window::SessionWindow>(id.error());
    auto t3 = Clock::now();
    if (!w) {
      state.SkipWithError("bare window failed");
      return;
    }
    // What the host used to add beyond the bare step: the whole document's paint geometry.
    auto geometry = session_window::document_geometry(ctx, token, stepped->revision, {{w->source.from, w->source.to}});
    auto t4 = Clock::now();
    // Over the metadata budgets (very many blocks) the undo goes on without it.
    geometry_ok = geometry.ok();
    geometry_s += std::chrono::duration<double>(t4 - t3).count();
    undo_s += std::chrono::duration<double>(t1 - t0).count();
    bare_s += std::chrono::duration<double>(t3 - t2).count();
    h.host().request_window_at(at, host::Selection{at, at}, false);
    h.wait(std::chrono::minutes(5));
  }
  state.counters["file_mb"] = static_cast<double>(size >> 20);
  state.counters["undo_ms"] = 1e3 * undo_s / state.iterations();
  state.counters["bare_ms"] = 1e3 * bare_s / state.iterations();
  state.counters["geometry_ms"] = 1e3 * geometry_s / state.iterations();
  state.counters["geometry_ok"] = geometry_ok;
  state.counters["ratio"] = undo_s / bare_s;
  profile.print();
  std::filesystem::remove(path);
}
BENCHMARK(UndoInLargeFile)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
