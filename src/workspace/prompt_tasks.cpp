/*
 * Waits for a prompt's answer and hands it back to the workspace that asked, on the foreground
 * executor. Both functions move the prompt's receiver into await_choice together with its fallback
 * answer and return the wait to the caller. Their callbacks hold only weak pointers to the
 * workspace and its window, so a pending prompt keeps neither alive.
 */
#include "workspace/prompt_tasks.h"

#include "framework/window.h"

namespace kova::workspace {

dialogs::DialogWait external_change_prompt_task(QPointer<Workspace> workspace, secondary::OpenedPrompt prompt,
                                                ExternalChangeRecord record, bool file_missing,
                                                QPointer<host::DocumentHost> host) {
  // Taken when the wait starts: if the workspace is already gone, the window is null too and the
  // later answer is dropped.
  QPointer<framework::Window> window(workspace ? workspace->window_handle() : nullptr);
  return secondary::await_choice(
      std::move(prompt.receiver), prompt.fallback, framework::foreground_executor(),
      [workspace, window, record = std::move(record), file_missing, host](secondary::PromptAnswer answer) {
        if (!workspace || !window) return;
        workspace->on_external_change_resolved(answer.index, file_missing, record, host);
      });
}

dialogs::DialogWait folder_open_prompt_task(QPointer<Workspace> workspace, secondary::OpenedPrompt prompt,
                                            framework::UniqueFunction<void(Workspace&, secondary::PromptAnswer)> handler) {
  QPointer<framework::Window> window(workspace ? workspace->window_handle() : nullptr);
  // The lambda is mutable because it owns the handler by move and calls it as a non-const object.
  return secondary::await_choice(std::move(prompt.receiver), prompt.fallback, framework::foreground_executor(),
                                 [workspace, window, handler = std::move(handler)](secondary::PromptAnswer answer) mutable {
                                   if (!workspace || !window) return;
                                   handler(*workspace, answer);
                                 });
}

}  // namespace kova::workspace
