// The external-change prompt and its rules: its message and four buttons by whether the file is
// gone and whether the document holds unsaved input, what the setting and each answer do, and
// the hash that keeps one check failure from being shown on every tick.
//
//   auto opened = secondary::open_prompt(document_transitions::external_change_prompt(missing, dirty), window);
//   switch (document_transitions::external_change_action(answer, missing)) { ... }
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "document_session/service.h"
#include "popovers/secondary.h"

namespace kova::document_transitions {

// A change of a document's file on disk that the user has not resolved yet.
struct ExternalChangeRecord {
  markdown_session::ExternalFileChange change;
  std::string path;  // the document path it was found for
};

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

// A message in the interface language, as the window's notices show it.
std::string render_message(const LocalizedMessage& message);

// The notice of a window that could not open, its reason too in the interface language.
std::string open_window_failed(const LocalizedMessage& reason);

}  // namespace kova::document_transitions
