// Observation, task results and the shutdown order, partly on real threads.
#include <gtest/gtest.h>

#include <QObject>
#include <QThread>

#include <chrono>
#include <thread>

#include "framework/app.h"
#include "framework/model.h"
#include "framework/observable.h"
#include "framework/task.h"

using namespace kova::framework;

namespace {

TEST(Observable, DroppedSubscriptionGetsNoFurtherCall) {
  Observable o;
  int a = 0, b = 0;
  Subscription sa = o.observe([&] { ++a; });
  {
    // The block's end destroys sb, which unsubscribes it: b sees one notification and a sees two.
    Subscription sb = o.observe([&] { ++b; });
    o.notify_observers();
  }
  o.notify_observers();
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
  sa.reset();
  EXPECT_FALSE(sa.active());
  o.notify_observers();
  EXPECT_EQ(a, 2);
  // Ended observers are also removed from the list, not merely skipped.
  EXPECT_EQ(o.observer_count(), 0u);
}

TEST(Observable, OwnerDeathEndsTheObserver) {
  Observable o;
  int calls = 0;
  auto owner = std::make_unique<QObject>();
  // detach() gives up the handle, so the owner's death is what ends this observer. The one below
  // keeps its handle and must end in the same way.
  o.observe(owner.get(), [&] { ++calls; }).detach();
  Subscription kept = o.observe(owner.get(), [&] { ++calls; });
  o.notify_observers();
  EXPECT_EQ(calls, 2);
  owner.reset();
  EXPECT_FALSE(kept.active());
  o.notify_observers();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(o.observer_count(), 0u);
}

TEST(Observable, ObserverDroppedDuringANotificationIsNotCalledLaterInIt) {
  Observable o;
  std::vector<std::string> log;
  // Declared before first, whose callback refers to it, and assigned before any notification runs.
  Subscription second;
  Subscription first = o.observe([&] {
    log.push_back("first");
    second.reset();
    // This releases the callback that is executing, so the observable must keep it alive until it
    // returns.
    first.reset();  // dropping itself while it runs
  });
  second = o.observe([&] { log.push_back("second"); });
  o.notify_observers();
  o.notify_observers();
  // Two notifications leave one entry: second was dropped before its turn, and first was gone by
  // the next round.
  EXPECT_EQ(log, (std::vector<std::string>{"first"}));
}

TEST(Observable, SubscriptionOutlivingTheObservableIsHarmless) {
  Subscription s;
  {
    Observable o;
    s = o.observe([] {});
    EXPECT_TRUE(s.active());
  }
  EXPECT_FALSE(s.active());
  // The handle must notice that the observable is gone and not reach back into it.
  s.reset();
}

struct Palette {
  std::string accent;
};

TEST(Globals, UpdateInPlaceNotifiesAndReplacementKeepsItsPlace) {
  auto& app = App::get();
  // App is shared by the tests of this process, so globals left by another one would disturb the
  // order checked here.
  app.clear_globals();
  std::vector<std::string> log;
  struct First {
    std::vector<std::string>* log;
    // The pointer is null while values are passed to set_global() and is set on the stored object
    // afterwards. The temporaries therefore log nothing when they die.
    ~First() { if (log) log->push_back("First"); }
  };
  struct Last {
    std::vector<std::string>* log;
    ~Last() { if (log) log->push_back("Last"); }
  };
  app.set_global<First>(First{nullptr});
  app.set_global<Palette>(Palette{"blue"});
  app.set_global<Last>(Last{nullptr});

  int notified = 0;
  // There is no owner here, so the subscription alone decides how long the observer lives.
  Subscription s = app.observe_global<Palette>(nullptr, [&] { ++notified; });
  Palette* before = &app.global<Palette>();
  app.update_global<Palette>([](Palette& p) { p.accent = "red"; });
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(&app.global<Palette>(), before);  // changed in place
  EXPECT_EQ(app.global<Palette>().accent, "red");

  // Replacing First must not move it behind Last in the destruction order.
  app.set_global<First>(First{nullptr}).log = &log;
  app.global<Last>().log = &log;
  app.set_global<Palette>(Palette{"green"});
  // A replacement notifies as well: one call from the update and one from this.
  EXPECT_EQ(notified, 2);
  s.reset();
  app.update_global<Palette>([](Palette& p) { p.accent = "grey"; });
  EXPECT_EQ(notified, 2);
  // The stored objects point to the local log, so they must be destroyed before it goes out of
  // scope.
  app.clear_globals();
  // Destruction runs in reverse order of first insertion. Had the replacement moved First to the
  // end, it would be logged before Last.
  EXPECT_EQ(log, (std::vector<std::string>{"Last", "First"}));
}

// Manual executors on the test thread: results, errors and move-only captures.
class TaskResults : public ::testing::Test {
 protected:
  // Work then runs only when a test pumps these executors, which keeps each step on this thread
  // and in a chosen order.
  void SetUp() override {
    App::get().set_foreground(&fg);
    App::get().set_background(&bg);
    App::get().set_blocking(&io);
  }
  // The executors die with the fixture, so App must not keep pointers to them.
  void TearDown() override {
    App::get().set_foreground(nullptr);
    App::get().set_background(nullptr);
    App::get().set_blocking(nullptr);
  }
  ManualExecutor fg, bg, io;
};

TEST_F(TaskResults, ThrowingTaskDeliversAnError) {
  QObject owner;
  std::optional<TaskResult<int>> got;
  bool plain_ran = false;
  auto task = spawn_background([](CancelToken) -> int { throw std::runtime_error("disk on fire"); });
  // A continuation that takes a TaskResult also receives failures. The one below takes a plain
  // int, so it is skipped when the work throws.
  task.then_on(&owner, [&](TaskResult<int> r) { got = std::move(r); });
  auto plain = spawn_background([](CancelToken) -> int { throw std::runtime_error("again"); });
  plain.then_on(&owner, [&](int) { plain_ran = true; });
  // The background pass runs the work, and the foreground pass then delivers its result; the other
  // way round nothing would have arrived yet.
  bg.run_until_idle();
  fg.run_until_idle();
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->ok());
  EXPECT_EQ(got->error().message, "disk on fire");
  EXPECT_FALSE(plain_ran);
}

TEST_F(TaskResults, MoveOnlyWorkAndContinuationOnTheBlockingPool) {
  QObject owner;
  int got = 0;
  auto input = std::make_unique<int>(20);
  // The capture makes this callable move-only, so the task must store it without copying. It gives
  // 20 + 1 = 21, and the continuation adds 21 to reach 42.
  auto task = spawn_blocking([input = std::move(input)](CancelToken) { return std::make_unique<int>(*input + 1); });
  auto bonus = std::make_unique<int>(21);
  task.then_on(&owner, [&got, bonus = std::move(bonus)](std::unique_ptr<int> v) { got = *v + *bonus; });
  EXPECT_EQ(bg.pending(), 0u);  // not on the CPU pool
  io.run_until_idle();
  fg.run_until_idle();
  EXPECT_EQ(got, 42);
}

TEST_F(TaskResults, DebouncerKeepsOneTimer) {
  ManualClock& clock = fg.clock();
  // The debouncer and the executor must read the same clock, or advance() would not bring the
  // timer due.
  App::get().set_clock(&clock);
  QObject owner;
  Debouncer d(Millis(50), &owner);
  int runs = 0;
  // The calls come 1 ms apart, well within the 50 ms delay, so each postpones the run. Without
  // reuse of the timer, entries would pile up in the executor.
  for (int i = 0; i < 200; ++i) {
    d.call([&] { ++runs; });
    fg.advance(Millis(1));
    EXPECT_LE(fg.pending(), 1u);
  }
  // With the 1 ms from the loop this makes 49 ms since the last call; the next step reaches 50 and
  // runs the callback once.
  fg.advance(Millis(48));  // the last call came 1 ms ago
  EXPECT_EQ(runs, 0);
  fg.advance(Millis(1));
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(d.pending());
  // The clock belongs to fg, which is destroyed with the fixture.
  App::get().set_clock(nullptr);
}

// Destruction records the thread it happened on.
struct ThreadProbe {
  std::thread::id* where;
  explicit ThreadProbe(std::thread::id* w) : where(w) {}
  // Moving clears the source, so the emptied shells left on the way into the task record nothing
  // and just the final holder reports its thread.
  ThreadProbe(ThreadProbe&& o) noexcept : where(std::exchange(o.where, nullptr)) {}
  ~ThreadProbe() {
    if (where) *where = std::this_thread::get_id();
  }
};

TEST(RealThreads, ContinuationCapturesDieOnTheUiThread) {
  ThreadPoolExecutor pool(2, "kova-test");
  ManualExecutor fg;
  const auto me = std::this_thread::get_id();
  for (bool drop_early : {false, true}) {
    // A default id belongs to no thread, so it means that the probe has not been destroyed yet.
    std::thread::id died;
    // Shared with the work, which may still run after this iteration ends.
    auto release = std::make_shared<std::atomic<bool>>(false);
    QObject owner;
    {
      // The work spins until released, which guarantees that it is still running when the
      // early-drop round lets go of the task.
      auto task = Task<int>::start(
          [release](CancelToken) {
            while (!release->load()) std::this_thread::yield();
            return 1;
          },
          pool, fg);
      task.then_on(&owner, [probe = ThreadProbe(&died)](int) {});
      if (!drop_early) {
        *release = true;
        while (!task.is_finished()) std::this_thread::yield();
        // The task is finished but its continuation still waits for fg; detaching keeps the end of
        // the block from dropping it.
        task.detach();
      }
    }
    *release = true;
    pool.post([] {});
    // Waits up to about five seconds (5000 rounds of 1 ms). Pumping fg here lets a cleanup handed
    // to the foreground happen on this thread, whose id is expected.
    for (int i = 0; i < 5000 && died == std::thread::id(); ++i) {
      fg.run_until_idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(died, me) << (drop_early ? "dropped while running" : "finished");
  }
}

TEST(RealThreads, PoolShutdownDropsQueuedJobs) {
  std::atomic<int> ran{0};
  std::atomic<bool> started{false}, release{false};
  {
    // With one worker, the blocked first job keeps the 50 counting jobs in the queue.
    ThreadPoolExecutor pool(1, "kova-test");
    pool.post([&] {
      started = true;
      while (!release.load()) std::this_thread::yield();
    });
    for (int i = 0; i < 50; ++i) pool.post([&] { ++ran; });
    while (!started.load()) std::this_thread::yield();
    // shutdown() waits for the running job, so another thread has to release it or the test would
    // hang.
    std::thread releaser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      release = true;
    });
    pool.shutdown();
    releaser.join();
    pool.post([&] { ++ran; });  // refused after shutdown
  }
  // Zero covers both the 50 queued jobs and the one posted after shutdown.
  EXPECT_EQ(ran.load(), 0);
}

TEST(RealThreads, ThrowingJobDoesNotEndThePool) {
  ThreadPoolExecutor pool(1, "kova-test");
  std::atomic<bool> after{false};
  pool.post([] { throw std::runtime_error("boom"); });
  // The single worker must survive the exception to run this; if it did not, the loop below would
  // never end.
  pool.post([&] { after = true; });
  while (!after.load()) std::this_thread::yield();
  SUCCEED();
}

// Quitting while tasks that read globals still run: the pools are joined
// before any global is destroyed (AddressSanitizer catches the opposite).
// A job still queued at shutdown is dropped before any task is cancelled: a
// worker that a cancelled task frees finds nothing left to start. The dropped
// job's capture sees the cancel flag when it dies, so the order is checked
// without a race.
TEST(RealThreads, ShutdownDropsQueuedJobsBeforeCancelling) {
  auto& app = App::get();
  app.start();
  std::atomic<int> running{0};
  std::vector<Task<void>> tasks;
  // The test needs more spinning tasks than workers, so that later jobs stay queued. Eight
  // hardware threads give 16 tasks; max() covers a reported 0 or 1.
  const unsigned busy = std::max(2u, std::thread::hardware_concurrency()) * 2;
  for (unsigned i = 0; i < busy; ++i) {
    tasks.push_back(spawn_background([&](CancelToken token) {
      ++running;
      while (!token.cancelled()) std::this_thread::yield();
    }));
  }
  struct FlagProbe {
    // A shared handle to the flag, so the probe can still read it however late in the shutdown it
    // dies.
    std::shared_ptr<std::atomic<bool>> flag = app_cancel_flag();
    std::atomic<int>* seen_set;
    ~FlagProbe() {
      if (flag && flag->load()) ++*seen_set;
    }
    FlagProbe(std::atomic<int>* s) : seen_set(s) {}
    // A moved shared_ptr is empty, so the destructor's null check keeps moved-from probes out of
    // the count.
    FlagProbe(FlagProbe&& o) noexcept : flag(std::move(o.flag)), seen_set(o.seen_set) {}
  };
  std::atomic<int> dropped_after_cancel{0}, queued_ran{0};
  for (int i = 0; i < 16; ++i) {
    background_executor().post([probe = FlagProbe(&dropped_after_cancel), &queued_ran] { ++queued_ran; });
  }
  while (running.load() < 2) std::this_thread::yield();
  app.shutdown();
  EXPECT_EQ(queued_ran.load(), 0);
  EXPECT_EQ(dropped_after_cancel.load(), 0);
  tasks.clear();
  // Leaves the application running again for the tests that follow.
  app.start();
}

TEST(RealThreads, ShutdownWhileTasksHoldGlobals) {
  auto& app = App::get();
  app.start();
  struct Big {
    std::vector<int> values = std::vector<int>(4096, 7);
  };
  app.set_global<Big>();
  std::atomic<int> running{0};
  std::atomic<long> sum{0};
  std::vector<Task<void>> tasks;
  // More readers than workers: every worker stays busy, so later jobs stay queued.
  for (int i = 0; i < 64; ++i) {
    tasks.push_back(spawn_background([&](CancelToken token) {
      ++running;
      while (!token.cancelled()) {
        // Fetched anew in every round, so a global destroyed before the workers are joined would
        // be read after its end.
        const auto& big = App::get().global<Big>();
        // The remainder is computed in the vector's unsigned size type, so the index stays below
        // 4096 whatever the sum has become.
        sum += big.values[sum.load() % big.values.size()];
      }
    }));
  }
  std::atomic<int> queued_ran{0};
  for (int i = 0; i < 64; ++i) background_executor().post([&] { ++queued_ran; });
  // Keeps the blocking pool busy too, so shutdown has to cancel and join both pools.
  auto blocking = spawn_blocking([](CancelToken token) {
    while (!token.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (running.load() < 2) std::this_thread::yield();
  app.shutdown();
  EXPECT_EQ(app.try_global<Big>(), nullptr);
  EXPECT_GT(sum.load(), 0);
  EXPECT_EQ(queued_ran.load(), 0);
  tasks.clear();
  // A fresh start works again, with a token that is not cancelled.
  app.start();
  EXPECT_FALSE(CancelToken().cancelled());
}

}  // namespace
