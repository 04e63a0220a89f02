// Document library speed on full tables (200 recent documents, 64 folder shortcuts, 200
// favourites, 256 saved orders of 8 children each, under the home root too).
//   RecordOpenedFull: one open as the request runs it (own connection, migration probe,
//     transaction, stamp, upsert, trim, orphan clean-up, snapshot, commit, vacuum).
//   RecordOpenedStatementsFull: the operation alone inside an open transaction, rolled back.
//   LoadSnapshotFull: load_snapshot of the full tables on an open connection.
//   OrderedEntriesFull: the home order of that snapshot.
//   QueueRecordOpened: 1,000 RecordOpened sent to a Library in batches of 200, each run by
//     the queue's drain task as a request job on a pool thread (requests/s), with the longest
//     task the UI thread ran (ui_task_max_ms, goal: at most 2 ms) and how many of its tasks
//     took longer (ui_tasks_over_2ms), and the longest in the thread's own CPU time
//     (ui_task_max_cpu_ms), which a busy machine's preemption does not stretch.
//   ApplyOutcomeFull: the UI thread's part of one request on full tables (outcome applied).
//   RunInRequestAlone: the same 1,000 opens through run_in_request on the calling thread.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "framework/app.h"
#include "framework/executor.h"
#include "library/library.h"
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
        snap->order().size() != 256)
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

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The UI thread as the bench drives it: every job it runs is timed.
class TimedForeground final : public kova::framework::Executor {
 public:
  void post(kova::framework::Job job) override {
    inner_.post(timed(std::move(job)));
    {
      std::lock_guard lock(mutex_);
      ++posted_;
    }
    wake_.notify_one();
  }
  // Sleeps until a job is posted, as an event loop does (at most 5 ms).
  void wait() {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(5), [this] { return posted_ != seen_; });
    seen_ = posted_;
  }
  void post_after(kova::framework::Millis delay, kova::framework::Job job) override {
    inner_.post_after(delay, timed(std::move(job)));
  }
  size_t run() { return inner_.run_until_idle(); }
  double longest_ms = 0;
  double longest_cpu_ms = 0;  // the thread's own time: what preemption on a busy machine leaves out
  int tasks = 0;
  int over_2ms = 0;

 private:
  kova::framework::Job timed(kova::framework::Job job) {
    return [this, job = std::move(job)]() mutable {
      const auto start = std::chrono::steady_clock::now();
      const double cpu_start = thread_cpu_ms();
      job();
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      longest_ms = std::max(longest_ms, ms);
      longest_cpu_ms = std::max(longest_cpu_ms, thread_cpu_ms() - cpu_start);
      ++tasks;
      if (ms > 2.0) ++over_2ms;
    };
  }
  kova::framework::ManualExecutor inner_;
  std::mutex mutex_;
  std::condition_variable wake_;
  uint64_t posted_ = 0, seen_ = 0;
};

constexpr int kOpens = 1000;
constexpr int kBatch = 200;

void QueueRecordOpened(benchmark::State& state) {
  fill_library();
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  (void)app;
  TimedForeground fg;
  kova::framework::ThreadPoolExecutor pool(1, "bench-library");
  auto& a = kova::framework::App::get();
  a.set_foreground(&fg);  // the library's notifications run here too
  int n = 0;
  for (auto _ : state) {
    lib::Library library(lib::run_request, pool, fg);
    for (int sent = 0; sent < kOpens; sent += kBatch) {
      for (int i = 0; i < kBatch; ++i) {
        library.enqueue_request({.kind = lib::LibraryRequest::Kind::RecordOpened,
                                 .path = "/bench/docs/note-" + std::to_string(n++ % 200) + ".md"});
      }
      for (;;) {
        const size_t ran = fg.run();
        if (ran == 0 && library.idle()) break;
        if (ran == 0) fg.wait();
      }
    }
    if (library.message() || library.generation() != static_cast<uint64_t>(kOpens))
      state.SkipWithError("a request failed or was refused");
  }
  a.set_foreground(nullptr);
  state.counters["requests_per_s"] =
      benchmark::Counter(static_cast<double>(kOpens) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["ui_task_max_ms"] = fg.longest_ms;
  state.counters["ui_task_max_cpu_ms"] = fg.longest_cpu_ms;
  state.counters["ui_tasks"] = fg.tasks;
  state.counters["ui_tasks_over_2ms"] = fg.over_2ms;
}
BENCHMARK(QueueRecordOpened)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The UI thread's share of one request on full tables: the drain's turn and the outcome applied
// (revisions carried over 200 documents, the tree order of 256 parents compared), the job
// itself answered at once with a copy of the full snapshot.
void ApplyOutcomeFull(benchmark::State& state) {
  fill_library();
  auto db = lib::open_database();
  if (!db) return state.SkipWithError("open failed");
  auto full = lib::load_snapshot(**db);
  if (!full) return state.SkipWithError("snapshot failed");
  kova::framework::ManualExecutor pool, fg;
  const lib::LibrarySnapshot snap = *full;
  lib::Library library([snap](lib::LibraryRequest) { return lib::RequestOutcome{.snapshot = snap}; }, pool,
                       fg);
  for (auto _ : state) {
    state.PauseTiming();
    library.enqueue_request(
        {.kind = lib::LibraryRequest::Kind::RecordSaved, .path = "/bench/docs/note-7.md"});
    fg.run_until_idle();
    pool.run_until_idle();
    state.ResumeTiming();
    fg.run_until_idle();
  }
}
BENCHMARK(ApplyOutcomeFull)->Unit(benchmark::kMicrosecond);

void RunInRequestAlone(benchmark::State& state) {
  fill_library();
  int n = 0;
  for (auto _ : state) {
    for (int i = 0; i < kOpens; ++i) {
      auto r = lib::run_in_request([&](lib::Db& db) {
        return lib::record_opened(db, "/bench/docs/note-" + std::to_string(n++ % 200) + ".md");
      });
      if (!r) return state.SkipWithError("record_opened failed");
    }
  }
  state.counters["requests_per_s"] =
      benchmark::Counter(static_cast<double>(kOpens) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(RunInRequestAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
