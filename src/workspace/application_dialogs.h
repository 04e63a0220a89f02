// The workspace's questions about files changed on disk and the tasks that bring a prompt's
// answer back: the external-change prompt (its message and four buttons by whether the file is
// gone and whether the document holds unsaved input), what the setting and each answer do, the
// hash that keeps one check failure from being shown on every tick, and the answer tasks.
//
//   auto opened = secondary::open_prompt(application_dialogs::external_change_prompt(missing, dirty), window);
//   wait = workspace::external_change_prompt_task(weak, std::move(opened), record, missing, host);
//
// Everything here runs on the UI thread; an answer whose workspace or window is gone is dropped.
#pragma once

#include <QPointer>

#include <cstdint>
#include <string_view>

#include "framework/executor.h"
#include "popovers/secondary.h"
#include "workspace/dialogs.h"
#include "workspace/workspace.h"

namespace kova::application_dialogs {

// Closing the external-change prompt without a button answers this (Ignore / Keep temporarily).
inline constexpr int kExternalChangeCancel = 3;

// The prompt: "externalFileDeleted" for a missing file, "externalFileModifiedDirty" while the
// document holds unsaved input, else "externalFileModifiedClean"; buttons in answer order.
secondary::SecondaryPrompt external_change_prompt(bool file_missing, bool unsaved_input);

// `externalFileChangeBehavior` as text: what a new change of a clean document's existing file
// does without asking. Any other value asks.
enum class ExternalChangeBehavior : uint8_t { Ask, Reload, Overwrite, Ignore };
ExternalChangeBehavior external_change_behavior(std::string_view setting);

// What an answer of the prompt does.
enum class ExternalChangeAction : uint8_t { Reload, SaveAs, Overwrite, Recreate, CloseAndDiscard, Keep };
ExternalChangeAction external_change_action(int answer, bool file_missing);

// Equal failures (the host, its path, the whole message) hash equal.
uint64_t check_failure_hash(std::string_view host_key, std::string_view path, std::string_view message);

}  // namespace kova::application_dialogs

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
