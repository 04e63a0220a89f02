#include "framework/app.h"

#include <QCoreApplication>

#include <cxxabi.h>

#include "framework/actions.h"
#include "framework/dispatch.h"
#include "framework/keymap.h"
#include "framework/task.h"

namespace kova::framework {

void fatal_missing_global(const char* type_name) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type_name, nullptr, nullptr, &status);
  std::fprintf(stderr, "application-wide object missing: %s\n", status == 0 ? demangled : type_name);
  std::free(demangled);
  std::abort();
}

App::App() : actions_(std::make_unique<ActionRegistry>()), keymap_(std::make_unique<Keymap>()) {}

App::~App() = default;

App& App::get() {
  // Leaked on purpose: globals are cleared explicitly in shutdown(), and a static
  // destructor running after QApplication is gone would touch dead Qt objects.
  static App* app = new App;
  return *app;
}

void App::clear_globals() {
  while (!order_.empty()) {
    auto key = order_.back();
    order_.pop_back();
    auto it = globals_.find(key);
    if (it == globals_.end()) continue;
    auto holder = std::move(it->second);
    globals_.erase(it);
    holder.reset();
  }
}

Executor& App::foreground() {
  if (foreground_override_) return *foreground_override_;
  if (!foreground_) foreground_ = std::make_unique<QtForegroundExecutor>();
  return *foreground_;
}

Executor& App::background() {
  if (background_override_) return *background_override_;
  if (!background_) background_ = std::make_unique<ThreadPoolExecutor>(0, "kova-background");
  return *background_;
}

Clock& App::clock() { return clock_override_ ? *clock_override_ : system_clock_; }

ActionRegistry& App::actions() { return *actions_; }
Keymap& App::keymap() { return *keymap_; }

void App::install_key_dispatch() {
  if (dispatcher_) return;
  auto* app = QCoreApplication::instance();
  if (!app) return;
  dispatcher_ = new KeyDispatcher(app);
  app->installEventFilter(dispatcher_);
}

void App::shutdown() {
  clear_globals();
  background_.reset();
  if (dispatcher_) {
    delete dispatcher_;
    dispatcher_ = nullptr;
  }
  foreground_.reset();
}

Executor& foreground_executor() { return App::get().foreground(); }
Executor& background_executor() { return App::get().background(); }

namespace {
void schedule_every(std::shared_ptr<std::atomic<bool>> alive, QPointer<QObject> owner, Millis period,
                    std::shared_ptr<Job> job) {
  foreground_executor().post_after(period, [alive, owner, period, job] {
    if (!alive->load() || !owner) return;
    (*job)();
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

}  // namespace kova::framework
