/*
 * Collapses repeated change notices into one posted run of the observers.
 */
#include "framework/model.h"

#include "framework/task.h"

namespace kova::framework {

Model::Model() : pending_(std::make_shared<bool>(false)), alive_(std::make_shared<bool>(true)) {}

Model::~Model() { *alive_ = false; }

void Model::notify() {
  if (*pending_) return;
  *pending_ = true;
  std::weak_ptr<bool> alive = alive_;
  // The task may outlive the model, so the shared flag is checked before `this` is used.
  foreground_executor().post([this, alive] {
    auto a = alive.lock();
    if (!a || !*a) return;
    sync_now();
  });
}

// The flag is cleared before the observers run, so a notify() from one of them schedules another
// sync.
void Model::sync_now() {
  *pending_ = false;
  notify_observers();
}

}  // namespace kova::framework
