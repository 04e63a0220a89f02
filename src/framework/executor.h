// Executors: where posted work runs. The foreground executor is the UI thread;
// the background executor is one shared pool. Tests swap both for ManualExecutor.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/clock.h"

class QObject;

namespace kova::framework {

using Job = std::function<void()>;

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

// A fixed pool of worker threads sharing one queue.
class ThreadPoolExecutor final : public Executor {
 public:
  explicit ThreadPoolExecutor(unsigned threads = 0, const char* name = "kova-worker");
  ~ThreadPoolExecutor() override;  // finishes queued jobs, then joins
  void post(Job job) override;
  void post_after(Millis delay, Job job) override;

 private:
  void run();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Job> queue_;
  std::multimap<Instant, Job> delayed_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  std::string name_;
};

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
  ManualClock& clock() { return *clock_; }

 private:
  bool pop_due(Job& out);
  ManualClock own_clock_;
  ManualClock* clock_;
  mutable std::mutex mutex_;
  uint64_t seq_ = 0;
  std::map<std::pair<Instant, uint64_t>, Job> jobs_;
};

}  // namespace kova::framework
