// A view's state as a plain model; widgets mirror it in one coalesced sync().
//
//   class TabsModel : public Model { public: std::vector<Tab> tabs; };
//   model.observe(this, [this] { sync(); }).detach();   // this widget mirrors the model
//   model.tabs.push_back(tab); model.notify();           // one sync() soon, however many calls
//
// notify() schedules one notification on the UI thread; observers (the
// mirrors) are Observable subscriptions, so they end when dropped or when their
// owner dies.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include "framework/observable.h"

namespace kova::framework {

class Model : public Observable {
 public:
  Model();
  ~Model() override;
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  // Schedules one sync of every observer on the UI thread; repeated calls before
  // it runs collapse into one.
  void notify();
  // A mirror that lives as long as `owner`.
  void add_mirror(QObject* owner, std::function<void()> sync) { observe(owner, std::move(sync)).detach(); }
  // Runs the pending sync now (tests and the first show).
  void sync_now();
  bool sync_pending() const { return *pending_; }

 private:
  std::shared_ptr<bool> pending_;
  std::shared_ptr<bool> alive_;
};

}  // namespace kova::framework
