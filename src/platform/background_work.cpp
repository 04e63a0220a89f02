#include "platform/background_work.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>

namespace kova::platform {

namespace {

// The count is atomic so that a job's start and end cost no lock; only the last release takes
// the mutex, so a waiter between its check and its wait cannot miss the notification.
struct Registry {
  std::mutex mutex;
  std::condition_variable ended;
  std::atomic<int> held{0};
};

// Never destroyed: the last holders let go while the exit runs.
Registry& registry() {
  static Registry& r = *new Registry;
  return r;
}

}  // namespace

BackgroundWork::BackgroundWork() { registry().held.fetch_add(1, std::memory_order_acq_rel); }

BackgroundWork::~BackgroundWork() {
  Registry& r = registry();
  if (r.held.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  std::lock_guard lock(r.mutex);
  r.ended.notify_all();
}

bool wait_for_background_work(std::chrono::milliseconds limit) {
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  return r.ended.wait_for(lock, limit, [&] { return r.held.load(std::memory_order_acquire) == 0; });
}

int background_work_held() { return registry().held.load(std::memory_order_acquire); }

int finish_process(int code) {
  if (wait_for_background_work(kExitWait)) return code;
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace kova::platform
