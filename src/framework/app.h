// The process-wide application object: globals by type, executors, clock,
// action registry and keymap. One per process; lives until shutdown().
//
//   App& app = App::get();
//   app.set_global<Theme>(Theme::builtin_default());
//   Subscription s = app.observe_global<Theme>(this, [this] { restyle(); });
//   app.update_global<Theme>([](Theme& t) { t.dark = true; });   // observers run
//
// Globals are UI-thread objects: installing, replacing, updating and removing
// them happens on the UI thread (debug builds check). A type keeps its place in
// the destruction order when its value is replaced; shutdown() cancels every
// task, drops queued jobs and joins the pools before any global is destroyed.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/clock.h"
#include "framework/executor.h"
#include "framework/observable.h"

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

  // Installs a global. Replacing an earlier value destroys it, keeps the type's
  // place in the destruction order and notifies the type's observers.
  template <class T, class... A>
  T& set_global(A&&... args) {
    assert_ui_thread("App::set_global");
    const auto key = std::type_index(typeid(T));
    auto fresh = std::make_unique<Holder<T>>(std::forward<A>(args)...);
    T* p = &fresh->value;
    auto it = globals_.find(key);
    if (it != globals_.end()) {
      std::unique_ptr<HolderBase> old = std::exchange(it->second, std::move(fresh));
      old.reset();
      notify_global(key);
    } else {
      globals_.emplace(key, std::move(fresh));
      order_.push_back(key);
    }
    return *p;
  }

  // Changes a global in place, then notifies its observers.
  template <class T, class Fn>
  void update_global(Fn&& fn) {
    assert_ui_thread("App::update_global");
    std::forward<Fn>(fn)(global<T>());
    notify_global(std::type_index(typeid(T)));
  }

  // Observes changes of a global (replacement or update_global), whether or not
  // it is installed yet.
  template <class T>
  [[nodiscard]] Subscription observe_global(QObject* owner, std::function<void()> fn) {
    return observers_of(std::type_index(typeid(T))).observe(owner, std::move(fn));
  }

  template <class T>
  void remove_global() {
    assert_ui_thread("App::remove_global");
    auto key = std::type_index(typeid(T));
    auto it = globals_.find(key);
    if (it == globals_.end()) return;
    std::erase(order_, key);
    auto holder = std::move(it->second);
    globals_.erase(it);
  }

  // Destroys every global, last installed first.
  void clear_globals();
  // How many globals are installed; remove_globals_from(n) destroys those
  // installed after the first n, last first (test scopes).
  std::size_t global_count() const { return order_.size(); }
  void remove_globals_from(std::size_t n);

  // Creates the executors and installs the key dispatcher on the running
  // QApplication. Idempotent; start-up calls it before anything is posted.
  void start();
  void install_key_dispatch() { start(); }

  Executor& foreground();
  Executor& background();  // CPU work
  Executor& blocking();    // work that waits on disks, locks or the network
  Clock& clock();
  // Tests replace these with ManualExecutor / ManualClock; nullptr restores the defaults.
  void set_foreground(Executor* e) { foreground_override_ = e; }
  void set_background(Executor* e) { background_override_ = e; }
  void set_blocking(Executor* e) { blocking_override_ = e; }
  void set_clock(Clock* c) { clock_override_ = c; }

  ActionRegistry& actions();
  Keymap& keymap();
  KeyDispatcher* key_dispatcher() const { return dispatcher_; }

  // The flag every CancelToken also reads.
  std::shared_ptr<std::atomic<bool>> cancel_flag();

  // Drops queued jobs, cancels every task and joins both pools, then destroys
  // the globals, the key dispatcher and the foreground executor. Call before
  // QApplication goes away. A later start() begins afresh (tests), with a new
  // cancel flag.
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

  Observable& observers_of(std::type_index key);
  void notify_global(std::type_index key);
  void create_executors();

  std::unordered_map<std::type_index, std::unique_ptr<HolderBase>> globals_;
  std::vector<std::type_index> order_;
  std::unordered_map<std::type_index, std::unique_ptr<Observable>> global_observers_;

  std::mutex executors_mutex_;
  std::unique_ptr<QtForegroundExecutor> foreground_;
  std::unique_ptr<ThreadPoolExecutor> background_;
  std::unique_ptr<ThreadPoolExecutor> blocking_;
  std::mutex cancel_mutex_;
  std::shared_ptr<std::atomic<bool>> cancel_flag_;
  SystemClock system_clock_;
  std::atomic<Executor*> foreground_override_{nullptr};
  std::atomic<Executor*> background_override_{nullptr};
  std::atomic<Executor*> blocking_override_{nullptr};
  std::atomic<Clock*> clock_override_{nullptr};
  std::unique_ptr<ActionRegistry> actions_;
  std::unique_ptr<Keymap> keymap_;
  KeyDispatcher* dispatcher_ = nullptr;
};

}  // namespace kova::framework
