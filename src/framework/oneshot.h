// A one-shot channel: one value from one sender to one receiver. A dialog keeps the sender and
// answers once, or drops it when it goes away unanswered; the waiting side keeps the receiver.
//
//   auto [tx, rx] = framework::oneshot<int>();
//   rx.on_ready([] { ... });   // called once: a value arrived or the sender is gone
//   tx.send(1);                // false when the receiver was dropped
//   if (auto v = rx.take()) use(*v);
//
// Both halves are thread-safe. The readiness callback runs on the thread that sends, drops the
// sender or registers the callback, so it should only post work to an executor.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "framework/unique_function.h"

namespace kova::framework {

namespace oneshot_detail {

template <class T>
struct Shared {
  std::mutex mutex;
  std::optional<T> value;
  bool sender_gone = false;
  bool receiver_gone = false;
  UniqueFunction<void()> ready;

  // Takes the callback out when the channel has become ready; it is run unlocked.
  UniqueFunction<void()> take_ready_locked() {
    if (!ready || (!value && !sender_gone)) return {};
    return std::move(ready);
  }
};

}  // namespace oneshot_detail

template <class T>
class OneShotSender {
 public:
  OneShotSender() = default;
  explicit OneShotSender(std::shared_ptr<oneshot_detail::Shared<T>> shared) : shared_(std::move(shared)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      close();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  ~OneShotSender() { close(); }

  // Delivers the value; false when the receiver is gone or a value was already sent.
  bool send(T value) {
    if (!shared_) return false;
    UniqueFunction<void()> ready;
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->receiver_gone || shared_->value) return false;
      shared_->value = std::move(value);
      ready = shared_->take_ready_locked();
    }
    shared_.reset();
    if (ready) ready();
    return true;
  }
  bool receiver_alive() const {
    if (!shared_) return false;
    std::lock_guard lock(shared_->mutex);
    return !shared_->receiver_gone;
  }
  // Gives up without an answer.
  void close() {
    if (!shared_) return;
    UniqueFunction<void()> ready;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->sender_gone = true;
      ready = shared_->take_ready_locked();
    }
    shared_.reset();
    if (ready) ready();
  }

 private:
  std::shared_ptr<oneshot_detail::Shared<T>> shared_;
};

template <class T>
class OneShotReceiver {
 public:
  OneShotReceiver() = default;
  explicit OneShotReceiver(std::shared_ptr<oneshot_detail::Shared<T>> shared) : shared_(std::move(shared)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&& other) noexcept {
    if (this != &other) {
      close();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  ~OneShotReceiver() { close(); }

  // A value has arrived or the sender is gone.
  bool ready() const {
    if (!shared_) return true;
    std::lock_guard lock(shared_->mutex);
    return shared_->value || shared_->sender_gone;
  }
  // The value, once; none while waiting, after the sender left without one, or after close().
  std::optional<T> take() {
    if (!shared_) return std::nullopt;
    std::lock_guard lock(shared_->mutex);
    std::optional<T> out = std::move(shared_->value);
    shared_->value.reset();
    return out;
  }
  // `fn` runs once when the channel becomes ready (at once when it already is). Replaces an
  // earlier callback.
  void on_ready(UniqueFunction<void()> fn) {
    if (!shared_) {
      fn();
      return;
    }
    UniqueFunction<void()> ready;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->ready = std::move(fn);
      ready = shared_->take_ready_locked();
    }
    if (ready) ready();
  }
  // Refuses later answers; the sender's send() then reports false.
  void close() {
    if (!shared_) return;
    UniqueFunction<void()> dropped;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->receiver_gone = true;
      dropped = std::move(shared_->ready);
    }
    shared_.reset();
  }
  bool valid() const { return shared_ != nullptr; }

 private:
  std::shared_ptr<oneshot_detail::Shared<T>> shared_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> oneshot() {
  auto shared = std::make_shared<oneshot_detail::Shared<T>>();
  return {OneShotSender<T>(shared), OneShotReceiver<T>(shared)};
}

}  // namespace kova::framework
