// The process-wide application object: globals by type, executors, clock,
// action registry and keymap. One per process; lives until shutdown().
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/clock.h"
#include "framework/executor.h"

namespace kova::framework {

class ActionRegistry;
class Keymap;
class KeyDispatcher;

[[noreturn]] void fatal_missing_global(const char* type_name);

class App {
 public:
  static App& get();

  template <class T>
  T& global() {
    if (T* p = try_global<T>()) return *p;
    fatal_missing_global(typeid(T).name());
  }

  template <class T>
  T* try_global() {
    auto it = globals_.find(std::type_index(typeid(T)));
    return it == globals_.end() ? nullptr : static_cast<T*>(it->second->get());
  }

  // Installs a global, replacing (and destroying) any earlier value of the type.
  template <class T, class... A>
  T& set_global(A&&... args) {
    remove_global<T>();
    auto holder = std::make_unique<Holder<T>>(std::forward<A>(args)...);
    T* p = &holder->value;
    globals_.emplace(std::type_index(typeid(T)), std::move(holder));
    order_.push_back(std::type_index(typeid(T)));
    return *p;
  }

  template <class T>
  void remove_global() {
    auto key = std::type_index(typeid(T));
    auto it = globals_.find(key);
    if (it == globals_.end()) return;
    std::erase(order_, key);
    auto holder = std::move(it->second);
    globals_.erase(it);
  }

  // Destroys every global, last installed first.
  void clear_globals();

  Executor& foreground();
  Executor& background();
  Clock& clock();
  // Tests replace these with ManualExecutor / ManualClock; nullptr restores the defaults.
  void set_foreground(Executor* e) { foreground_override_ = e; }
  void set_background(Executor* e) { background_override_ = e; }
  void set_clock(Clock* c) { clock_override_ = c; }

  ActionRegistry& actions();
  Keymap& keymap();
  // Installs the key dispatcher on the running QApplication (idempotent).
  void install_key_dispatch();

  // Drops globals, stops background workers. Call before QApplication goes away.
  void shutdown();

 private:
  App();
  ~App();

  struct HolderBase {
    virtual ~HolderBase() = default;
    virtual void* get() = 0;
  };
  template <class T>
  struct Holder final : HolderBase {
    template <class... A>
    explicit Holder(A&&... a) : value(std::forward<A>(a)...) {}
    void* get() override { return &value; }
    T value;
  };

  std::unordered_map<std::type_index, std::unique_ptr<HolderBase>> globals_;
  std::vector<std::type_index> order_;
  std::unique_ptr<QtForegroundExecutor> foreground_;
  std::unique_ptr<ThreadPoolExecutor> background_;
  SystemClock system_clock_;
  Executor* foreground_override_ = nullptr;
  Executor* background_override_ = nullptr;
  Clock* clock_override_ = nullptr;
  std::unique_ptr<ActionRegistry> actions_;
  std::unique_ptr<Keymap> keymap_;
  KeyDispatcher* dispatcher_ = nullptr;
};

}  // namespace kova::framework
