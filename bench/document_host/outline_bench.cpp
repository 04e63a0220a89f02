// The outline of a large real document (the Markdown corpus under /usr/share/doc repeated to
// KOVA_BENCH_OUTLINE_MB, 100 by default):
//   OutlineFirstPage  showing the outline until its first page is cached, against the index's
//                     own page query (open a view, read row 0) in the same run: first_page_ms,
//                     index_page_ms.
//   OutlinePaging     paging from the first row to the last through the panel's scroll reports;
//                     fails when more than 8 pages or 3 MiB are ever cached: rows, pages_fetched,
//                     most_pages, most_bytes.
//   OutlineTracking   wheel steps 16 ms apart over the floating outline for 3 s, then a pause:
//                     lookups_while_scrolling and lookups_per_30ms (at most 1 is the goal).
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>

#include "bench_files.h"
#include "document_host/harness.h"
#include "support/markdown_corpus.h"

namespace {

using namespace kova;
using BenchClock = std::chrono::steady_clock;

// One host over the corpus document for every benchmark here, the index built beforehand.
struct OutlineBenchDoc {
  std::filesystem::path path;
  std::unique_ptr<host::HostHarness> h;
  std::string error;
  uint64_t bytes = 0, revision = 0;

  OutlineBenchDoc() {
    const uint64_t size = bench::env_megabytes("KOVA_BENCH_OUTLINE_MB", 100);
    const auto corpus = bench::markdown_corpus(size);
    if (corpus.text.empty()) {
      error = "no Markdown found under /usr/share/doc";
      return;
    }
    path = std::filesystem::temp_directory_path() / "kova-outline-bench.md";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << corpus.text;
    bytes = corpus.text.size();
    h = std::make_unique<host::HostHarness>(path);
    if (!h->ok()) {
      error = h->error();
      return;
    }
    framework::CancelToken token;
    revision = h->host().revision();
    if (!bench::wait_for_index(h->context(), token, revision)) error = "index not ready";
  }
  ~OutlineBenchDoc() {
    h.reset();
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  static OutlineBenchDoc& get() {
    static OutlineBenchDoc doc;
    return doc;
  }
};

void OutlineFirstPage(benchmark::State& state) {
  auto& doc = OutlineBenchDoc::get();
  if (!doc.error.empty()) {
    state.SkipWithError(doc.error.c_str());
    return;
  }
  auto& host = doc.h->host();
  double first_s = 0, index_s = 0;
  for (auto _ : state) {
    host.set_outline_visible(false, 6);
    host.cancel_queries();  // a fresh view each round, as on a first show
    auto t0 = BenchClock::now();
    host.set_outline_visible(true, 6);
    doc.h->wait();
    auto t1 = BenchClock::now();
    const auto& o = host.outline_state();
    if (o.error || o.pages.empty()) {
      state.SkipWithError(o.error ? o.error->c_str() : "no outline page");
      return;
    }
    const auto& ctx = doc.h->context();
    auto t2 = BenchClock::now();
    auto view = host::outline_queries::open_view(ctx, *o.identity, 6);
    auto page = view ? host::outline_queries::fetch_outline_page(ctx, *o.identity, *view, 0, std::nullopt)
                     : host::EditResult<host::FetchedOutlinePage>(view.error());
    auto t3 = BenchClock::now();
    if (!page) {
      state.SkipWithError("index page query failed");
      return;
    }
    host::outline_queries::release_view(ctx, *view);
    first_s += std::chrono::duration<double>(t1 - t0).count();
    index_s += std::chrono::duration<double>(t3 - t2).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["first_page_ms"] = first_s * 1e3 / n;
  state.counters["index_page_ms"] = index_s * 1e3 / n;
  state.counters["document_mb"] = static_cast<double>(doc.bytes) / (1 << 20);
}

void OutlinePaging(benchmark::State& state) {
  auto& doc = OutlineBenchDoc::get();
  if (!doc.error.empty()) {
    state.SkipWithError(doc.error.c_str());
    return;
  }
  auto& host = doc.h->host();
  const auto& o = host.outline_state();
  uint64_t rows = 0, fetched = 0, most_pages = 0, most_bytes = 0;
  for (auto _ : state) {
    host.outline_scrolled_to(0);
    host.set_outline_visible(true, 6);
    doc.h->wait();
    rows = fetched = 0;
    for (uint64_t row = 0;;) {
      if (o.cached_row(row)) {
        ++row;
        continue;
      }
      if (o.projection_complete && row >= o.visible_count) break;
      const uint64_t known = o.visible_count;
      const size_t before = o.pages.size();
      host.outline_scrolled_to(row);
      doc.h->wait();
      ++fetched;
      most_pages = std::max<uint64_t>(most_pages, o.pages.size());
      most_bytes = std::max(most_bytes, o.cached_bytes);
      if (o.pages.size() > host::kOutlinePages || o.cached_bytes > host::kOutlineCacheBytes) {
        state.SkipWithError("the outline cache went over its bounds");
        return;
      }
      if (o.error) {
        state.SkipWithError(o.error->c_str());
        return;
      }
      if (!o.cached_row(row) && o.pages.size() == before && o.visible_count == known) break;
      rows = row;
    }
    rows = o.visible_count;
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["pages_fetched"] = static_cast<double>(fetched);
  state.counters["most_pages"] = static_cast<double>(most_pages);
  state.counters["most_bytes"] = static_cast<double>(most_bytes);
}

void OutlineTracking(benchmark::State& state) {
  auto& doc = OutlineBenchDoc::get();
  if (!doc.error.empty()) {
    state.SkipWithError(doc.error.c_str());
    return;
  }
  auto& host = doc.h->host();
  auto& fg = doc.h->foreground();
  host.set_outline_visible(true, 6);
  doc.h->wait();
  uint64_t while_scrolling = 0, after_pause = 0;
  constexpr uint64_t kStepMs = 16, kScrollMs = 3000;
  for (auto _ : state) {
    while_scrolling = after_pause = 0;
    uint64_t byte = 0;
    // The host's clock moves one millisecond at a time; a lookup is a background job started.
    for (uint64_t t = 0; t < kScrollMs + 100; ++t) {
      if (t < kScrollMs && t % kStepMs == 0) host.track_current_heading(byte += doc.bytes / 4096);
      fg.advance(std::chrono::milliseconds(1));
      if (host.outstanding_jobs() > 0) ++(t < kScrollMs ? while_scrolling : after_pause);
      doc.h->wait();
    }
  }
  state.counters["lookups_while_scrolling"] = static_cast<double>(while_scrolling);
  state.counters["lookups_after_pause"] = static_cast<double>(after_pause);
  state.counters["lookups_per_30ms"] = static_cast<double>(while_scrolling) / (kScrollMs / 30.0);
}

BENCHMARK(OutlineFirstPage)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(OutlinePaging)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(OutlineTracking)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
