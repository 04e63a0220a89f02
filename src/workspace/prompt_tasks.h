// The tasks that bring a workspace prompt's answer back to its window: the external-change
// prompt and the folder-open question.
//
//   auto opened = secondary::open_prompt(document_transitions::external_change_prompt(missing, dirty), window);
//   wait = workspace::external_change_prompt_task(weak, std::move(opened), record, missing, host);
//
// Everything here runs on the UI thread; an answer whose workspace or window is gone is dropped.
#pragma once

#include <QPointer>

#include "framework/executor.h"
#include "popovers/secondary.h"
#include "popovers/dialog_wait.h"
#include "workspace/workspace.h"

namespace kova::workspace {

// Waits for the external-change prompt's answer, then runs `on_external_change_resolved` in the
// workspace with the record, its missing flag and the host; closed unanswered it answers 3.
dialogs::DialogWait external_change_prompt_task(QPointer<Workspace> workspace, secondary::OpenedPrompt prompt,
                                                ExternalChangeRecord record, bool file_missing,
                                                QPointer<host::DocumentHost> host);

// Waits for the folder-open question's answer (button index and remember box), then runs
// `handler` in the workspace; closed unanswered it answers the prompt's cancel answer.
dialogs::DialogWait folder_open_prompt_task(QPointer<Workspace> workspace, secondary::OpenedPrompt prompt,
                                            framework::UniqueFunction<void(Workspace&, secondary::PromptAnswer)> handler);

}  // namespace kova::workspace
