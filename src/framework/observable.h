// Observation: something that changes tells its observers, and an observer
// stops being called as soon as its Subscription is dropped or its owner dies.
//
//   class Counter : public Observable { public: int n = 0; void bump() { ++n; notify_observers(); } };
//   Subscription s = counter.observe(this, [this] { label->setNum(counter.n); });
//   s.detach();   // or keep `s`: dropping it ends the subscription
//
// Observers run synchronously on the UI thread, in subscription order. An
// observer may subscribe or unsubscribe others (and itself) while it runs; one
// dropped during a notification is not called again, not even later in it.
#pragma once

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace kova::framework {

namespace detail {
struct ObserverList;
}

class Subscription {
 public:
  Subscription() = default;
  Subscription(Subscription&& other) noexcept;
  Subscription& operator=(Subscription&& other) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription();

  // Ends the subscription now.
  void reset();
  // Keeps the observer for as long as its owner (and the observable) lives.
  void detach();
  // Whether the observer will still be called.
  bool active() const;

 private:
  friend class Observable;
  Subscription(std::weak_ptr<detail::ObserverList> list, std::uint64_t id) : list_(std::move(list)), id_(id) {}
  std::weak_ptr<detail::ObserverList> list_;
  std::uint64_t id_ = 0;
};

class Observable {
 public:
  Observable();
  virtual ~Observable();
  // A copy is a new value: it has no observers of its own yet.
  Observable(const Observable&);
  Observable& operator=(const Observable&) { return *this; }

  // Calls `fn` after every change until the subscription is dropped or, when
  // `owner` is given, until the owner is destroyed.
  [[nodiscard]] Subscription observe(QObject* owner, std::function<void()> fn);
  [[nodiscard]] Subscription observe(std::function<void()> fn) { return observe(nullptr, std::move(fn)); }

  // Calls every observer now.
  void notify_observers();
  std::size_t observer_count() const;

 private:
  std::shared_ptr<detail::ObserverList> list_;
};

// Several subscriptions held together, ended together (a view's member).
class Subscriptions {
 public:
  void add(Subscription s) { items_.push_back(std::move(s)); }
  Subscriptions& operator+=(Subscription s) {
    add(std::move(s));
    return *this;
  }
  void clear() { items_.clear(); }
  std::size_t size() const { return items_.size(); }

 private:
  std::vector<Subscription> items_;
};

}  // namespace kova::framework
