// Objects made one after another, each free to borrow the ones made before it, and destroyed
// in the reverse order: the order of the statements that make them is the whole rule.
//
//   build_order::Parts parts;
//   auto& pool = parts.make<Pool>();
//   auto& queue = parts.make<Queue>(pool);          // borrows `pool`
//   auto& host = parts.adopt(make_host(queue));     // a `std::unique_ptr` made elsewhere
//   parts.clear();                                  // `host`, `queue`, then `pool`
//
// Dropping the `Parts` clears it. A part is destroyed after it leaves the list, so its
// destructor still finds every earlier part alive; one made while `clear` runs goes next.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace kova::build_order {

class Parts {
 public:
  Parts() = default;
  Parts(const Parts&) = delete;
  Parts& operator=(const Parts&) = delete;
  ~Parts() { clear(); }

  template <class T, class... Args>
  T& make(Args&&... args) {
    return adopt(std::make_unique<T>(std::forward<Args>(args)...));
  }

  // Takes over a part made elsewhere; it is destroyed as a `T` (through a virtual destructor
  // when `T` is an interface).
  template <class T>
  T& adopt(std::unique_ptr<T> part) {
    T& held = *part;
    items_.reserve(items_.size() + 1);  // nothing throws once the part is released
    items_.emplace_back(part.release(), [](void* p) { delete static_cast<T*>(p); });
    return held;
  }

  // Destroys the parts, newest first.
  void clear() {
    while (!items_.empty()) {
      Item last = std::move(items_.back());
      items_.pop_back();
      last.reset();
    }
  }

  size_t size() const { return items_.size(); }

 private:
  using Item = std::unique_ptr<void, void (*)(void*)>;
  std::vector<Item> items_;
};

}  // namespace kova::build_order
