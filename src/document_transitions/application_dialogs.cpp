/*
 * Builds the external-change prompt, maps its answers and the stored setting to actions, and
 * renders notices in the interface language. The prompt and external_change_action form a pair: an
 * answer is the index of a button, and the same file_missing value has to go to both, since it
 * selects the button set. A separate hash condenses a check failure to one number for comparison.
 */
#include "document_transitions/application_dialogs.h"

#include "components/icons.h"
#include "i18n/failure_text.h"
#include "i18n/i18n_message.h"
#include "i18n/interface_texts.h"

namespace kova::document_transitions {

namespace {

secondary::SecondaryAction prompt_action(std::string_view key, secondary::ActionRole role, components::Icon icon) {
  return {LocalizedMessage::toolbar(key), static_cast<std::uint8_t>(role), static_cast<std::uint8_t>(icon)};
}

}  // namespace

secondary::SecondaryPrompt external_change_prompt(bool file_missing, bool unsaved_input) {
  using secondary::ActionRole;
  using components::Icon;
  secondary::SecondaryPrompt p;
  p.title = LocalizedMessage::toolbar("externalFileChanged");
  // A missing file takes precedence: unsaved_input changes the message only while the file exists.
  p.message = LocalizedMessage::toolbar(file_missing    ? "externalFileDeleted"
                                        : unsaved_input ? "externalFileModifiedDirty"
                                                        : "externalFileModifiedClean");
  if (file_missing) {
    // The order is the contract with external_change_action: index 1 recreates the file here but
    // means SaveAs in the other set.
    p.actions = {prompt_action("saveAs", ActionRole::Primary, Icon::Save),
                 prompt_action("recreateOriginalFile", ActionRole::AccentOutline, Icon::FilePlus),
                 prompt_action("closeAndDiscard", ActionRole::DangerOutline, Icon::X),
                 prompt_action("keepTemporarily", ActionRole::Quiet, Icon::Clock3)};
  } else {
    p.actions = {prompt_action("reloadExternalShort", ActionRole::Primary, Icon::RefreshCw),
                 prompt_action("saveAs", ActionRole::Neutral, Icon::Save),
                 prompt_action("overwriteExternalShort", ActionRole::WarningFill, Icon::Upload),
                 prompt_action("ignoreExternalChange", ActionRole::Quiet, Icon::X)};
  }
  // Index 3 is the last button of both sets, so dismissing the prompt equals pressing it.
  p.dismiss_answer = kExternalChangeCancel;
  p.style = static_cast<std::uint8_t>(secondary::PromptStyle::Caution);
  return p;
}

// The match is exact, including letter case; an empty or unknown value falls through to Ask, so
// nothing is reloaded or overwritten on a misread setting.
ExternalChangeBehavior external_change_behavior(std::string_view setting) {
  if (setting == "reload-external") return ExternalChangeBehavior::Reload;
  if (setting == "overwrite-external") return ExternalChangeBehavior::Overwrite;
  if (setting == "ignore") return ExternalChangeBehavior::Ignore;
  return ExternalChangeBehavior::Ask;
}

ExternalChangeAction external_change_action(int answer, bool file_missing) {
  switch (answer) {
    case 0:
      return file_missing ? ExternalChangeAction::SaveAs : ExternalChangeAction::Reload;
    case 1:
      return file_missing ? ExternalChangeAction::Recreate : ExternalChangeAction::SaveAs;
    case 2:
      return file_missing ? ExternalChangeAction::CloseAndDiscard : ExternalChangeAction::Overwrite;
    // Answer 3 and anything out of range, negative numbers included, leave document and file as
    // they are.
    default:
      return ExternalChangeAction::Keep;
  }
}

uint64_t check_failure_hash(std::string_view host_key, std::string_view path, std::string_view message) {
  // FNV-1a; the parts are separated by a byte no text of them holds.
  uint64_t h = 14695981039346656037ULL;
  auto add = [&h](std::string_view part) {
    // As unsigned char, bytes above 0x7F do not sign-extend and flip the upper bits of h.
    for (unsigned char c : part) {
      h ^= c;
      h *= 1099511628211ULL;
    }
    // Ending each part keeps ("ab", "c") and ("a", "bc") from feeding the same bytes; an empty
    // part still changes the hash.
    h ^= 0xFF;
    h *= 1099511628211ULL;
  };
  add(host_key);
  add(path);
  add(message);
  return h;
}

std::string render_message(const LocalizedMessage& message) {
  return i18n_message::render(message, i18n::interface_language());
}

std::string open_window_failed(const LocalizedMessage& reason) {
  // Read once, so the sentence and the reason filled into {error} share one language.
  const std::string_view language = i18n::interface_language();
  return i18n::fill_placeholders(i18n::app_text(language, "workspace.openWindowFailed"),
                                 {{"error", i18n::message_text(language, reason)}});
}

}  // namespace kova::document_transitions
