// Reading a folder of 10,000 entries into a listing, beside a bare readdir of the same folder,
// and a refresh of 20 unchanged folders through the tree model (no row rebuild expected).
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "folder_explorer/folder_tree.h"

namespace {

namespace fs = std::filesystem;

// Creates a temporary folder of 10,000 entries on first use and times three ways of going over it:
// the explorer's own reader, a plain readdir loop, and repeated refreshes through the tree model.
// The refresh case lists the root, expands 20 subfolders, then reads and applies them again while
// watching whether the tree's rows are replaced.
const fs::path& bench_folder() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("kova-bench-snapshot-" + std::to_string(::getpid()));
    fs::create_directories(d);
    for (int i = 0; i < 10000; ++i) {
      if (i % 10 == 0) {
        // Every tenth entry is a folder, 1,000 in all, with a subfolder holding one file, so a
        // listing has something below it to find.
        fs::create_directories(d / ("folder" + std::to_string(i)) / "inner");
        std::ofstream(d / ("folder" + std::to_string(i)) / "inner" / "a.md");
      } else {
        // A multiple of three becomes an image name: note3.png, but note4.md.
        std::ofstream(d / ("note" + std::to_string(i) + (i % 3 ? ".md" : ".png")));
      }
    }
    std::atexit([] { fs::remove_all(bench_folder()); });
    return d;
  }();
  return dir;
}

void BM_ReadDirectory10k(benchmark::State& state) {
  const fs::path& dir = bench_folder();
  // Stays false throughout, so no read is cut short.
  std::atomic<bool> cancel{false};
  for (auto _ : state) {
    auto out = kova::folder_snapshot::read_directory(dir, dir, cancel);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ReadDirectory10k)->Unit(benchmark::kMillisecond);

void BM_BareReaddir10k(benchmark::State& state) {
  const fs::path& dir = bench_folder();
  for (auto _ : state) {
    // Names that start with a dot add nothing, which leaves out "." and "..".
    size_t n = 0;
    DIR* d = ::opendir(dir.c_str());
    while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_BareReaddir10k)->Unit(benchmark::kMillisecond);

// 20 expanded, unchanged folders re-read and applied: each comes back with `base` set.
void BM_TickOver20UnchangedFolders(benchmark::State& state) {
  const fs::path& dir = bench_folder();
  std::atomic<bool> cancel{false};
  kova::folder_tree::FolderTree tree(dir);
  // One refresh step. The new listing is compared with the one the tree holds, so that must come
  // before apply_listing hands over the new one.
  auto apply = [&](const fs::path& f) {
    auto out = kova::folder_snapshot::read_directory(dir, f, cancel);
    auto& l = std::get<kova::folder_snapshot::TreeListing>(out);
    l.reuse_if_unchanged(tree.listing(f));
    tree.request_load(f, true);
    (void)tree.apply_listing(f, l);
  };
  // The root goes first, since the folders expanded below are its entries.
  apply(dir);
  std::vector<fs::path> folders;
  // Steps by ten because the other numbers are files: folder0, folder10, up to folder190, which
  // makes 20.
  for (int i = 0; i < 200 && folders.size() < 20; i += 10) folders.push_back(dir / ("folder" + std::to_string(i)));
  for (const auto& f : folders) {
    (void)tree.toggle_expanded(f);
    apply(f);
  }
  // Taken after the setup's own changes, so these do not count as rebuilds.
  const auto rows = tree.rows;
  size_t rebuilt = 0;
  for (auto _ : state) {
    for (const auto& f : folders) apply(f);
    // Adds at most one per iteration and compares with the rows from before the loop, so a single
    // replacement goes on counting in later iterations; 0 means the rows stayed the same.
    rebuilt += tree.rows != rows;
  }
  state.counters["row_rebuilds"] = static_cast<double>(rebuilt);
}
BENCHMARK(BM_TickOver20UnchangedFolders)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
