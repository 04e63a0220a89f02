#include "framework/executor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <pthread.h>

namespace kova::framework {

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

ThreadPoolExecutor::ThreadPoolExecutor(unsigned threads, const char* name) : name_(name) {
  if (threads == 0) threads = std::max(2u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

ThreadPoolExecutor::~ThreadPoolExecutor() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void ThreadPoolExecutor::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void ThreadPoolExecutor::post_after(Millis delay, Job job) {
  {
    std::lock_guard lock(mutex_);
    delayed_.emplace(std::chrono::steady_clock::now() + delay, std::move(job));
  }
  cv_.notify_all();
}

void ThreadPoolExecutor::run() {
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  std::unique_lock lock(mutex_);
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    while (!delayed_.empty() && delayed_.begin()->first <= now) {
      queue_.push_back(std::move(delayed_.begin()->second));
      delayed_.erase(delayed_.begin());
    }
    if (!queue_.empty()) {
      Job job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      job();
      lock.lock();
      continue;
    }
    if (stopping_) return;
    if (delayed_.empty()) {
      cv_.wait(lock);
    } else {
      cv_.wait_until(lock, delayed_.begin()->first);
    }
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

size_t ManualExecutor::pending() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

}  // namespace kova::framework
