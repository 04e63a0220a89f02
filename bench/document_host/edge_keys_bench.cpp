// A keyboard step that leaves the mounted window, as a ratio to building that window alone:
//   EdgeStep   a caret step forward from a window's last byte, in a source window (boundary
//              query, window build, mount) against session_window::locate_and_build of the
//              window it lands in; boundary_us times the boundary query alone.
// KOVA_BENCH_EDGE_MB sets the size of the file (50 MB by default).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "bench_files.h"
#include "document_host/harness.h"
#include "document_host/session_window.h"

namespace {

using namespace kova;
using Clock = std::chrono::steady_clock;

void EdgeStep(benchmark::State& state) {
  const uint64_t size = bench::env_megabytes("KOVA_BENCH_EDGE_MB", 50);
  auto path = bench::write_prose("kova-host-bench-edge.md", size, 12);
  host::HostHarness h(path);
  if (!h.ok()) {
    state.SkipWithError(h.error().c_str());
    return;
  }
  auto& ctx = h.context();
  const auto status = session_calls::snapshot(ctx);
  framework::CancelToken token;
  auto ready = bench::wait_for_index(ctx, token, status->revision);
  if (!ready) {
    state.SkipWithError("index not ready");
    return;
  }
  h.view().set_editor_mode(0);  // source presentation: the step asks the boundary query
  const uint64_t mid = status->length / 2;
  double step_s = 0, build_s = 0, boundary_s = 0;
  for (auto _ : state) {
    h.host().request_window_at(mid, host::Selection{mid, mid}, false);
    h.wait();
    const uint64_t end = h.view().projection().window_model->identity.window_end;
    (void)h.view().select(end, end);
    auto t0 = Clock::now();
    h.view().key(host::HeadlessView::Key::Right, false);
    h.wait();
    auto t1 = Clock::now();
    const uint64_t landed = h.view().projection().head;
    auto w = session_window::locate_and_build(ctx, token, status->revision, landed, false, 0);
    auto t2 = Clock::now();
    // The part of the step that reads past the edge: the 64 KiB boundary query alone.
    auto stop = session_calls::keyboard_boundary(ctx, status->revision, end, 0, true, token);
    auto t3 = Clock::now();
    if (!w || landed <= end || !stop || *stop != landed) {
      state.SkipWithError("the step did not leave the window");
      return;
    }
    step_s += std::chrono::duration<double>(t1 - t0).count();
    build_s += std::chrono::duration<double>(t2 - t1).count();
    boundary_s += std::chrono::duration<double>(t3 - t2).count();
  }
  state.counters["file_mb"] = static_cast<double>(size >> 20);
  state.counters["step_us"] = 1e6 * step_s / state.iterations();
  state.counters["build_window_us"] = 1e6 * build_s / state.iterations();
  state.counters["boundary_us"] = 1e6 * boundary_s / state.iterations();
  state.counters["ratio"] = step_s / build_s;
  std::filesystem::remove(path);
}
BENCHMARK(EdgeStep)->Iterations(50)->Unit(benchmark::kMicrosecond);

}  // namespace
