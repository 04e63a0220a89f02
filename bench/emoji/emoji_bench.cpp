// The emoji index from a warm cache file (read, three digests, three parses, the build),
// beside parsing the three data files alone; and one search over the finished index.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "components/match_ranking.h"
#include "kova_mark/native_emoji/loading.h"
#include "records/api.h"

namespace {

namespace fs = std::filesystem;
using namespace kova;

// Measures three uses of the emoji data in the source tree: loading an index through a cache on
// disk, parsing the raw files, and searching a built index. The files are read into strings in the
// order of kDataFiles, which matters because the parser is told by index which one to take. The
// cache benchmark writes those strings to a temporary cache first and then loads from it in each
// iteration. A failed setup or load aborts the process, so no figure comes from a half-built
// index.
std::vector<std::string> data_files() {
  std::vector<std::string> out;
  for (const auto& f : native_emoji::kDataFiles) {
    std::ifstream in(fs::path(KOVA_SOURCE_DIR) / "resources" / "emoji" / std::string(f.path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    out.push_back(s.str());
  }
  return out;
}

// Owns a temporary folder for one benchmark call and removes it at the end. The process id in the
// name keeps runs at the same time apart.
struct WarmCache {
  // Must stay ahead of the cache location, whose initialiser reads it.
  fs::path root = fs::temp_directory_path() / ("kova-emoji-bench-" + std::to_string(::getpid()));
  native_emoji::CacheLocation at{root, root / "kova-control-resources" / "emoji" / "catalog-v1.json"};
  WarmCache() {
    fs::create_directories(root);
    if (!native_emoji::write_cache(at, {std::string(native_emoji::kDataVersion), data_files()}).ok()) std::abort();
  }
  ~WarmCache() { fs::remove_all(root); }
};

void BM_IndexFromWarmCache(benchmark::State& state) {
  WarmCache cache;
  native_emoji::LoaderSetup setup;
  setup.cache = cache.at;
  // A transport that always fails: should the cache not serve, the load cannot quietly turn into a
  // download.
  setup.transport = [](const native_emoji::DownloadTimings&) {
    return Expected<std::unique_ptr<native_emoji::HttpTransport>>::fail("no network in the benchmark");
  };
  const native_emoji::CatalogLoader catalog(std::move(setup));
  const framework::SystemClock clock;
  std::size_t entries = 0;
  for (auto _ : state) {
    // A new loader each time: nothing holds a live index.
    native_emoji::IndexLoader loader(clock, [&](native_emoji::Instant end) { return catalog.load_catalog(end); });
    auto loaded = loader.load();
    // An index from another source would time different work, so it ends the run as a failed load
    // does.
    if (!loaded || loaded->source != native_emoji::IndexSource::Cache) std::abort();
    entries = loaded->index->entries.size();
  }
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_IndexFromWarmCache)->Unit(benchmark::kMillisecond);

void BM_ParseThreeFilesAlone(benchmark::State& state) {
  // Read before the loop, so the disk is left out here, while the cache benchmark includes it.
  const auto files = data_files();
  for (auto _ : state) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      auto doc = native_emoji::parse_file(files, i);
      benchmark::DoNotOptimize(doc);
    }
  }
}
BENCHMARK(BM_ParseThreeFilesAlone)->Unit(benchmark::kMillisecond);

void BM_SearchFace(benchmark::State& state) {
  const auto files = data_files();
  auto catalog = native_emoji::validate_catalog({std::string(native_emoji::kDataVersion), files});
  if (!catalog) std::abort();
  // The three lists are moved out of the catalog, which is not used again; the search needs the
  // index alone.
  auto index = emoji_index::build_index(catalog->version, std::move(catalog->english), std::move(catalog->chinese),
                                        std::move(catalog->shortcodes));
  if (!index) std::abort();
  std::size_t hits = 0;
  for (auto _ : state) {
    auto found = components::search_filter::rank_matches(index->entries, "face", false, 0);
    // The query is the same each time, so the last iteration's count serves for the counter.
    hits = found.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_SearchFace)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
