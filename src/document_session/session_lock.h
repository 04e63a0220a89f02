// A mutex that remembers a holder that failed: when an exception unwinds through a held guard
// the mutex is marked poisoned, and every later lock fails with "lock-poisoned" instead of
// handing out data that may be half changed.
//
//   auto g = markdown_session::lock_document(cell.mutex);
//   if (!g) return g.error();      // "lock-poisoned" "Markdown 会话锁已损坏"
//   ... use the data while g lives ...
#pragma once

#include <atomic>
#include <exception>
#include <mutex>

#include "text_document/session_error.h"

namespace kova::markdown_session {

using text_document::Result;
using text_document::SessionError;

class PoisonGuard;

class PoisonMutex {
 public:
  bool poisoned() const { return poisoned_.load(); }
  // For tests: the state a failed holder leaves.
  void poison() { poisoned_.store(true); }

 private:
  friend class PoisonGuard;
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

class PoisonGuard {
 public:
  PoisonGuard(PoisonGuard&& o) noexcept : m_(o.m_), depth_(o.depth_) { o.m_ = nullptr; }
  PoisonGuard& operator=(PoisonGuard&&) = delete;
  PoisonGuard(const PoisonGuard&) = delete;
  ~PoisonGuard() { unlock(); }
  static Result<PoisonGuard> acquire(PoisonMutex& m);
  // Releases early; a released guard does nothing more.
  void unlock() {
    if (!m_) return;
    if (std::uncaught_exceptions() > depth_) m_->poisoned_.store(true);
    m_->mutex_.unlock();
    m_ = nullptr;
  }

 private:
  explicit PoisonGuard(PoisonMutex* m) : m_(m), depth_(std::uncaught_exceptions()) {}
  PoisonMutex* m_;
  int depth_;
};

inline SessionError lock_poisoned_error() {
  return SessionError::make("lock-poisoned", "Markdown 会话锁已损坏");
}

inline Result<PoisonGuard> PoisonGuard::acquire(PoisonMutex& m) {
  m.mutex_.lock();
  if (m.poisoned_.load()) {
    m.mutex_.unlock();
    return lock_poisoned_error();
  }
  return PoisonGuard(&m);
}

inline Result<PoisonGuard> lock_poisonable(PoisonMutex& m) { return PoisonGuard::acquire(m); }

// The registries' locks and the document, operation and service locks are all of this kind.
inline Result<PoisonGuard> lock_registry(PoisonMutex& m) { return lock_poisonable(m); }
inline Result<PoisonGuard> lock_document(PoisonMutex& m) { return lock_poisonable(m); }

}  // namespace kova::markdown_session
