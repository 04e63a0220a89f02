/*
 * Builds a system print task on request and carries its one result back to the print flow. The
 * requested handler attaches a completed handler that shares its job state and result slot, and
 * whichever delivers first fixes the result. The job state passes cancellation and a stored
 * failure between threads under a mutex; the slot hands its result to a blocked waiter, a listener
 * or both.
 */
#include "editor_view/print_task.h"

#include <algorithm>

namespace kova::editor_view {

using platform::HResult;
using platform::HResultError;

void PrintJobState::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
}

bool PrintJobState::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void PrintJobState::store_failure(HResultError failure) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(failure);
}

std::optional<HResultError> PrintJobState::stored_failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

bool PrintResultSlot::deliver(PrintOutcome outcome) {
  std::function<void(const PrintOutcome&)> listener;
  {
    std::lock_guard lock(mutex_);
    // A late result returns before anything is moved, so the first result stays as it was.
    if (result_) return false;
    result_.emplace(std::move(outcome));
    // Taken under the lock that sets result_: a listener is either stored in time to be taken here
    // or on_delivered finds the result and runs it, never both.
    listener = std::move(listener_);
  }
  // Notifying and calling happen after the lock is released, so a listener may call result()
  // without deadlocking on the non-recursive mutex.
  delivered_.notify_all();
  if (listener) listener(*result_);  // set once, never changed again
  return true;
}

void PrintResultSlot::on_delivered(std::function<void(const PrintOutcome&)> listener) {
  {
    std::lock_guard lock(mutex_);
    if (!result_) {
      // Before delivery there is room for one listener; a second registration replaces the first.
      listener_ = std::move(listener);
      return;
    }
  }
  listener(*result_);
}

std::optional<PrintOutcome> PrintResultSlot::result() const {
  std::lock_guard lock(mutex_);
  return result_;
}

PrintOutcome PrintResultSlot::wait() const {
  std::unique_lock lock(mutex_);
  // The predicate covers spurious wakeups and a result delivered before the wait began.
  delivered_.wait(lock, [this] { return result_.has_value(); });
  return *result_;
}

PrintTaskRequestedHandler::PrintTaskRequestedHandler(std::shared_ptr<PrintJobState> job,
                                                     std::shared_ptr<PrintResultSlot> slot, std::string title,
                                                     platform::PrintSourceRequested source)
    : job_(std::move(job)), slot_(std::move(slot)), title_(std::move(title)), source_(std::move(source)) {}

HResult PrintTaskRequestedHandler::invoke(platform::PrintManager*, platform::PrintTaskRequestedArgs* args) {
  auto create = [&]() -> platform::PrintResult<void> {
    if (job_->cancelled()) return HResultError::from_code(platform::kEAbort);
    if (!args) return HResultError::from_code(platform::kEPointer);
    auto request = args->request();
    if (!request) return std::move(request).error();
    if (!*request) return HResultError::from_code(platform::kEPointer);
    auto task = (*request)->create_print_task(title_, source_);
    if (!task) return std::move(task).error();
    if (!*task) return HResultError::from_code(platform::kEPointer);
    // If a later step fails, this completion handler is already attached and may still report; the
    // slot then keeps whichever result came first.
    if (auto r = (*task)->add_completed(std::make_shared<PrintTaskCompletedHandler>(job_, slot_)); !r) return r;
    auto options = (*task)->options();
    if (!options) return std::move(options).error();
    if (!*options) return HResultError::from_code(platform::kEPointer);
    auto& ranges = (*options)->page_range_options;
    ranges.allow_all_pages = true;
    ranges.allow_current_page = false;
    ranges.allow_custom_set_of_pages = true;
    auto& shown = (*options)->displayed_options;
    for (std::string_view id : {platform::standard_print_task_options::kMediaSize,
                                platform::standard_print_task_options::kCustomPageRanges}) {
      // Options already displayed are skipped, so neither id is listed twice.
      if (std::find(shown.begin(), shown.end(), id) == shown.end()) shown.emplace_back(id);
    }
    return {};
  };
  auto created = create();
  if (created) return platform::kSOk;
  const HResultError& failure = created.error();
  slot_->deliver(HResultError{platform::kEFail, "创建系统打印任务失败：" + failure.message});
  return failure.code;
}

PrintTaskCompletedHandler::PrintTaskCompletedHandler(std::shared_ptr<PrintJobState> job,
                                                     std::shared_ptr<PrintResultSlot> slot)
    : job_(std::move(job)), slot_(std::move(slot)) {}

HResult PrintTaskCompletedHandler::invoke(platform::PrintTask*, const platform::PrintTaskCompletedArgs* args) {
  auto outcome = [&]() -> PrintOutcome {
    if (!args) return HResultError::from_code(platform::kEPointer);
    auto state = args->completion();
    if (!state) return std::move(state).error();
    switch (*state) {
      case platform::PrintTaskCompletion::Submitted: return true;
      case platform::PrintTaskCompletion::Failed:
        // A failure stored in the job state says more than the bare Failed status, so it wins over
        // the general message.
        return job_->stored_failure().value_or(HResultError{platform::kEFail, "Windows 未能完成打印任务"});
      case platform::PrintTaskCompletion::Abandoned:
      // Abandoned and cancelled tasks fall out to false: not printed, but no error.
      case platform::PrintTaskCompletion::Canceled: break;
    }
    return false;
  };
  slot_->deliver(outcome());
  return platform::kSOk;
}

}  // namespace kova::editor_view
