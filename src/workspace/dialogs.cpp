/*
 * Turns the reply of a dialog's one-shot channel into one uint8_t for a callback, where 2 means
 * that no accepted choice was made.
 */
#include "workspace/dialogs.h"

namespace kova::dialogs {

DialogWait await_dialog_choice(std::optional<framework::OneShotReceiver<int>> answer,
                               std::optional<framework::OneShotReceiver<int>> confirmation,
                               framework::Executor& foreground, framework::UniqueFunction<void(uint8_t)> done) {
  if (answer) {
    std::shared_ptr<void> confirm;
    if (confirmation) confirm = std::make_shared<framework::OneShotReceiver<int>>(std::move(*confirmation));
    return wait_detail::wait_for_answer<int>(
        std::move(*answer), foreground,
        [done = std::move(done)](std::optional<int> got) mutable {
          // An empty result and a number such as 5 both become 2.
          done(got && (*got == 0 || *got == 1) ? static_cast<uint8_t>(*got) : uint8_t{2});
        },
        std::move(confirm));
  }
  // With no answer channel the confirmation itself is waited on, and here 1 alone counts: a 0
  // becomes 2, unlike above.
  framework::OneShotReceiver<int> receiver =
      confirmation ? std::move(*confirmation) : wait_detail::unanswered<int>();
  return wait_detail::wait_for_answer<int>(std::move(receiver), foreground,
                                           [done = std::move(done)](std::optional<int> got) mutable {
                                             done(got && *got == 1 ? uint8_t{1} : uint8_t{2});
                                           });
}

}  // namespace kova::dialogs
