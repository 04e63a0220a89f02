// The toolbar's whole-document operations beside the reads they cannot avoid:
//   BoldFourMiB      bold over a 4 MiB selection (format_across_windows) against building the
//                    same windows (locate_target and build_window from the selection start on)
//   ConvertScan      the fence scan of a 4 MiB range (scan_document_range) against reading the
//                    same 64 KiB chunks (session_calls::window_query)
//   TocTenThousand   a table of contents of 10,000 headings (update_toc_and_footnotes) against
//                    paging the headings alone
// Counters: op_ms, base_ms and ratio (op / base) per iteration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "../document_host/bench_files.h"
#include "document_host/harness.h"
#include "editing/toolbar_commands.h"
#include "editing/toolbar_global.h"

namespace {

using namespace kova;
using Clock = std::chrono::steady_clock;

// The steady clock never steps back, so a span stays valid if the system time changes. The result
// keeps fractions of a millisecond.
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The harness sits behind a pointer, so moving an Opened into the returned optional leaves the
// harness itself where it is.
struct Opened {
  std::unique_ptr<host::HostHarness> h;
  uint64_t revision = 0, length = 0;
};

// A failure is recorded on the state as a skip and comes back as an empty optional, so a caller
// only has to return.
std::optional<Opened> open(benchmark::State& state, const std::filesystem::path& path) {
  Opened o{std::make_unique<host::HostHarness>(path)};
  if (!o.h->ok()) {
    state.SkipWithError(o.h->error().c_str());
    return std::nullopt;
  }
  auto status = session_calls::snapshot(o.h->context());
  framework::CancelToken token;
  // The snapshot is tested first because the wait needs its revision. Waiting here keeps index
  // building out of the timed spans.
  if (!status || !bench::wait_for_index(o.h->context(), token, status->revision)) {
    state.SkipWithError("index not ready");
    return std::nullopt;
  }
  o.revision = status->revision;
  o.length = status->length;
  return o;
}

// Takes totals over all iterations, so it must run after the loop. Totals of 30 ms and 20 ms give
// a ratio of 1.5; a base of 0 gives 0 instead of a division by zero.
void report(benchmark::State& state, double op, double base) {
  const double n = static_cast<double>(state.iterations());
  state.counters["op_ms"] = op / n;
  state.counters["base_ms"] = base / n;
  state.counters["ratio"] = base > 0 ? op / base : 0;
}

void BoldFourMiB(benchmark::State& state) {
  // Paragraphs of about 4 KiB: one marker pair each keeps 4 MiB inside the replacement budget.
  auto path = bench::write_prose("kova-toolbar-bench-bold.md", 5 << 20, 60);
  auto o = open(state, path);
  if (!o) return;
  const auto& ctx = o->h->context();
  // Whole paragraphs up to 4 MiB: the selection's edges cut no format marker.
  std::string text;
  {
    // Binary mode keeps positions in the string equal to byte offsets in the file, which the
    // selection end relies on.
    std::ifstream in(path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The search position is the last one where both newlines still fit in the budget: with a budget
  // of 100, a match can start at 98 and cover 98 and 99. The end lies before the blank line.
  const uint64_t start = 0, end = text.rfind("\n\n", toolbar_global::kSelectionBudget - 2);
  double op = 0, base = 0;
  for (auto _ : state) {
    framework::CancelToken token;
    auto t0 = Clock::now();
    auto bold = toolbar_global::format_across_windows(ctx, token, o->revision, start, end, 0);
    op += ms_since(t0);
    if (!bold) {
      state.SkipWithError(bold.error().detail.c_str());
      return;
    }
    t0 = Clock::now();
    // Each window starts where the last one ended, so the final one may reach past the selection's
    // end.
    for (uint64_t p = start; p < end;) {
      // Looked up again for every window because build_window takes the identity by move.
      auto id = session_window::locate_target(ctx, token, o->revision, false, 0);
      auto w = session_window::build_window(ctx, token, o->revision, p, false, 0, std::move(*id));
      if (!w) break;
      p = w->source.to;
    }
    base += ms_since(t0);
    benchmark::DoNotOptimize(bold);
  }
  report(state, op, base);
}
// One fixed pass. The benchmark's own time covers both the operation and its baseline, so the
// counters are what tells them apart.
BENCHMARK(BoldFourMiB)->Unit(benchmark::kMillisecond)->Iterations(1);

void ConvertScan(benchmark::State& state) {
  auto path = bench::write_prose("kova-toolbar-bench-scan.md", 5 << 20, 12);
  auto o = open(state, path);
  if (!o) return;
  const auto& ctx = o->h->context();
  // The range starts off a chunk boundary and is exactly one budget long.
  const uint64_t start = 100, end = start + toolbar_global::kSelectionBudget;
  double op = 0, base = 0;
  for (auto _ : state) {
    framework::CancelToken token;
    // A fresh scan per iteration, so nothing carries over from the one before.
    toolbar_global::FenceScan scan;
    auto t0 = Clock::now();
    auto r = toolbar_global::scan_document_range(ctx, token, o->revision, start, end, scan);
    op += ms_since(t0);
    if (!r) {
      state.SkipWithError(r.error().detail.c_str());
      return;
    }
    t0 = Clock::now();
    // Chunks are counted from the start offset, not from 0; with 64 KiB chunks the second begins
    // at 65,636. The minimum clips the last one to the range.
    for (uint64_t p = start; p < end; p += toolbar_global::kScanChunk) {
      auto w = session_calls::window_query(ctx, o->revision, p, std::min(end, p + toolbar_global::kScanChunk));
      benchmark::DoNotOptimize(w);
    }
    base += ms_since(t0);
    benchmark::DoNotOptimize(scan);
  }
  report(state, op, base);
}
BENCHMARK(ConvertScan)->Unit(benchmark::kMillisecond)->Iterations(1);

void TocTenThousand(benchmark::State& state) {
  // Only the path is used from here on; the file's content is replaced below.
  auto path = bench::write_paragraphs("kova-toolbar-bench-toc.md", 0, [](uint64_t) { return std::string(); });
  {
    // The inner scope closes the stream, which flushes the headings to disk before the file is
    // opened as a document.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Levels cycle through 1 to 3, and the running number makes each heading distinct: i = 8 gives
    // "### Heading 8 (part 1)".
    for (int i = 0; i < 10000; ++i)
      out << std::string(1 + i % 3, '#') << " Heading " << i << " (part " << i % 7 << ")\n\nSome text.\n\n";
  }
  auto o = open(state, path);
  if (!o) return;
  const auto& ctx = o->h->context();
  double op = 0, base = 0;
  for (auto _ : state) {
    framework::CancelToken token;
    auto t0 = Clock::now();
    auto toc = toolbar_commands::update_toc_and_footnotes(ctx, token, o->revision, 0, 0, 1, "\n");
    op += ms_since(t0);
    if (!toc) {
      state.SkipWithError(toc.error().detail.c_str());
      return;
    }
    t0 = Clock::now();
    // One lookup serves all pages, since the query does not take the identity by move. Its cost
    // counts towards the baseline.
    auto id = session_window::locate_target(ctx, token, o->revision, false, 0);
    structure_index::StructureQuery q;
    q.kind = structure_index::StructureQuery::Kind::AllHeadings;
    uint64_t headings = 0;
    // Each page's cursor feeds the next query; a page without a cursor is the last, and a failed
    // query also ends the loop.
    for (;;) {
      auto page = session_calls::query_structure(ctx, *id, q);
      if (!page) break;
      headings += page->items.size();
      if (!page->cursor) break;
      q.cursor = page->cursor;
    }
    base += ms_since(t0);
    state.counters["headings"] = static_cast<double>(headings);
    benchmark::DoNotOptimize(toc);
  }
  report(state, op, base);
}
BENCHMARK(TocTenThousand)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
