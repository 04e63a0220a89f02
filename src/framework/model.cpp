#include "framework/model.h"

#include "framework/task.h"

namespace kova::framework {

Model::Model() : pending_(std::make_shared<bool>(false)), alive_(std::make_shared<bool>(true)) {}

Model::~Model() { *alive_ = false; }

void Model::notify() {
  if (*pending_) return;
  *pending_ = true;
  std::weak_ptr<bool> alive = alive_;
  foreground_executor().post([this, alive] {
    auto a = alive.lock();
    if (!a || !*a) return;
    sync_now();
  });
}

void Model::add_mirror(QObject* owner, std::function<void()> sync) {
  mirrors_.push_back(Mirror{QPointer<QObject>(owner), std::move(sync)});
}

void Model::sync_now() {
  *pending_ = false;
  std::erase_if(mirrors_, [](const Mirror& m) { return m.owner.isNull(); });
  // Index loop: a mirror may add another mirror while syncing.
  for (size_t i = 0; i < mirrors_.size(); ++i) {
    if (mirrors_[i].owner) {
      auto sync = mirrors_[i].sync;
      sync();
    }
  }
}

}  // namespace kova::framework
