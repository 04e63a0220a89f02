// A view's state as a plain model; widgets mirror it in one coalesced sync().
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace kova::framework {

class Model {
 public:
  Model();
  virtual ~Model();
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  // Schedules one sync() of every mirror on the UI thread; repeated calls before
  // it runs collapse into one.
  void notify();
  // Mirrors are called on sync with the model; the owner keeps the mirror alive
  // (a mirror whose owner is gone is dropped).
  void add_mirror(QObject* owner, std::function<void()> sync);
  // Runs the pending sync now (tests and the first show).
  void sync_now();
  bool sync_pending() const { return *pending_; }

 private:
  struct Mirror {
    QPointer<QObject> owner;
    std::function<void()> sync;
  };
  std::vector<Mirror> mirrors_;
  std::shared_ptr<bool> pending_;
  std::shared_ptr<bool> alive_;
};

}  // namespace kova::framework
