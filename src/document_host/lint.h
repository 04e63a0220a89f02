// The process-wide lint slot: one permit, granted in request order. A waiting job holds no
// thread: its start is queued as a callback and run by whoever hands the permit on.
//
//   LintSlot::process().acquire(token, [] { /* post the job; it calls release() */ },
//                               [](SessionError e) { /* lint-cancelled or lint-closed */ });
#pragma once

#include <deque>
#include <mutex>

#include "document_host/workspace_queries.h"
#include "framework/unique_function.h"
#include "text_document/session_error.h"

namespace kova::host {

class LintSlot {
 public:
  using Granted = framework::UniqueFunction<void()>;
  using Refused = framework::UniqueFunction<void(text_document::SessionError)>;

  static LintSlot& process();

  // `granted` runs now (slot free) or on the thread that releases the permit to it. A waiter
  // whose token is set by its turn leaves the queue with "lint-cancelled".
  void acquire(Token token, Granted granted, Refused refused);
  // Hands the permit to the next waiter, or frees the slot.
  void release();
  // Refuses every waiter and every later request with "lint-closed".
  void close();
  size_t waiting() const;
  bool held() const;

 private:
  struct Waiter {
    Token token;
    Granted granted;
    Refused refused;
  };
  mutable std::mutex mutex_;
  std::deque<Waiter> waiters_;
  bool held_ = false;
  bool closed_ = false;
};

text_document::SessionError lint_closed_error();
// Lint jobs of the process that got past the slot and read a document.
uint64_t lint_jobs_run();

}  // namespace kova::host
