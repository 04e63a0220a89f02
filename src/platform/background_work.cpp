#include "platform/background_work.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>

namespace kova::platform {

namespace {

struct Registry {
  std::mutex mutex;
  std::condition_variable ended;
  int held = 0;
};

// Never destroyed: the last holders let go while the exit runs.
Registry& registry() {
  static Registry& r = *new Registry;
  return r;
}

}  // namespace

BackgroundWork::BackgroundWork() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  ++r.held;
}

BackgroundWork::~BackgroundWork() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (--r.held == 0) r.ended.notify_all();
}

bool wait_for_background_work(std::chrono::milliseconds limit) {
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  return r.ended.wait_for(lock, limit, [&] { return r.held == 0; });
}

int background_work_held() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.held;
}

int finish_process(int code) {
  if (wait_for_background_work(kExitWait)) return code;
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace kova::platform
