// A pointer to an interface that goes stale with the QObject behind it. Continuations, timers and
// prompts hold a window this way, through the interface they ask, and drop what arrives after the
// window is gone.
//
//   framework::ObjectRef<RoutingHost> weak(&window, window.transition_owner());
//   if (RoutingHost* w = weak.get()) process_open_queue(*w);   // none once the window went
#pragma once

#include <QObject>
#include <QPointer>

namespace kova::framework {

template <class T>
class ObjectRef {
 public:
  ObjectRef() = default;
  // `object` is the QObject whose lifetime `target` shares (usually the same object).
  ObjectRef(T* target, QObject* object) : object_(object), target_(target) {}
  T* get() const { return object_ ? target_ : nullptr; }
  QObject* object() const { return object_.data(); }

 private:
  QPointer<QObject> object_;
  T* target_ = nullptr;
};

}  // namespace kova::framework
