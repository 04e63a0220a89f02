#include <gtest/gtest.h>

#include <QObject>

#include <atomic>
#include <chrono>
#include <thread>

#include "framework/app.h"
#include "framework/model.h"
#include "framework/task.h"
#include "drivers.h"

using namespace kova::framework;

namespace {

// Both executors and the clock are manual: nothing runs unless the test says so.
class TaskTest : public ::testing::Test {
 protected:
  void run_all() { app.run_until_idle(); }
  kova::test::TestApp app;
  ManualExecutor& fg = app.foreground();
  ManualExecutor& bg = app.background();
};

TEST_F(TaskTest, ContinuationRunsWithResult) {
  QObject owner;
  int got = 0;
  auto task = spawn_background([](CancelToken) { return 42; });
  task.then_on(&owner, [&](int v) { got = v; });
  run_all();
  EXPECT_EQ(got, 42);
  EXPECT_TRUE(task.is_finished());
}

TEST_F(TaskTest, ContinuationAttachedAfterCompletionStillRuns) {
  QObject owner;
  int got = 0;
  auto task = spawn_background([](CancelToken) { return 7; });
  bg.run_until_idle();
  task.then_on(&owner, [&](int v) { got = v; });
  fg.run_until_idle();
  EXPECT_EQ(got, 7);
}

TEST_F(TaskTest, ContinuationOfDestroyedOwnerNeverRuns) {
  bool ran = false;
  auto owner = std::make_unique<QObject>();
  auto task = spawn_background([](CancelToken) { return 1; });
  task.then_on(owner.get(), [&](int) { ran = true; });
  bg.run_until_idle();  // result posted to the UI thread
  owner.reset();
  fg.run_until_idle();
  EXPECT_FALSE(ran);
}

TEST_F(TaskTest, DroppedTaskNeverDelivers) {
  QObject owner;
  bool ran = false;
  bool work_ran = false;
  {
    auto task = spawn_background([&](CancelToken) {
      work_ran = true;
      return 1;
    });
    task.then_on(&owner, [&](int) { ran = true; });
  }
  run_all();
  EXPECT_FALSE(work_ran);  // cancelled before it started
  EXPECT_FALSE(ran);

  // Dropped after the work finished but before the UI thread ran the continuation.
  {
    auto task = spawn_background([](CancelToken) { return 2; });
    task.then_on(&owner, [&](int) { ran = true; });
    bg.run_until_idle();
  }
  fg.run_until_idle();
  EXPECT_FALSE(ran);
}

TEST_F(TaskTest, WorkSeesCancellation) {
  CancelToken seen;
  auto task = spawn_background([&](CancelToken token) {
    seen = token;
    return 0;
  });
  bg.run_until_idle();
  EXPECT_FALSE(seen.cancelled());
  task.cancel();
  EXPECT_TRUE(seen.cancelled());
}

TEST_F(TaskTest, DetachedTaskDeliversWhileOwnerLives) {
  QObject owner;
  bool ran = false;
  {
    auto task = spawn_background([](CancelToken) {});
    task.then_on(&owner, [&] { ran = true; });
    task.detach();
  }
  run_all();
  EXPECT_TRUE(ran);
}

TEST_F(TaskTest, TimersFollowTheManualClock) {
  QObject owner;
  int once = 0, repeated = 0;
  Timer a = after(Millis(100), &owner, [&] { ++once; });
  Timer e = every(Millis(30), &owner, [&] { ++repeated; });
  fg.advance(Millis(99));
  EXPECT_EQ(once, 0);
  EXPECT_EQ(repeated, 3);
  fg.advance(Millis(1));
  EXPECT_EQ(once, 1);
  EXPECT_FALSE(a.active());
  e.stop();
  fg.advance(Millis(300));
  EXPECT_EQ(repeated, 3);
}

TEST_F(TaskTest, DroppedTimerNeverFires) {
  QObject owner;
  int fired = 0;
  { Timer t = after(Millis(10), &owner, [&] { ++fired; }); }
  fg.advance(Millis(50));
  EXPECT_EQ(fired, 0);
}

TEST_F(TaskTest, DebouncerRunsOnceAfterTheLastCall) {
  QObject owner;
  Debouncer d(Millis(200), &owner);
  int runs = 0;
  for (int i = 0; i < 5; ++i) {
    d.call([&] { ++runs; });
    fg.advance(Millis(100));
  }
  EXPECT_EQ(runs, 0);
  fg.advance(Millis(100));
  EXPECT_EQ(runs, 1);
}

TEST_F(TaskTest, DebouncerWithMaxWaitRunsTheLatestJobDuringALongBurst) {
  QObject owner;
  Debouncer d(Millis(100), &owner, {Millis(250), false});
  const Instant start = app.clock().now();
  std::vector<std::pair<int, long>> ran;  // job, ms since the start
  auto since = [&] { return static_cast<long>(std::chrono::duration_cast<Millis>(app.clock().now() - start).count()); };
  // A call every 40 ms for a second: never 100 ms quiet, so only the wait bound runs them.
  for (int i = 0; i < 25; ++i) {
    d.call([&, i] { ran.emplace_back(i, since()); });
    fg.advance(Millis(40));
  }
  fg.advance(Millis(300));
  EXPECT_EQ(ran, (std::vector<std::pair<int, long>>{{6, 250}, {12, 500}, {18, 750}, {24, 1000}}));
  EXPECT_FALSE(d.pending());
}

TEST_F(TaskTest, LeadingDebouncerRunsALoneCallAtOnceAndABurstAgainAtItsEnd) {
  QObject owner;
  Debouncer d(Millis(100), &owner, {Millis(900), true});
  const Instant start = app.clock().now();
  std::vector<std::pair<int, long>> ran;
  auto since = [&] { return static_cast<long>(std::chrono::duration_cast<Millis>(app.clock().now() - start).count()); };
  auto call = [&](int i) { d.call([&, i] { ran.emplace_back(i, since()); }); };
  // A burst of ten calls 30 ms apart: the first at once, the last 100 ms after it.
  for (int i = 0; i < 10; ++i) {
    call(i);
    fg.advance(Millis(30));
  }
  fg.advance(Millis(80));  // 380 ms
  EXPECT_EQ(ran, (std::vector<std::pair<int, long>>{{0, 0}, {9, 370}}));
  // Quiet since the last call, but 10 ms after the last run: it waits the quiet time out.
  call(10);
  fg.advance(Millis(99));
  EXPECT_EQ(ran.size(), 2u);
  fg.advance(Millis(1));
  EXPECT_EQ(ran.back(), (std::pair<int, long>{10, 480}));
  // Long quiet: at once again; a cancelled burst runs nothing more.
  fg.advance(Millis(500));
  call(11);
  EXPECT_EQ(ran.back(), (std::pair<int, long>{11, 980}));
  call(12);
  d.cancel();
  fg.advance(Millis(1000));
  EXPECT_EQ(ran.back().first, 11);
}

TEST_F(TaskTest, ThrottleRunsAtMostOneJobPerPeriodAndTheLastOneAtItsEnd) {
  QObject owner;
  Throttle t(Millis(100), &owner);
  std::vector<int> ran;
  // A key every 30 ms for 300 ms: the first runs at once, then one (the latest) per period.
  for (int i = 0; i < 10; ++i) {
    t.call([&ran, i] { ran.push_back(i); });
    fg.advance(Millis(30));
  }
  fg.advance(Millis(200));
  EXPECT_EQ(ran, (std::vector<int>{0, 3, 6, 9}));
  EXPECT_FALSE(t.pending());
  // After a quiet period the next call runs at once again.
  t.call([&ran] { ran.push_back(100); });
  EXPECT_EQ(ran.back(), 100);
  // A cancelled job never runs.
  t.call([&ran] { ran.push_back(200); });
  t.cancel();
  fg.advance(Millis(300));
  EXPECT_EQ(ran.back(), 100);
}

TEST_F(TaskTest, ModelNotifyCoalescesIntoOneSync) {
  Model model;
  QObject mirror_owner;
  int syncs = 0;
  model.add_mirror(&mirror_owner, [&] { ++syncs; });
  model.notify();
  model.notify();
  model.notify();
  EXPECT_TRUE(model.sync_pending());
  fg.run_until_idle();
  EXPECT_EQ(syncs, 1);
  model.notify();
  fg.run_until_idle();
  EXPECT_EQ(syncs, 2);
}

TEST(ThreadPool, RunsJobsOffTheCallingThread) {
  ThreadPoolExecutor pool(2, "kova-test");
  std::atomic<int> count{0};
  std::atomic<bool> other_thread{false};
  const auto me = std::this_thread::get_id();
  for (int i = 0; i < 100; ++i) {
    pool.post([&] {
      if (std::this_thread::get_id() != me) other_thread = true;
      ++count;
    });
  }
  while (count < 100) std::this_thread::yield();
  EXPECT_TRUE(other_thread);
}

// Waits (up to 10 s) until `n` of the pool's workers sleep.
bool sleeping(ThreadPoolExecutor& pool, size_t n) {
  const auto start = std::chrono::steady_clock::now();
  while (pool.sleeping_threads() != n) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void wait_for(const std::atomic<int>& count, int n) {
  while (count < n) std::this_thread::yield();
}

TEST(ThreadPool, PostsTakenByABusyWorkerWakeNobody) {
  ThreadPoolExecutor pool(1, "kova-test");
  std::atomic<bool> release{false};
  std::atomic<int> count{0};
  pool.post([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++count;
  });
  for (int i = 0; i < 10; ++i) pool.post([&] { ++count; });
  release = true;
  wait_for(count, 11);
  // The worker started for the first job ran all eleven without sleeping in between.
  EXPECT_EQ(pool.posted(), 11u);
  EXPECT_EQ(pool.wakeups(), 0u);
}

TEST(ThreadPool, CountsTheSleepersThatWoke) {
  ThreadPoolExecutor pool(3, "kova-test");
  std::atomic<int> count{0};
  std::atomic<int> running{0};
  // Three jobs that meet start all three workers; then all of them sleep.
  for (int i = 0; i < 3; ++i) {
    pool.post([&] {
      ++running;
      const auto start = std::chrono::steady_clock::now();
      while (running < 3 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        std::this_thread::yield();
      ++count;
    });
  }
  wait_for(count, 3);
  ASSERT_TRUE(sleeping(pool, 3));
  ASSERT_EQ(pool.started_threads(), 3u);
  const uint64_t before = thread_pool_wakeups();
  EXPECT_EQ(pool.wakeups(), 0u);

  // One post wakes one of the three sleepers, not all of them.
  pool.post([&] { ++count; });
  wait_for(count, 4);
  ASSERT_TRUE(sleeping(pool, 3));
  EXPECT_EQ(pool.wakeups(), 1u);

  EXPECT_EQ(pool.posted(), 4u);
  EXPECT_EQ(thread_pool_wakeups() - before, 1u);
}

TEST(ThreadPool, CountsTheWakeUpsOfDeadlines) {
  ThreadPoolExecutor pool(1, "kova-test");
  std::atomic<int> count{0};
  pool.post([&] { ++count; });
  wait_for(count, 1);
  ASSERT_TRUE(sleeping(pool, 1));
  // The first deadline wakes the sleeper to wait for it; a later one than the deadline waited
  // for wakes nobody when posted; each wakes the worker when it comes due.
  pool.post_after(Millis(150), [&] { ++count; });
  pool.post_after(Millis(300), [&] { ++count; });
  wait_for(count, 3);
  ASSERT_TRUE(sleeping(pool, 1));
  EXPECT_EQ(pool.wakeups(), 3u);
  EXPECT_EQ(pool.posted(), 3u);
}

TEST(ThreadPool, StartsWorkersAsWorkArrivesUpToItsSize) {
  ThreadPoolExecutor pool(3, "kova-test");
  EXPECT_EQ(pool.started_threads(), 0u);  // an idle pool costs no threads
  // Three jobs that each wait for all three to run: they finish only side by side.
  std::atomic<int> running{0}, done{0};
  std::atomic<bool> all_met{true};
  for (int i = 0; i < 3; ++i) {
    pool.post([&] {
      ++running;
      const auto start = std::chrono::steady_clock::now();
      while (running < 3) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) {
          all_met = false;
          break;
        }
        std::this_thread::yield();
      }
      ++done;
    });
  }
  while (done < 3) std::this_thread::yield();
  EXPECT_TRUE(all_met.load());
  EXPECT_EQ(pool.started_threads(), 3u);
  for (int i = 0; i < 20; ++i) pool.post([&] { ++done; });
  while (done < 23) std::this_thread::yield();
  EXPECT_EQ(pool.started_threads(), 3u);
}

TEST(ThreadPool, AFirstDelayedJobStartsAWorker) {
  ThreadPoolExecutor pool(2, "kova-test");
  std::atomic<bool> ran{false};
  pool.post_after(Millis(1), [&] { ran = true; });
  const auto start = std::chrono::steady_clock::now();
  while (!ran && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(pool.started_threads(), 1u);
}

TEST(ThreadPool, CountsPostsAndWakeUpsByPoolNameOverEveryPoolOfTheName) {
  auto counts_of = [](const std::string& name) {
    for (const auto& c : thread_pool_counts())
      if (c.name == name) return c;
    return PoolCounts{};
  };
  std::atomic<int> count{0};
  // Each pool's first post starts its worker; the second wakes it once it sleeps.
  auto start_and_wake = [&](ThreadPoolExecutor& pool) {
    const int at = count;
    pool.post([&] { ++count; });
    wait_for(count, at + 1);
    ASSERT_TRUE(sleeping(pool, 1));
    pool.post([&] { ++count; });
    wait_for(count, at + 2);
  };
  {
    ThreadPoolExecutor first(2, "kova-test-named");
    start_and_wake(first);
    first.post_after(Millis(1), [&] { ++count; });
    wait_for(count, 3);
    EXPECT_EQ(first.posted(), 3u);
  }
  // A later pool of the same name adds to the name's counts; another name keeps its own.
  ThreadPoolExecutor second(1, "kova-test-named");
  ThreadPoolExecutor other(1, "kova-test-other");
  start_and_wake(second);
  other.post([&] { ++count; });
  wait_for(count, 6);
  const PoolCounts named = counts_of("kova-test-named");
  EXPECT_EQ(named.posted, 5u);
  // Two wakes for posts, at least one for the delayed job (two when its worker slept first).
  EXPECT_GE(named.wakeups, 3u);
  EXPECT_LE(named.wakeups, 4u);
  EXPECT_EQ(counts_of("kova-test-other").posted, 1u);
  EXPECT_EQ(counts_of("kova-test-other").wakeups, 0u);
}

TEST(ThreadPool, DelayedJobRunsWhileTheWatcherIsBusy) {
  // The thread woken for a deadline may take a long job instead: another one keeps the deadline.
  ThreadPoolExecutor pool(2, "kova-test");
  std::atomic<bool> release{false}, delayed{false};
  pool.post_after(Millis(30), [&] { delayed = true; });
  pool.post([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  const auto start = std::chrono::steady_clock::now();
  while (!delayed && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(delayed.load());
  release = true;
}

TEST(Globals, InstalledByTypeAndDestroyedInReverse) {
  std::vector<std::string> log;
  struct A {
    std::vector<std::string>* log;
    ~A() { log->push_back("A"); }
  };
  struct B {
    std::vector<std::string>* log;
    ~B() { log->push_back("B"); }
  };
  auto& app = App::get();
  app.set_global<A>(A{&log});
  log.clear();  // the moved-from temporary
  app.set_global<B>(B{&log});
  log.clear();
  EXPECT_EQ(app.global<A>().log, &log);
  EXPECT_EQ(app.try_global<int>(), nullptr);
  app.clear_globals();
  EXPECT_EQ(log, (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(app.try_global<A>(), nullptr);
}

}  // namespace
