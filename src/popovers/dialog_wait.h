// Waiting for a dialog's answer on the UI thread. A dialog answers once through a one-shot
// channel, or drops the sender when it goes away unanswered; the wait turns that into its
// no-answer value. Dropping the DialogWait closes its channels, so a dialog that answers later
// finds no receiver and the continuation never runs.
//
//   auto [tx, rx] = framework::oneshot<int>();
//   wait_ = dialogs::await_dialog_choice(std::move(rx), std::nullopt, foreground_executor(),
//                                        [this](uint8_t choice) { on_close_prompt_answer(choice); });
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "framework/executor.h"
#include "framework/oneshot.h"
#include "popovers/dialogs.h"
#include "popovers/secondary.h"

namespace kova::dialogs {

// Holds a wait alive; the continuation runs only while it is held.
class DialogWait {
 public:
  DialogWait() = default;
  explicit DialogWait(std::shared_ptr<void> state) : state_(std::move(state)) {}
  DialogWait(DialogWait&&) noexcept = default;
  DialogWait& operator=(DialogWait&&) noexcept = default;
  void cancel() { state_.reset(); }
  bool valid() const { return state_ != nullptr; }

 private:
  std::shared_ptr<void> state_;
};

namespace wait_detail {

template <class T>
struct AnswerWait {
  framework::OneShotReceiver<T> receiver;
  framework::UniqueFunction<void(std::optional<T>)> done;
  std::shared_ptr<void> closes_with;  // further channels, closed when the wait ends
};

// `done` gets the answer, or none when the sender went without one; it runs on `foreground`.
template <class T>
DialogWait wait_for_answer(framework::OneShotReceiver<T> receiver, framework::Executor& foreground,
                           framework::UniqueFunction<void(std::optional<T>)> done,
                           std::shared_ptr<void> closes_with = nullptr) {
  auto state = std::make_shared<AnswerWait<T>>();
  state->receiver = std::move(receiver);
  state->done = std::move(done);
  state->closes_with = std::move(closes_with);
  std::weak_ptr<AnswerWait<T>> weak = state;
  framework::Executor* executor = &foreground;
  state->receiver.on_ready([weak, executor] {
    executor->post([weak] {
      auto s = weak.lock();
      if (!s || !s->done) return;
      std::optional<T> answer = s->receiver.take();
      s->receiver.close();
      s->closes_with.reset();
      auto done = std::move(s->done);
      done(std::move(answer));
    });
  });
  return DialogWait(std::move(state));
}

// A channel whose sender is already gone: the wait ends at once with no answer.
template <class T>
framework::OneShotReceiver<T> unanswered() {
  auto [sender, receiver] = framework::oneshot<T>();
  sender.close();
  return std::move(receiver);
}

}  // namespace wait_detail

// 0 or 1 from the answer channel; any other answer, or none, is 2. Without an answer channel the
// confirmation channel decides: 1 yields 1, anything else 2; with neither channel, 2.
DialogWait await_dialog_choice(std::optional<framework::OneShotReceiver<int>> answer,
                               std::optional<framework::OneShotReceiver<int>> confirmation,
                               framework::Executor& foreground, framework::UniqueFunction<void(uint8_t)> done);

// The close question's answer as a choice: no receiver, or a dialog gone unanswered, is Cancel.
DialogWait await_dialog_choice(ClosePrompt prompt, framework::Executor& foreground,
                               framework::UniqueFunction<void(CloseChoice)> done);
// The delete question's answer as a choice, likewise.
DialogWait await_delete_choice(DeletePrompt prompt, framework::Executor& foreground,
                               framework::UniqueFunction<void(DeleteChoice)> done);

}  // namespace kova::dialogs

namespace kova::secondary {

// The answer received, or `default_answer` without a channel or when the dialog went unanswered.
template <class T>
dialogs::DialogWait await_dialog_choice(std::optional<framework::OneShotReceiver<T>> answer, T default_answer,
                                        framework::Executor& foreground,
                                        framework::UniqueFunction<void(T)> done) {
  framework::OneShotReceiver<T> receiver =
      answer ? std::move(*answer) : dialogs::wait_detail::unanswered<T>();
  return dialogs::wait_detail::wait_for_answer<T>(
      std::move(receiver), foreground,
      [default_answer = std::move(default_answer), done = std::move(done)](std::optional<T> got) mutable {
        done(got ? std::move(*got) : std::move(default_answer));
      });
}

// A secondary prompt's answer: the raw answer, or `fallback` without a receiver or when the
// dialog went away; bit 16 is the remember box.
dialogs::DialogWait await_choice(std::optional<framework::OneShotReceiver<int>> receiver, std::uint64_t fallback,
                                 framework::Executor& foreground, framework::UniqueFunction<void(PromptAnswer)> done);

}  // namespace kova::secondary
