// The footnote card's text for a label defined near the end of a 50 MB document (anchor lookup
// through the structure index, one window read, the definition parse) beside a bare
// read_window of the 8,192 bytes it reads there.
// KOVA_BENCH_MB sets the size of the file; TMPDIR where it is written.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>

#include "bench_files.h"
#include "document_host/anchors.h"
#include "document_host/footnote_preview.h"
#include "document_host/harness.h"

namespace {

using namespace kova;
using Clock = std::chrono::steady_clock;

void FootnotePreviewNearTheEnd(benchmark::State& state) {
  const uint64_t size = bench::env_megabytes("KOVA_BENCH_MB", 50);
  auto path = bench::write_prose("kova-footnote-bench.md", size, 12);
  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << "\n\nThe far reference[^far].\n\n[^far]: The definition of the far note,\n    over two lines.\n\n"
        << "A closing paragraph.\n";
  }
  host::HostHarness h(path);
  if (!h.ok()) {
    state.SkipWithError(h.error().c_str());
    return;
  }
  auto& ctx = h.context();
  auto status = session_calls::snapshot(ctx);
  framework::CancelToken token;
  if (auto ready = bench::wait_for_index(ctx, token, status->revision); !ready) {
    state.SkipWithError("index not ready");
    return;
  }
  auto at = session_window::resolve_anchor(ctx, token, status->revision, "fn-far");
  if (!at) {
    state.SkipWithError("no definition");
    return;
  }
  const uint64_t to = std::min(*at + link_open::kFootnoteReadLimit, status->length);
  const auto idle = host::new_token();
  double preview_s = 0, read_s = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto text = link_open::footnote_preview_text(ctx, status->revision, "far", idle);
    auto t1 = Clock::now();
    auto read = session_calls::window_query(ctx, status->revision, *at, to);
    auto t2 = Clock::now();
    if (!text || !*text || !read) {
      state.SkipWithError("preview or read failed");
      return;
    }
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(read);
    preview_s += std::chrono::duration<double>(t1 - t0).count();
    read_s += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["preview_us"] = 1e6 * preview_s / state.iterations();
  state.counters["read_window_us"] = 1e6 * read_s / state.iterations();
  state.counters["ratio"] = preview_s / read_s;
  std::filesystem::remove(path);
}
BENCHMARK(FootnotePreviewNearTheEnd)->Iterations(50)->Unit(benchmark::kMicrosecond);

}  // namespace
