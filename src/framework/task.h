// Background tasks whose results return to the UI thread through a weak owner.
//
//   Task<int> t = spawn_background([](CancelToken c) { return expensive(c); });
//   t.then_on(this, [this](int r) { show(r); });
//   Task<Bytes> r = spawn_blocking([path](CancelToken) { return read_file(path); });
//   r.then_on(this, [this](TaskResult<Bytes> got) { got ? load(*got) : fail(got.error()); });
//
// Dropping the Task cancels it: the work may poll its token, and the
// continuation never runs. A continuation whose owner is gone is dropped too.
// At shutdown every token reports cancelled. A task that throws is logged and
// delivers a TaskError to a continuation that takes a TaskResult (one that
// takes the plain value is skipped). Continuations, and their captures, are
// only ever run and destroyed on the UI thread. Work and continuations may be
// move-only.
#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "common/result.h"
#include "framework/executor.h"

namespace kova::framework {

Executor& foreground_executor();
Executor& background_executor();
Executor& blocking_executor();
// The flag that every task's token also reads; set once the application shuts down.
std::shared_ptr<std::atomic<bool>> app_cancel_flag();

class CancelToken {
 public:
  CancelToken() : CancelToken(std::make_shared<std::atomic<bool>>(false)) {}
  explicit CancelToken(std::shared_ptr<std::atomic<bool>> flag) : CancelToken(std::move(flag), app_cancel_flag()) {}
  CancelToken(std::shared_ptr<std::atomic<bool>> flag, std::shared_ptr<std::atomic<bool>> app)
      : flag_(std::move(flag)), app_(std::move(app)) {}
  bool cancelled() const {
    return flag_->load(std::memory_order_relaxed) || app_->load(std::memory_order_relaxed);
  }
  void cancel() const { flag_->store(true); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
  std::shared_ptr<std::atomic<bool>> app_;
};

// Why a task has no value: the exception it threw.
struct TaskError {
  std::string message;
};

template <class T>
using TaskResult = BasicResult<T, TaskError>;

template <class T>
class Task {
  using Result = TaskResult<T>;
  using Deliver = UniqueFunction<void(Result&&)>;

  struct State {
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    std::mutex mutex;
    std::optional<Result> result;
    Deliver deliver;
    Executor* foreground = nullptr;
    std::atomic<bool> finished{false};
  };

 public:
  Task() = default;
  Task(Task&&) noexcept = default;
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      cancel();
      state_ = std::move(other.state_);
      app_ = std::move(other.app_);
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { cancel(); }

  // Starts `work(CancelToken)` on `background`; continuations run on `foreground`.
  template <class Work>
  static Task start(Work work, Executor& background, Executor& foreground) {
    Task task;
    task.app_ = app_cancel_flag();
    auto state = std::make_shared<State>();
    state->foreground = &foreground;
    task.state_ = state;
    // The application's flag of the moment the task starts: a shutdown after
    // this point cancels it.
    background.post([state, app = task.app_, work = std::move(work)]() mutable {
      CancelToken token(state->cancelled, std::move(app));
      if (token.cancelled()) {
        complete(state, std::nullopt);
        return;
      }
      complete(state, run(work, token));
    });
    return task;
  }

  // Posts `fn(result)` to the UI thread once the work is done, if the task is
  // still held (or detached) and `owner` still exists. `fn` takes either the
  // value (skipped when the task failed) or the whole TaskResult.
  template <class Fn>
  Task& then_on(QObject* owner, Fn fn) {
    auto state = state_;
    if (!state) return *this;
    QPointer<QObject> weak(owner);
    Deliver deliver = [weak, fn = std::move(fn)](Result&& r) mutable {
      if (!weak) return;
      if constexpr (std::is_invocable_v<Fn&, Result&&>) {
        fn(std::move(r));
      } else if (r.ok()) {
        if constexpr (std::is_void_v<T>) {
          fn();
        } else {
          fn(std::move(r).value());
        }
      }
    };
    std::unique_lock lock(state->mutex);
    if (state->finished.load()) {
      std::optional<Result> r = std::move(state->result);
      state->result.reset();
      lock.unlock();
      post_delivery(state, std::move(deliver), std::move(r));
    } else {
      state->deliver = std::move(deliver);
    }
    return *this;
  }

  // Lets the task run to its end without a handle; its continuation still needs its owner.
  void detach() { state_.reset(); }
  void cancel() {
    if (!state_) return;
    state_->cancelled->store(true);
    Deliver dropped;
    {
      std::lock_guard lock(state_->mutex);
      dropped = std::move(state_->deliver);
    }
    state_.reset();
    // `dropped` dies here, on the thread that cancels, never on a worker.
  }
  bool is_finished() const { return state_ && state_->finished.load(); }
  bool valid() const { return state_ != nullptr; }
  CancelToken token() const { return state_ ? CancelToken(state_->cancelled, app_) : CancelToken(); }

 private:
  template <class Work>
  static Result run(Work& work, const CancelToken& token) {
    try {
      if constexpr (std::is_void_v<T>) {
        work(token);
        return Result();
      } else {
        return Result(std::in_place_index<0>, work(token));
      }
    } catch (const std::exception& e) {
      return failure(e.what());
    } catch (...) {
      return failure("unknown exception");
    }
  }

  static Result failure(std::string message) {
    log_failure("task failed: " + message);
    if constexpr (std::is_void_v<T>) {
      return Result(TaskError{std::move(message)});
    } else {
      return Result(std::in_place_index<1>, TaskError{std::move(message)});
    }
  }

  static void complete(const std::shared_ptr<State>& state, std::optional<Result> r) {
    std::unique_lock lock(state->mutex);
    state->finished = true;
    if (state->deliver) {
      Deliver deliver = std::move(state->deliver);
      lock.unlock();
      post_delivery(state, std::move(deliver), std::move(r));
    } else if (r) {
      state->result = std::move(r);
    }
  }

  // The continuation is always handed to the UI thread, even when it will not
  // run, so that its captures are destroyed there.
  static void post_delivery(const std::shared_ptr<State>& state, Deliver deliver, std::optional<Result> r) {
    state->foreground->post([state, deliver = std::move(deliver), r = std::move(r)]() mutable {
      if (!r || state->cancelled->load()) return;
      deliver(std::move(*r));
    });
  }

  std::shared_ptr<State> state_;
  std::shared_ptr<std::atomic<bool>> app_;
};

// CPU work on the shared background pool.
template <class Work>
auto spawn_background(Work work) {
  using R = std::invoke_result_t<Work&, CancelToken>;
  return Task<R>::start(std::move(work), background_executor(), foreground_executor());
}

// Work that waits on a disk, a lock or the network, on the blocking-I/O pool.
template <class Work>
auto spawn_blocking(Work work) {
  using R = std::invoke_result_t<Work&, CancelToken>;
  return Task<R>::start(std::move(work), blocking_executor(), foreground_executor());
}

// A timer on the UI thread's executor; dropping the handle stops it.
class Timer {
 public:
  Timer() = default;
  Timer(Timer&&) noexcept = default;
  Timer& operator=(Timer&& other) noexcept {
    if (this != &other) {
      stop();
      alive_ = std::move(other.alive_);
    }
    return *this;
  }
  ~Timer() { stop(); }
  void stop() {
    if (alive_) alive_->store(false);
    alive_.reset();
  }
  bool active() const { return alive_ && alive_->load(); }

 private:
  friend Timer after(Millis, QObject*, Job);
  friend Timer every(Millis, QObject*, Job);
  std::shared_ptr<std::atomic<bool>> alive_;
};

// Runs `job` once after `delay` if the timer is held and `owner` exists.
Timer after(Millis delay, QObject* owner, Job job);
// Runs `job` every `period` while the timer is held and `owner` exists.
Timer every(Millis period, QObject* owner, Job job);

// How a Debouncer treats a burst beyond its quiet delay.
struct DebounceOptions {
  // A burst that goes on runs its latest job at least this often.
  std::optional<Millis> max_wait;
  // The first call after a quiet delay runs at once; the burst it starts runs its last job
  // when it ends, as without.
  bool leading = false;
};

// Collapses a burst of calls into one run `delay` after the last call. Keeps
// one timer at most: a call only moves the deadline, and the timer, when it
// fires early, waits out the rest.
class Debouncer {
 public:
  Debouncer(Millis delay, QObject* owner, DebounceOptions options = {});
  Debouncer(const Debouncer&) = delete;  // its timer points back at it
  Debouncer& operator=(const Debouncer&) = delete;
  void call(Job job);
  void cancel();
  bool pending() const { return static_cast<bool>(job_); }

 private:
  void arm(Millis delay);
  Millis delay_;
  QPointer<QObject> owner_;
  DebounceOptions options_;
  Instant deadline_{};
  std::optional<Instant> last_call_, last_run_;
  Instant burst_mark_{};  // the burst's start or its last run: max_wait counts from it
  Job job_;
  Timer timer_;
};

// Runs at most one job per `period`: a call runs its job at once when the last run is a period
// past, else keeps it for the period's end (a later call's job replaces a kept one). A burst
// of calls runs its first job now and its last one at the end of each period.
class Throttle {
 public:
  Throttle(Millis period, QObject* owner);
  Throttle(const Throttle&) = delete;  // its timer points back at it
  Throttle& operator=(const Throttle&) = delete;
  void call(Job job);
  void cancel();
  bool pending() const { return static_cast<bool>(job_); }

 private:
  Millis period_;
  QPointer<QObject> owner_;
  std::optional<Instant> last_run_;
  Job job_;
  Timer timer_;
};

}  // namespace kova::framework
