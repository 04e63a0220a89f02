// Typed events of an entity: subscribers receive each emitted value, and a
// subscription ends when dropped or when its owner dies (as with Observable).
//
//   class Field { public: framework::Events<FieldEvent> events; };
//   field.events.subscribe(this, [this](const FieldEvent& e) { on_field(e); }).detach();
//   field.events.send(FieldEvent{FieldEvent::Changed});
//
// Subscribers run synchronously, in subscription order; a send from inside a
// subscriber delivers the inner value to everyone before the outer one goes on.
#pragma once

#include <functional>
#include <utility>

#include "framework/observable.h"

namespace kova::framework {

template <class E>
class Events {
 public:
  [[nodiscard]] Subscription subscribe(QObject* owner, std::function<void(const E&)> fn) {
    return list_.observe(owner, [this, fn = std::move(fn)] {
      if (current_) fn(*current_);
    });
  }
  [[nodiscard]] Subscription subscribe(std::function<void(const E&)> fn) { return subscribe(nullptr, std::move(fn)); }

  void send(const E& event) {
    const E* outer = std::exchange(current_, &event);
    list_.notify_observers();
    current_ = outer;
  }
  std::size_t subscriber_count() const { return list_.observer_count(); }

 private:
  Observable list_;
  const E* current_ = nullptr;
};

}  // namespace kova::framework
