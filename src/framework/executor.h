// Executors: where posted work runs. The foreground executor is the UI thread;
// CPU work runs on the background pool and blocking I/O on a pool of its own, so
// a slow disk never starves computation. Tests swap each for a ManualExecutor.
//
//   foreground_executor().post([this] { refresh(); });
//   ManualExecutor fg;  fg.post(job);  fg.advance(Millis(100));   // runs what came due
//
// Jobs are move-only. A job that throws on a pool is logged and the pool goes on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/clock.h"
#include "framework/unique_function.h"

class QObject;

namespace kova::framework {

using Job = UniqueFunction<void()>;

// True on the thread that runs the Qt event loop (or when there is no application yet).
bool on_ui_thread();
// Debug builds stop with a message naming `what` when called off the UI thread.
void assert_ui_thread(const char* what);

// Reports a failure that cannot be returned to anyone (a throwing job, a failed task).
void log_failure(const std::string& what);

class Executor {
 public:
  virtual ~Executor() = default;
  // Runs the job soon, in posting order relative to other post() calls. Thread-safe.
  virtual void post(Job job) = 0;
  // Runs the job once `delay` has passed on the executor's clock. Thread-safe.
  virtual void post_after(Millis delay, Job job) = 0;
};

// The UI thread, driven by the Qt event loop.
class QtForegroundExecutor final : public Executor {
 public:
  QtForegroundExecutor();
  ~QtForegroundExecutor() override;
  void post(Job job) override;
  void post_after(Millis delay, Job job) override;

 private:
  QObject* context_;  // lives on the UI thread; jobs run in its thread
};

struct NamedCounts;

// A pool of worker threads sharing one queue. Its threads start as work arrives, one
// whenever no sleeping worker is free for it, up to the pool's size, and then stay.
class ThreadPoolExecutor final : public Executor {
 public:
  explicit ThreadPoolExecutor(unsigned threads = 0, const char* name = "kova-worker");
  ~ThreadPoolExecutor() override;  // shutdown()
  void post(Job job) override;
  void post_after(Millis delay, Job job) override;
  // Drops every queued job (on the calling thread) and refuses later posts;
  // running jobs go on. No job starts after it returns. Idempotent.
  void drop_queued();
  // drop_queued(), then lets running jobs end and joins the workers. Idempotent.
  void shutdown();
  // How many times a sleeping worker woke: signalled for new work or a new earliest deadline,
  // or at a deadline. A post taken by a busy worker wakes nobody; a thread's start is no
  // wake-up; the wake-ups of shutdown() are not counted.
  uint64_t wakeups() const { return wakeups_.load(std::memory_order_relaxed); }
  // How many jobs were posted (delayed ones included).
  uint64_t posted() const { return posted_.load(std::memory_order_relaxed); }
  // How many worker threads have started.
  size_t started_threads();
  // How many workers are asleep, waiting for work or a deadline.
  size_t sleeping_threads();

 private:
  void run();
  // Under the lock, for new work: true when a sleeping worker is free for it (more sleep
  // than the `claimed` ones other queued work wakes), and the caller is to notify one;
  // otherwise starts a worker while the pool is below its size (true once it is full).
  bool wake_locked(size_t claimed);
  void count_post();
  void count_wakeup();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Job> queue_;
  std::multimap<Instant, Job> delayed_;
  bool stopping_ = false;
  unsigned size_ = 0;
  size_t idle_ = 0;  // workers waiting on cv_
  std::vector<std::thread> threads_;
  std::string name_;
  std::atomic<uint64_t> wakeups_{0};
  std::atomic<uint64_t> posted_{0};
  NamedCounts* named_;  // this pool's name's share of the process-wide counts
};

// Every thread pool's wake-ups (as `wakeups()` counts them) added up, over the whole process.
uint64_t thread_pool_wakeups();

// The process-wide counts of the pools of one name, summed over every pool that had the name.
struct PoolCounts {
  std::string name;
  uint64_t wakeups = 0;
  uint64_t posted = 0;
};
// One entry per pool name ever used, in the order the names first appeared.
std::vector<PoolCounts> thread_pool_counts();

// Runs nothing until told to: deterministic tests of timers, debounces and tasks.
class ManualExecutor final : public Executor {
 public:
  explicit ManualExecutor(ManualClock* clock = nullptr);
  void post(Job job) override;
  void post_after(Millis delay, Job job) override;

  // Runs every job that is due now, including jobs those jobs post; returns how many ran.
  size_t run_until_idle();
  // Moves the clock forward step by step, running jobs as they come due.
  size_t advance(Millis duration);
  size_t pending() const;
  // How many jobs were ever posted (a test counts the work a burst asked for).
  uint64_t posted() const;
  ManualClock& clock() { return *clock_; }

 private:
  bool pop_due(Job& out);
  ManualClock own_clock_;
  ManualClock* clock_;
  mutable std::mutex mutex_;
  uint64_t seq_ = 0;  // also the count of posts
  std::map<std::pair<Instant, uint64_t>, Job> jobs_;
};

}  // namespace kova::framework
