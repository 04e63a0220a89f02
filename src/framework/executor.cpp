#include "framework/executor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <pthread.h>

#include <cstdio>
#include <exception>

#include "platform/background_work.h"

namespace kova::framework {

bool on_ui_thread() {
  auto* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

void assert_ui_thread(const char* what) {
#ifndef NDEBUG
  if (!on_ui_thread()) {
    std::fprintf(stderr, "%s must run on the UI thread\n", what);
    std::abort();
  }
#else
  (void)what;
#endif
}

namespace {
std::atomic<uint64_t> all_pool_wakeups{0};
}  // namespace

struct NamedCounts {
  std::string name;
  std::atomic<uint64_t> wakeups{0};
  std::atomic<uint64_t> posted{0};
};

namespace {
// Never freed: pools come and go, their names' counts stay for the whole run.
std::mutex named_mutex;
std::vector<NamedCounts*>& named_counts() {
  static auto* all = new std::vector<NamedCounts*>;
  return *all;
}
NamedCounts* counts_named(const std::string& name) {
  std::lock_guard lock(named_mutex);
  for (auto* c : named_counts())
    if (c->name == name) return c;
  auto* c = new NamedCounts;
  c->name = name;
  named_counts().push_back(c);
  return c;
}
}  // namespace

uint64_t thread_pool_wakeups() { return all_pool_wakeups.load(std::memory_order_relaxed); }

std::vector<PoolCounts> thread_pool_counts() {
  std::lock_guard lock(named_mutex);
  std::vector<PoolCounts> out;
  for (const auto* c : named_counts())
    out.push_back({c->name, c->wakeups.load(std::memory_order_relaxed), c->posted.load(std::memory_order_relaxed)});
  return out;
}

void log_failure(const std::string& what) { std::fprintf(stderr, "[kova] %s\n", what.c_str()); }

QtForegroundExecutor::QtForegroundExecutor() : context_(new QObject) {
  if (auto* app = QCoreApplication::instance()) context_->moveToThread(app->thread());
}

QtForegroundExecutor::~QtForegroundExecutor() {
  // After the event loop has ended a deferred delete would never run.
  if (context_->thread() == QThread::currentThread()) {
    delete context_;
  } else {
    context_->deleteLater();
  }
}

void QtForegroundExecutor::post(Job job) {
  QMetaObject::invokeMethod(context_, std::move(job), Qt::QueuedConnection);
}

void QtForegroundExecutor::post_after(Millis delay, Job job) {
  // Timers must be started on the thread that owns the context.
  QObject* ctx = context_;
  QMetaObject::invokeMethod(
      ctx, [ctx, delay, job = std::move(job)]() mutable { QTimer::singleShot(delay, ctx, std::move(job)); },
      Qt::QueuedConnection);
}

ThreadPoolExecutor::ThreadPoolExecutor(unsigned threads, const char* name)
    : name_(name), named_(counts_named(name_)) {
  size_ = threads == 0 ? std::max(2u, std::thread::hardware_concurrency()) : threads;
  threads_.reserve(size_);
}

size_t ThreadPoolExecutor::started_threads() {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

size_t ThreadPoolExecutor::sleeping_threads() {
  std::lock_guard lock(mutex_);
  return idle_;
}

bool ThreadPoolExecutor::wake_locked(size_t claimed) {
  if (idle_ > claimed || threads_.size() >= size_ || stopping_) return true;
  try {
    threads_.emplace_back([this] { run(); });
  } catch (const std::system_error& e) {
    log_failure(name_ + ": cannot start a worker: " + e.what());
  }
  return false;
}

ThreadPoolExecutor::~ThreadPoolExecutor() { shutdown(); }

void ThreadPoolExecutor::drop_queued() {
  std::deque<Job> queued;
  std::multimap<Instant, Job> delayed;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queued.swap(queue_);
    delayed.swap(delayed_);
  }
  cv_.notify_all();
  // The dropped jobs' captures die here, on the thread that stops the pool.
}

void ThreadPoolExecutor::shutdown() {
  drop_queued();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void ThreadPoolExecutor::post(Job job) {
  bool notify = false;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(job));
    notify = wake_locked(queue_.size() - 1);
  }
  count_post();
  if (notify) cv_.notify_one();
}

void ThreadPoolExecutor::post_after(Millis delay, Job job) {
  bool earliest = false;
  bool notify = false;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    const auto at = delayed_.emplace(std::chrono::steady_clock::now() + delay, std::move(job));
    earliest = at == delayed_.begin();
    // Only a new earliest deadline needs a sleeper to wait again, and one is enough: the others
    // sleep until a later deadline or a post, and whoever wakes first moves every due job.
    if (earliest) notify = wake_locked(queue_.size());
  }
  count_post();
  if (notify) cv_.notify_one();
}

void ThreadPoolExecutor::count_post() {
  posted_.fetch_add(1, std::memory_order_relaxed);
  named_->posted.fetch_add(1, std::memory_order_relaxed);
}

void ThreadPoolExecutor::count_wakeup() {
  wakeups_.fetch_add(1, std::memory_order_relaxed);
  named_->wakeups.fetch_add(1, std::memory_order_relaxed);
  all_pool_wakeups.fetch_add(1, std::memory_order_relaxed);
}

void ThreadPoolExecutor::run() {
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_) return;
    auto now = std::chrono::steady_clock::now();
    while (!delayed_.empty() && delayed_.begin()->first <= now) {
      queue_.push_back(std::move(delayed_.begin()->second));
      delayed_.erase(delayed_.begin());
    }
    if (!queue_.empty()) {
      Job job = std::move(queue_.front());
      queue_.pop_front();
      // This thread may have been the one waiting for the earliest deadline: another takes over.
      if (!delayed_.empty() && wake_locked(queue_.size())) cv_.notify_one();
      lock.unlock();
      {
        // A job may still run while the process ends: its exit waits for it.
        platform::BackgroundWork held;
        try {
          job();
        } catch (const std::exception& e) {
          log_failure(name_ + ": job failed: " + e.what());
        } catch (...) {
          log_failure(name_ + ": job failed");
        }
        job = nullptr;  // captures die before the lock is taken again
      }
      lock.lock();
      continue;
    }
    ++idle_;
    if (delayed_.empty()) {
      cv_.wait(lock);
    } else {
      // A copy: wait_until keeps reading its deadline while another worker may erase the node.
      const Instant until = delayed_.begin()->first;
      cv_.wait_until(lock, until);
    }
    --idle_;
    // Counted here, by the thread that slept: a post that finds every worker busy wakes nobody,
    // while a deadline that comes due wakes its watcher though nobody posted.
    if (!stopping_) count_wakeup();
  }
}

ManualExecutor::ManualExecutor(ManualClock* clock) : clock_(clock ? clock : &own_clock_) {}

void ManualExecutor::post(Job job) { post_after(Millis(0), std::move(job)); }

void ManualExecutor::post_after(Millis delay, Job job) {
  std::lock_guard lock(mutex_);
  jobs_.emplace(std::make_pair(clock_->now() + delay, seq_++), std::move(job));
}

bool ManualExecutor::pop_due(Job& out) {
  std::lock_guard lock(mutex_);
  if (jobs_.empty() || jobs_.begin()->first.first > clock_->now()) return false;
  out = std::move(jobs_.begin()->second);
  jobs_.erase(jobs_.begin());
  return true;
}

size_t ManualExecutor::run_until_idle() {
  size_t ran = 0;
  Job job;
  while (pop_due(job)) {
    job();
    ++ran;
  }
  return ran;
}

size_t ManualExecutor::advance(Millis duration) {
  const Instant end = clock_->now() + duration;
  size_t ran = run_until_idle();
  for (;;) {
    Instant next;
    {
      std::lock_guard lock(mutex_);
      if (jobs_.empty() || jobs_.begin()->first.first > end) break;
      next = jobs_.begin()->first.first;
    }
    if (next > clock_->now()) clock_->set(next);
    ran += run_until_idle();
  }
  if (end > clock_->now()) clock_->set(end);
  return ran + run_until_idle();
}

uint64_t ManualExecutor::posted() const {
  std::lock_guard lock(mutex_);
  return seq_;
}

size_t ManualExecutor::pending() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

}  // namespace kova::framework
