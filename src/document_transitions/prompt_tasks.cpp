/*
 * Connects a prompt's one-time answer to a callback on the foreground executor.
 */
#include "document_transitions/prompt_tasks.h"

namespace kova::document_transitions {

dialogs::DialogWait await_prompt_answer(QObject* owner, QObject* window,
                                        secondary::OpenedPrompt prompt,
                                        framework::UniqueFunction<void(secondary::PromptAnswer)> answer) {
  return secondary::await_choice(std::move(prompt.receiver), prompt.fallback, framework::foreground_executor(),
                                 [owner = QPointer<QObject>(owner), window = QPointer<QObject>(window),
                                  answer = std::move(answer)](secondary::PromptAnswer got) mutable {
                                   // Each QPointer turns null when its object is destroyed, so the
                                   // answer is dropped if either went away while the prompt was
                                   // open.
                                   if (!owner || !window) return;
                                   answer(got);
                                 });
}

}  // namespace kova::document_transitions
