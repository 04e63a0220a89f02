// Saving a window's layout of 512 documents into the layout store, as the UI thread pays for
// it (merge, compare, serialise, hand the bytes to the pool), beside serialising the same book
// alone, in one run. The pool's write of the file is waited for outside the timing.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <filesystem>
#include <unistd.h>

#include "comparison/layout_store.h"

namespace {

using namespace kova;
namespace fs = std::filesystem;

records::SavedLayout big_layout(uint64_t id) {
  records::SavedLayout l;
  l.id = id;
  for (uint64_t i = 1; i <= comparison::kLayoutDocumentLimit; ++i) {
    records::SavedDocument d;
    d.path = fs::path("/home/user/notes/project-" + std::to_string(i / 40) + "/chapter-" + std::to_string(i) + ".md");
    d.session = "document-" + std::to_string(1735430400000000000ull + i);
    d.revision = i * 3;
    d.byte = i * 1024;
    d.fraction = 0.3f;
    d.selection = {i * 1024, i * 1024 + 12};
    l.documents[i] = std::move(d);
    if (i % 2 == 0) {
      l.items.emplace_back(records::Pair{i - 1, i, i, 0.5f});
    }
  }
  l.active = 2;
  l.folder = fs::path("/home/user/notes");
  return l;
}

fs::path bench_folder() {
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("kova-layouts-bench-" + std::to_string(::getpid()));
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

void BM_SaveWindows512(benchmark::State& state) {
  comparison::LayoutStore store;
  store.path = bench_folder() / "kova-tab-layouts-v1.json";
  records::SavedLayout layout = big_layout(1);
  uint64_t n = 0;
  for (auto _ : state) {
    // A changed reading position, so every save writes.
    layout.documents.begin()->second.byte = ++n;
    auto error = comparison::save_windows(store, {layout});
    benchmark::DoNotOptimize(error);
    state.PauseTiming();
    comparison::wait_for_layout_writes(store);
    state.ResumeTiming();
  }
  state.counters["book_bytes"] = static_cast<double>(records::try_to_json(store.book)->size());
}
BENCHMARK(BM_SaveWindows512)->Unit(benchmark::kMicrosecond);

void BM_SerialiseBook512(benchmark::State& state) {
  records::LayoutBook book{{big_layout(1)}, false};
  for (auto _ : state) {
    auto text = records::try_to_json(book);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_SerialiseBook512)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(bench_folder(), ec);
  return 0;
}
