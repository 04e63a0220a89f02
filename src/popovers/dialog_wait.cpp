/*
 * Turns the numeric answer of a dialog into its caller's choice type and hands it to a callback on
 * the foreground executor. Each function picks a receiver, or an already closed channel when there
 * is none, and gives it to wait_for_answer with a lambda that translates the number. So a missing
 * channel and a dropped sender end in the same no-answer choice.
 */
#include "popovers/dialog_wait.h"

namespace kova::dialogs {

DialogWait await_dialog_choice(std::optional<framework::OneShotReceiver<int>> answer,
                               std::optional<framework::OneShotReceiver<int>> confirmation,
                               framework::Executor& foreground, framework::UniqueFunction<void(uint8_t)> done) {
  if (answer) {
    std::shared_ptr<void> confirm;
    // The confirmation is not read here; it is only kept so that it closes together with the
    // answer channel. The shared_ptr<void> still remembers the receiver's own destructor.
    if (confirmation) confirm = std::make_shared<framework::OneShotReceiver<int>>(std::move(*confirmation));
    return wait_detail::wait_for_answer<int>(
        std::move(*answer), foreground,
        [done = std::move(done)](std::optional<int> got) mutable {
          // Only 0 and 1 pass through: a 5 and a missing answer both become 2.
          done(got && (*got == 0 || *got == 1) ? static_cast<uint8_t>(*got) : uint8_t{2});
        },
        std::move(confirm));
  }
  framework::OneShotReceiver<int> receiver =
      confirmation ? std::move(*confirmation) : wait_detail::unanswered<int>();
  return wait_detail::wait_for_answer<int>(std::move(receiver), foreground,
                                           [done = std::move(done)](std::optional<int> got) mutable {
                                             done(got && *got == 1 ? uint8_t{1} : uint8_t{2});
                                           });
}

DialogWait await_dialog_choice(ClosePrompt prompt, framework::Executor& foreground,
                               framework::UniqueFunction<void(CloseChoice)> done) {
  framework::OneShotReceiver<int> receiver =
      prompt.receiver ? std::move(*prompt.receiver) : wait_detail::unanswered<int>();
  return wait_detail::wait_for_answer<int>(
      std::move(receiver), foreground,
      [question = prompt.question, done = std::move(done)](std::optional<int> got) mutable {
        // The question travels with the callback because the same number means different things: 0
        // is Save for unsaved changes but Cancel after a failed close.
        done(close_choice(question, got));
      });
}

DialogWait await_delete_choice(DeletePrompt prompt, framework::Executor& foreground,
                               framework::UniqueFunction<void(DeleteChoice)> done) {
  framework::OneShotReceiver<int> receiver =
      prompt.receiver ? std::move(*prompt.receiver) : wait_detail::unanswered<int>();
  return wait_detail::wait_for_answer<int>(
      std::move(receiver), foreground,
      [has_unsaved = prompt.has_unsaved, done = std::move(done)](std::optional<int> got) mutable {
        done(delete_choice(has_unsaved, got));
      });
}

}  // namespace kova::dialogs

namespace kova::secondary {

dialogs::DialogWait await_choice(std::optional<framework::OneShotReceiver<int>> receiver, std::uint64_t fallback,
                                 framework::Executor& foreground, framework::UniqueFunction<void(PromptAnswer)> done) {
  return await_dialog_choice<int>(std::move(receiver), static_cast<int>(fallback), foreground,
                                  [done = std::move(done)](int raw) mutable {
                                    // Fallback and real answer both arrive as an int and go
                                    // through the same unpacking.
                                    done(PromptAnswer::unpack(static_cast<std::uint64_t>(raw)));
                                  });
}

}  // namespace kova::secondary
