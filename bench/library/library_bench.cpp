// Document library speed on full tables (200 recent documents, 64 folder shortcuts, 200
// favourites, 256 saved orders of 8 children each, under the home root too).
//   RecordOpenedFull: one open as the request runs it (own connection, migration probe,
//     transaction, stamp, upsert, trim, orphan clean-up, snapshot, commit, vacuum).
//   RecordOpenedStatementsFull: the operation alone inside an open transaction, rolled back.
//   LoadSnapshotFull: load_snapshot of the full tables on an open connection.
//   OrderedEntriesFull: the home order of that snapshot.
#include <benchmark/benchmark.h>

#include <string>

#include "library/store.h"
#include "support/scratch_dir.h"

namespace lib = kova::library;

namespace {

void fill_library() {
  static const bool filled = [] {
    setenv("KOVA_DATA_DIR", (kova::bench::scratch_dir() / "data").c_str(), 1);
    auto done = lib::run_in_request([](lib::Db& db) -> lib::LibResult<void> {
      for (int i = 0; i < 200; ++i) {
        if (auto r = lib::record_opened(db, "/bench/docs/note-" + std::to_string(i) + ".md"); !r) return r;
        if (auto r = lib::set_favorite(db, "/bench/fav/" + std::to_string(i), lib::EntryKind::Document, true);
            !r)
          return r;
      }
      for (int i = 0; i < 64; ++i) {
        if (auto r = lib::add_folder_shortcut(db, "/bench/folders/" + std::to_string(i)); !r) return r;
      }
      lib::TreeOrder order;
      for (int p = 0; p < 255; ++p) {
        auto& list = order["/bench/folders/" + std::to_string(p)];
        for (int c = 0; c < 8; ++c)
          list.emplace_back("/bench/folders/" + std::to_string(p) + "/c" + std::to_string(c));
      }
      auto& home = order[""];
      for (int i = 0; i < 200; ++i) home.emplace_back("/bench/docs/note-" + std::to_string(199 - i) + ".md");
      return kova::library_order::save_tree_order(db, order);
    });
    if (!done) std::abort();
    return true;
  }();
  (void)filled;
}

void RecordOpenedFull(benchmark::State& state) {
  fill_library();
  int i = 0;
  for (auto _ : state) {
    auto r = lib::run_in_request([&](lib::Db& db) {
      return lib::record_opened(db, "/bench/docs/note-" + std::to_string(i++ % 200) + ".md");
    });
    if (!r) state.SkipWithError("record_opened failed");
  }
}
BENCHMARK(RecordOpenedFull)->Unit(benchmark::kMillisecond);

void RecordOpenedStatementsFull(benchmark::State& state) {
  fill_library();
  auto db = lib::open_database();
  if (!db) return state.SkipWithError("open failed");
  int i = 0;
  for (auto _ : state) {
    (void)(*db)->exec("BEGIN DEFERRED");
    auto r = lib::record_opened(**db, "/bench/docs/new-" + std::to_string(i++) + ".md");
    (void)(*db)->exec("ROLLBACK");
    if (!r) state.SkipWithError("record_opened failed");
  }
}
BENCHMARK(RecordOpenedStatementsFull)->Unit(benchmark::kMicrosecond);

void LoadSnapshotFull(benchmark::State& state) {
  fill_library();
  auto db = lib::open_database();
  if (!db) return state.SkipWithError("open failed");
  for (auto _ : state) {
    auto snap = lib::load_snapshot(**db);
    if (!snap || snap->recent.size() != 200 || snap->folders.size() != 64 || snap->favorites.size() != 200 ||
        snap->tree_order.size() != 256)
      return state.SkipWithError("snapshot not full");
    benchmark::DoNotOptimize(snap);
  }
}
BENCHMARK(LoadSnapshotFull)->Unit(benchmark::kMicrosecond);

void OrderedEntriesFull(benchmark::State& state) {
  fill_library();
  auto db = lib::open_database();
  if (!db) return state.SkipWithError("open failed");
  auto snap = lib::load_snapshot(**db);
  if (!snap) return state.SkipWithError("snapshot failed");
  for (auto _ : state) benchmark::DoNotOptimize(lib::ordered_entries(*snap));
}
BENCHMARK(OrderedEntriesFull)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
