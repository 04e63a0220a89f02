// The wait that brings a workspace prompt's answer back to its window: the external-change
// prompt and the folder-open question.
//
//   auto opened = secondary::open_prompt(document_transitions::external_change_prompt(missing, dirty), window);
//   wait = document_transitions::await_prompt_answer(owner, &window, std::move(opened), on_answer);
//
// Everything here runs on the UI thread; an answer whose owner or window is gone is dropped.
#pragma once

#include <QObject>
#include <QPointer>

#include "framework/executor.h"
#include "popovers/dialog_wait.h"
#include "popovers/secondary.h"

namespace kova::document_transitions {

// Waits for the prompt's answer (button index and remember box), then runs `answer` while
// `owner` and `window` still exist; closed unanswered it answers the prompt's fallback.
dialogs::DialogWait await_prompt_answer(QObject* owner, QObject* window,
                                        secondary::OpenedPrompt prompt,
                                        framework::UniqueFunction<void(secondary::PromptAnswer)> answer);

}  // namespace kova::document_transitions
