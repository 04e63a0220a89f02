/*
 * Keeps the observers in a shared list that subscriptions refer to weakly, by id, so a
 * subscription may outlast its observable. Dropping a subscription and destroying an owner both
 * end in ObserverList::remove(), which takes the entry out and marks it dead. notify_observers()
 * walks a copy of the list and skips the marked entries.
 */
#include "framework/observable.h"

#include <QObject>

#include <algorithm>

#include "framework/executor.h"

namespace kova::framework {

namespace detail {

struct Observer {
  std::uint64_t id = 0;
  // Needed because a null `owner` alone could mean that none was given or that it has died.
  bool owned = false;  // whether the observer ends with `owner`
  QPointer<QObject> owner;
  std::function<void()> fn;
  bool alive = true;
  QMetaObject::Connection owner_gone;
};

struct ObserverList {
  std::uint64_t next_id = 1;
  std::vector<std::shared_ptr<Observer>> observers;

  void remove(std::uint64_t id) {
    auto it = std::find_if(observers.begin(), observers.end(), [id](const auto& o) { return o->id == id; });
    if (it == observers.end()) return;
    // This copy keeps the observer alive past the erase, for the mark and the disconnect.
    auto observer = *it;
    observers.erase(it);
    observer->alive = false;
    QObject::disconnect(observer->owner_gone);
  }
  std::shared_ptr<Observer> find(std::uint64_t id) const {
    for (const auto& o : observers) {
      if (o->id == id) return o;
    }
    return nullptr;
  }
};

}  // namespace detail

// The moved-from handle is left with id 0, which no observer has since ids start at 1, so its
// destructor removes nothing.
Subscription::Subscription(Subscription&& other) noexcept
    : list_(std::move(other.list_)), id_(std::exchange(other.id_, 0)) {}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    reset();
    list_ = std::move(other.list_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

Subscription::~Subscription() { reset(); }

void Subscription::reset() {
  if (auto list = list_.lock(); list && id_) list->remove(id_);
  list_.reset();
  id_ = 0;
}

// Only the handle is emptied: the entry stays in the list, and the later reset() in the destructor
// finds nothing to remove.
void Subscription::detach() {
  list_.reset();
  id_ = 0;
}

bool Subscription::active() const {
  auto list = list_.lock();
  if (!list || !id_) return false;
  auto o = list->find(id_);
  return o && o->alive && (!o->owned || o->owner);
}

Observable::Observable() : list_(std::make_shared<detail::ObserverList>()) {}
Observable::Observable(const Observable&) : Observable() {}
Observable::~Observable() {
  // Owner connections must not outlive the list they point into.
  for (auto& o : list_->observers) QObject::disconnect(o->owner_gone);
}

Subscription Observable::observe(QObject* owner, std::function<void()> fn) {
  assert_ui_thread("Observable::observe");
  auto observer = std::make_shared<detail::Observer>();
  observer->id = list_->next_id++;
  observer->owned = owner != nullptr;
  observer->owner = owner;
  observer->fn = std::move(fn);
  if (owner) {
    // Weak, since a strong reference in the owner's connection would keep the list alive after the
    // observable is gone.
    std::weak_ptr<detail::ObserverList> weak = list_;
    const auto id = observer->id;
    observer->owner_gone = QObject::connect(owner, &QObject::destroyed, [weak, id] {
      if (auto list = weak.lock()) list->remove(id);
    });
  }
  list_->observers.push_back(observer);
  return Subscription(list_, observer->id);
}

void Observable::notify_observers() {
  assert_ui_thread("Observable::notify_observers");
  // A snapshot: observers may change the list while they run.
  auto snapshot = list_->observers;
  // Holds the list for the whole loop, even if an observer destroys this object.
  auto keep = list_;
  for (const auto& o : snapshot) {
    // An entry removed by an earlier observer in this run is still in the copy; the mark is what
    // skips it.
    if (!o->alive) continue;
    if (o->owned && !o->owner) continue;
    o->fn();
  }
}

std::size_t Observable::observer_count() const {
  return static_cast<std::size_t>(std::count_if(list_->observers.begin(), list_->observers.end(), [](const auto& o) {
    return o->alive && (!o->owned || o->owner);
  }));
}

}  // namespace kova::framework
