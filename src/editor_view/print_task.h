// The two handlers of a system print task. The print flow registers the requested handler with
// the window's print manager and waits on the result slot; the handlers deliver to it at most
// once: printed, not printed, or the print system's error. Either may run on any thread.
//
//   auto job = std::make_shared<PrintJobState>();
//   auto slot = std::make_shared<PrintResultSlot>();
//   manager.add_print_task_requested(std::make_shared<PrintTaskRequestedHandler>(job, slot, title, pages));
//   manager.show_print_ui();
//   PrintOutcome outcome = slot->wait();
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/print.h"

namespace kova::editor_view {

// Printed (true), not printed (false) or the print system's error.
using PrintOutcome = platform::PrintResult<bool>;

// What the print flow shares with the handlers: its cancel flag and a failure the page
// rendering may store for the completion to report.
class PrintJobState {
 public:
  void cancel();
  bool cancelled() const;
  void store_failure(platform::HResultError failure);
  std::optional<platform::HResultError> stored_failure() const;

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  std::optional<platform::HResultError> failure_;
};

// One-shot: the first result delivered is kept and wakes the waiter; later ones are dropped.
class PrintResultSlot {
 public:
  // True when this result was the first.
  bool deliver(PrintOutcome outcome);
  std::optional<PrintOutcome> result() const;
  PrintOutcome wait() const;
  // Runs `listener` once with the result, on the thread that delivers it (at once when it is
  // already there): a flow on the UI thread awaits the print without blocking.
  void on_delivered(std::function<void(const PrintOutcome&)> listener);

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable delivered_;
  std::optional<PrintOutcome> result_;
  std::function<void(const PrintOutcome&)> listener_;
};

class PrintTaskRequestedHandler final : public platform::PrintTaskRequestedDelegate {
 public:
  PrintTaskRequestedHandler(std::shared_ptr<PrintJobState> job, std::shared_ptr<PrintResultSlot> slot,
                            std::string title, platform::PrintSourceRequested source);
  // Creates the task, listens for its completion and sets its page ranges and shown options.
  // A failure is delivered as E_FAIL "创建系统打印任务失败：…" and answered with its own code.
  platform::HResult invoke(platform::PrintManager* sender, platform::PrintTaskRequestedArgs* args) override;

 private:
  std::shared_ptr<PrintJobState> job_;
  std::shared_ptr<PrintResultSlot> slot_;
  std::string title_;
  platform::PrintSourceRequested source_;
};

class PrintTaskCompletedHandler final : public platform::PrintTaskCompletedDelegate {
 public:
  PrintTaskCompletedHandler(std::shared_ptr<PrintJobState> job, std::shared_ptr<PrintResultSlot> slot);
  // Delivers how the task ended; always S_OK.
  platform::HResult invoke(platform::PrintTask* sender, const platform::PrintTaskCompletedArgs* args) override;

 private:
  std::shared_ptr<PrintJobState> job_;
  std::shared_ptr<PrintResultSlot> slot_;
};

}  // namespace kova::editor_view
