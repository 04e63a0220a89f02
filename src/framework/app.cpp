/*
 * Holds the application's shared services (executors, clock, action registry, keymap and typed
 * globals) and builds timers, debouncing and throttling on the foreground executor. Executors are
 * made by start() or on first use, and an override takes precedence over them. shutdown() takes
 * everything down in a fixed order so that jobs end before the objects they may use; start() can
 * then be called again. Each timer job shares a flag with its handle and checks both flag and
 * owner before it runs.
 */
#include "framework/app.h"

#include <QCoreApplication>

#include <cxxabi.h>

#include <algorithm>

#include "framework/actions.h"
#include "framework/dispatch.h"
#include "framework/keymap.h"
#include "framework/task.h"

namespace kova::framework {

void fatal_missing_global(const char* type_name) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type_name, nullptr, nullptr, &status);
  std::fprintf(stderr, "application-wide object missing: %s\n", status == 0 ? demangled : type_name);
  // The demangled name is malloc'd by the ABI call, or null on failure, which free accepts.
  std::free(demangled);
  std::abort();
}

App::App()
    : cancel_flag_(std::make_shared<std::atomic<bool>>(false)),
      actions_(std::make_unique<ActionRegistry>()),
      keymap_(std::make_unique<Keymap>()) {}

App::~App() = default;

App& App::get() {
  // Leaked on purpose: globals are cleared explicitly in shutdown(), and a static
  // destructor running after QApplication is gone would touch dead Qt objects.
  static App* app = new App;
  return *app;
}

void App::clear_globals() { remove_globals_from(0); }

// Removes the newest globals until n remain: with five installed and n = 3, the fifth goes first,
// then the fourth.
void App::remove_globals_from(std::size_t n) {
  assert_ui_thread("App::remove_globals_from");
  while (order_.size() > n) {
    auto key = order_.back();
    order_.pop_back();
    auto it = globals_.find(key);
    if (it == globals_.end()) continue;
    // Taken out of the map before it is destroyed, so a destructor that uses the globals sees a
    // consistent map without its own entry.
    auto holder = std::move(it->second);
    globals_.erase(it);
    holder.reset();
  }
}

// Each Observable is allocated separately, so the returned reference survives growth of the map,
// until shutdown() clears it.
Observable& App::observers_of(std::type_index key) {
  auto& slot = global_observers_[key];
  if (!slot) slot = std::make_unique<Observable>();
  return *slot;
}

void App::notify_global(std::type_index key) {
  auto it = global_observers_.find(key);
  if (it != global_observers_.end()) it->second->notify_observers();
}

void App::create_executors() {
  std::lock_guard lock(executors_mutex_);
  if (!foreground_) foreground_ = std::make_unique<QtForegroundExecutor>();
  if (!background_) background_ = std::make_unique<ThreadPoolExecutor>(0, "kova-background");
  if (!blocking_) blocking_ = std::make_unique<ThreadPoolExecutor>(4, "kova-blocking");
}

void App::start() {
  assert_ui_thread("App::start");
  {
    // After a shutdown (tests), tasks start with a flag that is not cancelled.
    std::lock_guard lock(cancel_mutex_);
    // Replaced, not reset: tasks from before the shutdown keep the old flag and stay cancelled.
    if (cancel_flag_->load()) cancel_flag_ = std::make_shared<std::atomic<bool>>(false);
  }
  create_executors();
  // A repeated start() must not install a second event filter, which would see each key twice.
  if (dispatcher_) return;
  auto* app = QCoreApplication::instance();
  if (!app) return;
  dispatcher_ = new KeyDispatcher(app);
  app->installEventFilter(dispatcher_);
}

Executor& App::foreground() {
  // Checked before the lock, so an overridden executor is never created just to be bypassed.
  if (Executor* e = foreground_override_.load()) return *e;
  std::lock_guard lock(executors_mutex_);
  if (!foreground_) foreground_ = std::make_unique<QtForegroundExecutor>();
  return *foreground_;
}

Executor& App::background() {
  if (Executor* e = background_override_.load()) return *e;
  std::lock_guard lock(executors_mutex_);
  if (!background_) background_ = std::make_unique<ThreadPoolExecutor>(0, "kova-background");
  return *background_;
}

Executor& App::blocking() {
  if (Executor* e = blocking_override_.load()) return *e;
  std::lock_guard lock(executors_mutex_);
  if (!blocking_) blocking_ = std::make_unique<ThreadPoolExecutor>(4, "kova-blocking");
  return *blocking_;
}

Clock& App::clock() {
  Clock* c = clock_override_.load();
  return c ? *c : system_clock_;
}

ActionRegistry& App::actions() { return *actions_; }
Keymap& App::keymap() { return *keymap_; }

// Returns a copy made under the lock, because start() may swap the pointer.
std::shared_ptr<std::atomic<bool>> App::cancel_flag() {
  std::lock_guard lock(cancel_mutex_);
  return cancel_flag_;
}

void App::shutdown() {
  assert_ui_thread("App::shutdown");
  std::unique_ptr<ThreadPoolExecutor> background, blocking;
  {
    std::lock_guard lock(executors_mutex_);
    // Moved out so that the joins below happen without the mutex; a running job asking for an
    // executor would otherwise wait on shutdown() while shutdown() waits on it.
    background = std::move(background_);
    blocking = std::move(blocking_);
  }
  // 1. Queued jobs are dropped first: a worker that a cancelled task frees
  // must find nothing left to start.
  if (background) background->drop_queued();
  if (blocking) blocking->drop_queued();
  // 2. Every running task sees its token cancelled, and so does every task
  // started from now on.
  cancel_flag()->store(true);
  // 3. Running jobs end and the workers are joined, so no task can still read
  // a global below.
  if (background) background->shutdown();
  if (blocking) blocking->shutdown();
  // 4. Globals, last installed first.
  clear_globals();
  // Goes after the globals, whose destructors may still notify observers.
  global_observers_.clear();
  if (dispatcher_) {
    delete dispatcher_;
    dispatcher_ = nullptr;
  }
  std::unique_ptr<QtForegroundExecutor> foreground;
  {
    std::lock_guard lock(executors_mutex_);
    foreground = std::move(foreground_);
  }
  // 5. The foreground's undelivered jobs die here, and their captures may still post to a pool
  // they hold: the stopped pools, which refuse every job, are freed only after them.
  foreground.reset();
  background.reset();
  blocking.reset();
}

Executor& foreground_executor() { return App::get().foreground(); }
Executor& background_executor() { return App::get().background(); }
Executor& blocking_executor() { return App::get().blocking(); }
std::shared_ptr<std::atomic<bool>> app_cancel_flag() { return App::get().cancel_flag(); }

namespace {
// Reposts after each run, so runs never overlap or pile up: a 100 ms period with a 30 ms job
// starts about every 130 ms. The job is shared, which keeps its captured state from one run to the
// next.
void schedule_every(std::shared_ptr<std::atomic<bool>> alive, QPointer<QObject> owner, Millis period,
                    std::shared_ptr<Job> job) {
  foreground_executor().post_after(period, [alive, owner, period, job] {
    if (!alive->load() || !owner) return;
    (*job)();
    // Tested again because the job may have stopped the timer or destroyed the owner.
    if (alive->load() && owner) schedule_every(alive, owner, period, job);
  });
}
}  // namespace

Timer after(Millis delay, QObject* owner, Job job) {
  Timer t;
  t.alive_ = std::make_shared<std::atomic<bool>>(true);
  auto alive = t.alive_;
  QPointer<QObject> weak(owner);
  foreground_executor().post_after(delay, [alive, weak, job = std::move(job)] {
    if (!alive->load() || !weak) return;
    // Marked spent before the job runs, so the job can arm a new timer in its place.
    alive->store(false);
    job();
  });
  return t;
}

Timer every(Millis period, QObject* owner, Job job) {
  Timer t;
  t.alive_ = std::make_shared<std::atomic<bool>>(true);
  schedule_every(t.alive_, QPointer<QObject>(owner), period, std::make_shared<Job>(std::move(job)));
  return t;
}

Debouncer::Debouncer(Millis delay, QObject* owner, DebounceOptions options)
    : delay_(delay), owner_(owner), options_(options) {}

// Calls move the deadline but leave a running timer alone; the timer checks the deadline when it
// fires. With a 100 ms delay and calls at 0 and 60, it fires at 100, rearms for 60 and runs the
// second job at 160.
void Debouncer::call(Job job) {
  const Instant now = App::get().clock().now();
  const bool quiet = !last_call_ || now - *last_call_ >= delay_;
  last_call_ = now;
  if (quiet && !job_) {
    burst_mark_ = now;
    // A leading run keeps its distance from the last run too.
    if (options_.leading && (!last_run_ || now - *last_run_ >= delay_)) {
      last_run_ = now;
      job();
      return;
    }
  }
  job_ = std::move(job);
  deadline_ = now + delay_;
  // Caps the postponement: with a delay of 100, max_wait of 250 and a call every 50 ms, the job
  // runs at 250 rather than never.
  if (options_.max_wait) deadline_ = std::min(deadline_, burst_mark_ + *options_.max_wait);
  // The cap can already lie in the past, hence the floor of zero; rounding up avoids waking before
  // the deadline.
  if (!timer_.active()) arm(std::max(Millis(0), std::chrono::ceil<Millis>(deadline_ - now)));
}

// The call and run times are kept, so a call soon after cancelling still counts as part of the
// burst.
void Debouncer::cancel() {
  timer_.stop();
  job_ = nullptr;
}

void Debouncer::arm(Millis delay) {
  timer_ = after(delay, owner_, [this] {
    const Instant now = App::get().clock().now();
    if (now < deadline_) {
      arm(std::chrono::ceil<Millis>(deadline_ - now));
      return;
    }
    // Under steady calls, the next max_wait is measured from this run.
    burst_mark_ = now;
    last_run_ = now;
    // Moved out first, so that the job may use call() to queue a successor.
    Job job = std::move(job_);
    job_ = nullptr;
    if (job) job();
  });
}

Throttle::Throttle(Millis period, QObject* owner) : period_(period), owner_(owner) {}

// The first call runs at once; later ones within the period replace each other. With a period of
// 100 and calls at 0, 30 and 70, the first runs at 0, the third at 100, and the second is dropped.
void Throttle::call(Job job) {
  const Instant now = App::get().clock().now();
  if (!job_ && (!last_run_ || now - *last_run_ >= period_)) {
    last_run_ = now;
    job();
    return;
  }
  job_ = std::move(job);
  if (timer_.active()) return;
  // last_run_ is set by now, since the very first call takes the branch above.
  const Millis wait = std::max(Millis(0), std::chrono::ceil<Millis>(*last_run_ + period_ - now));
  timer_ = after(wait, owner_, [this] {
    last_run_ = App::get().clock().now();
    Job kept = std::move(job_);
    job_ = nullptr;
    if (kept) kept();
  });
}

// Keeps last_run_, so the period still limits the next call.
void Throttle::cancel() {
  timer_.stop();
  job_ = nullptr;
}

}  // namespace kova::framework
