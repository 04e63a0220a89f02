// The window's one pending document transition: a step that would change the shown document
// and had to wait, for an input-method composition to be completed or for a host that is still
// committing input. Storing a new one drops the old one unrun (its task cancelled, its watch
// ended).
//
//   transition_.store(PendingTransition{TransitionKind::Ordinary, {}, host, std::move(watch), window,
//                                       [this] { toggle_edit_lock(); }});
//   if (auto t = transition_.take()) t->request();
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "framework/task.h"
#include "framework/unique_function.h"

namespace kova::document_transitions {

enum class TransitionKind : uint8_t { Ordinary = 0, Closing = 1, None = 2 };

struct PendingTransition {
  TransitionKind kind = TransitionKind::Ordinary;
  // Completes the composition and then resumes the transition; none when the transition only
  // waits for its host. Answers the system's error text when the completion failed.
  framework::Task<std::optional<std::string>> composition;
  // The host whose change resumes the transition, and the watch on it (dropping it ends it).
  QPointer<QObject> observed_host;
  std::unique_ptr<QObject> observation;
  QPointer<QWidget> window;
  // The deferred operation, run from the start when the transition resumes.
  framework::UniqueFunction<void()> request;
  // The request locks `observed_host`: a second toggle of the lock cancels it.
  bool locks_host = false;
};

class PendingTransitionSlot {
 public:
  // Replaces (and drops unrun) the transition that was pending.
  void store(PendingTransition transition) { pending_ = std::move(transition); }
  std::optional<PendingTransition> take() { return std::exchange(pending_, std::nullopt); }
  PendingTransition* get() { return pending_ ? &*pending_ : nullptr; }
  // Drops the pending transition when it targets `entity` (its observed host); true when it did.
  bool cancel_for(const QObject* entity) {
    if (!pending_ || pending_->observed_host.data() != entity) return false;
    pending_.reset();
    return true;
  }
  bool pending() const { return pending_.has_value(); }
  // The pending transition is a lock of its host; whether it locks `entity`.
  void mark_locking() {
    if (pending_) pending_->locks_host = true;
  }
  bool locks(const QObject* entity) const {
    return pending_ && pending_->locks_host && pending_->observed_host.data() == entity;
  }
  TransitionKind kind() const { return pending_ ? pending_->kind : TransitionKind::None; }

 private:
  std::optional<PendingTransition> pending_;
};

// How the readiness check of a transition treats its host.
struct ReadinessRules {
  TransitionKind kind = TransitionKind::Ordinary;
  // Dropping an earlier transition of the closing kind also dismisses the application dialog.
  bool dismiss_dropped_close = true;
  // A host with a view awaiting it goes on at once (a close of a document that cannot commit).
  bool skip_when_awaiting = false;
};
enum class Readiness : uint8_t { Ready, Waiting, Refused };

}  // namespace kova::document_transitions
