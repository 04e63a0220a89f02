// Background tasks whose results return to the UI thread through a weak owner.
//
//   Task<int> t = spawn_background([](CancelToken c) { return expensive(c); });
//   t.then_on(this, [this](int r) { show(r); });
//
// Dropping the Task cancels it: the work may poll its token, and the
// continuation never runs. A continuation whose owner is gone is dropped too.
#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "framework/executor.h"

namespace kova::framework {

Executor& foreground_executor();
Executor& background_executor();

class CancelToken {
 public:
  CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  explicit CancelToken(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  bool cancelled() const { return flag_->load(std::memory_order_relaxed); }
  void cancel() const { flag_->store(true); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

template <class T>
class Task {
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

  struct State {
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    std::mutex mutex;
    std::optional<Value> result;
    std::function<void(Value&&)> deliver;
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
    auto state = std::make_shared<State>();
    state->foreground = &foreground;
    task.state_ = state;
    background.post([state, work = std::move(work)]() mutable {
      if (state->cancelled->load()) return;
      CancelToken token(state->cancelled);
      if constexpr (std::is_void_v<T>) {
        work(token);
        complete(state, std::monostate{});
      } else {
        complete(state, work(token));
      }
    });
    return task;
  }

  // Posts `fn(result)` to the UI thread once the work is done, if the task is
  // still held (or detached) and `owner` still exists.
  template <class Fn>
  Task& then_on(QObject* owner, Fn fn) {
    auto state = state_;
    if (!state) return *this;
    QPointer<QObject> weak(owner);
    std::function<void(Value&&)> deliver = [weak, fn = std::move(fn)](Value&& v) mutable {
      if (!weak) return;
      if constexpr (std::is_void_v<T>) {
        fn();
      } else {
        fn(std::move(v));
      }
    };
    std::unique_lock lock(state->mutex);
    if (state->result) {
      Value v = std::move(*state->result);
      state->result.reset();
      lock.unlock();
      post_delivery(state, std::move(deliver), std::move(v));
    } else {
      state->deliver = std::move(deliver);
    }
    return *this;
  }

  // Lets the task run to its end without a handle; its continuation still needs its owner.
  void detach() { state_.reset(); }
  void cancel() {
    if (state_) state_->cancelled->store(true);
    state_.reset();
  }
  bool is_finished() const { return state_ && state_->finished.load(); }
  bool valid() const { return state_ != nullptr; }
  CancelToken token() const { return state_ ? CancelToken(state_->cancelled) : CancelToken(); }

 private:
  static void complete(const std::shared_ptr<State>& state, Value&& v) {
    std::unique_lock lock(state->mutex);
    state->finished = true;
    if (state->deliver) {
      auto deliver = std::move(state->deliver);
      state->deliver = nullptr;
      lock.unlock();
      post_delivery(state, std::move(deliver), std::move(v));
    } else {
      state->result = std::move(v);
    }
  }

  static void post_delivery(const std::shared_ptr<State>& state, std::function<void(Value&&)> deliver,
                            Value&& v) {
    auto value = std::make_shared<Value>(std::move(v));
    state->foreground->post([state, deliver = std::move(deliver), value]() mutable {
      if (state->cancelled->load()) return;
      deliver(std::move(*value));
    });
  }

  std::shared_ptr<State> state_;
};

template <class Work>
auto spawn_background(Work work) {
  using R = std::invoke_result_t<Work&, CancelToken>;
  return Task<R>::start(std::move(work), background_executor(), foreground_executor());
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

// Collapses a burst of calls into one run `delay` after the last call.
class Debouncer {
 public:
  Debouncer(Millis delay, QObject* owner) : delay_(delay), owner_(owner) {}
  void call(Job job) { timer_ = after(delay_, owner_, std::move(job)); }
  void cancel() { timer_.stop(); }
  bool pending() const { return timer_.active(); }

 private:
  Millis delay_;
  QPointer<QObject> owner_;
  Timer timer_;
};

}  // namespace kova::framework
