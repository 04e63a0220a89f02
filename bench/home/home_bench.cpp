// The home screen's model with 200 recent documents, 8 folder shortcuts and 36 ready previews.
//   OnLibraryChanged: one notification with a new snapshot (one document reopened): rows
//     rebuilt, every preview checked against both lists (µs).
//   ApplyVisibleItems: one layout pass reporting 8 folders and 36 documents, nothing new (µs).
//   CopySnapshotRows: copying the snapshot's recent documents and folder shortcuts, the floor
//     both are measured against.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/executor.h"
#include "home/home.h"
#include "library/library.h"

namespace lib = kova::library;
namespace fs = std::filesystem;

namespace {

// Times the home screen's model on a fixed library: its reaction to a changed snapshot, a repeated
// report of visible items, and, as a floor, copying the snapshot's lists. The setup publishes one
// snapshot, builds the model on it, reports the visible items and then delivers a finished preview
// for each visible document. All three benchmarks share that one model, so what one leaves behind
// is what the next starts from. Nothing touches the disk for previews, as their pixels are made up
// in memory.
struct Setup {
  kova::framework::ManualExecutor fg, pool;
  lib::LibrarySnapshot a, b;
  std::shared_ptr<lib::Library> library;
  std::unique_ptr<kova::home::Home> home;
  std::vector<fs::path> docs, folders;

  Setup() {
    auto& app = kova::framework::App::get();
    app.set_foreground(&fg);
    app.set_blocking(&pool);
    for (int i = 0; i < 8; ++i) {
      folders.push_back(fs::path("/lib") / ("f" + std::to_string(i)));
      a.folders.push_back({folders.back(), static_cast<uint64_t>(1000 + i), 0});
    }
    for (int i = 0; i < 200; ++i) {
      fs::path p = fs::path("/notes") / ("d" + std::to_string(1000 + i) + ".md");
      // The times fall from 2000 to 1801, so the list runs from newest to oldest.
      a.recent.push_back({p, static_cast<uint64_t>(2000 - i), 0});
      // The first 36 documents are the visible ones, and the ones that receive previews.
      if (i < 36) docs.push_back(p);
    }
    b = a;
    // This entry had 1900; 5000 is later than any other. It keeps its place in the list and is not
    // among the 36 with previews.
    b.recent[100].opened = 5000;
    library = std::make_shared<lib::Library>([](lib::LibraryRequest) { return lib::RequestOutcome{}; }, pool, fg);
    // Published before the model is built, so the model starts from a filled library.
    publish(a);
    home = std::make_unique<kova::home::Home>(library, true, pool, fg);
    home->set_reduce_motion_override(true);
    // The documents are reported as visible before their previews arrive below.
    home->apply_visible_items(folders, docs);
    auto flag = std::make_shared<std::atomic<bool>>(false);
    for (const auto& d : docs) {
      kova::thumbnail::DocumentPreview p;
      // Four bytes for each of 448 x 384 pixels, 688,128 in all.
      p.pixels = {kova::thumbnail::kPageWidth, kova::thumbnail::kPageHeight,
                  std::vector<uint8_t>(size_t{448} * 384 * 4, 0x80)};
      p.title = "Title";
      p.fingerprint = std::string(64, 'a');
      home->finish_preview(d, std::move(p), home->preview_style(), flag);
    }
  }
  // Hands over a copy through the library's own outcome path, leaving both prepared snapshots
  // intact for reuse.
  void publish(const lib::LibrarySnapshot& s) {
    lib::RequestOutcome out;
    out.snapshot = s;
    library->apply_outcome(std::move(out), std::nullopt);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void OnLibraryChanged(benchmark::State& state) {
  auto& s = setup();
  bool flip = false;
  for (auto _ : state) {
    // Publishing copies a whole snapshot, so the clock is stopped for it and the model's reaction
    // is timed alone.
    state.PauseTiming();
    // Starts with b, as the setup published a, and then alternates, so successive notifications
    // within a run carry different snapshots.
    s.publish(flip ? s.a : s.b);
    flip = !flip;
    state.ResumeTiming();
    s.home->on_library_changed();
  }
  state.counters["previews"] = static_cast<double>(s.home->previews().size());
}
BENCHMARK(OnLibraryChanged)->Unit(benchmark::kMicrosecond);

void ApplyVisibleItems(benchmark::State& state) {
  auto& s = setup();
  // The same lists the setup already reported, so this is the cost of a pass that changes nothing.
  for (auto _ : state) s.home->apply_visible_items(s.folders, s.docs);
  state.counters["targets"] = static_cast<double>(s.home->preview_targets().size());
}
BENCHMARK(ApplyVisibleItems)->Unit(benchmark::kMicrosecond);

void CopySnapshotRows(benchmark::State& state) {
  auto& s = setup();
  for (auto _ : state) {
    // Plain auto, without a reference, makes a real copy of the list, paths included.
    auto recent = s.library->snapshot()->recent;
    auto folders = s.library->snapshot()->folders;
    benchmark::DoNotOptimize(recent.data());
    benchmark::DoNotOptimize(folders.data());
  }
}
BENCHMARK(CopySnapshotRows)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Created before any benchmark runs, because the setup builds the model on first use.
  QCoreApplication qapp(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
