// The modal questions of a window. A question puts its kind into NextPrompt right before it
// asks the window for a prompt; the prompt builder installed at start-up takes the kind out
// and builds the Confirmation view that shows it.
//
//   auto asked = dialogs::close_document_prompt(LocalizedMessage::raw("a.md"), false, window);
//   wait_ = dialogs::await_dialog_choice(std::move(asked), fg, [](CloseChoice c) { ... });
//
// A window that already shows a prompt gets no second one: the result holds no receiver and
// the wait answers Cancel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/oneshot.h"
#include "framework/prompt.h"
#include "i18n/i18n_message.h"
#include "popovers/secondary.h"

namespace kova::framework {
class Window;
}

namespace kova::dialogs {

using ConfirmationLevel = framework::PromptLevel;
using ConfirmationActionKind = framework::PromptActionKind;
using ConfirmationAction = framework::PromptAction;

struct UnsavedChanges {
  LocalizedMessage title;  // rendered anew on every frame
};
struct Delete {
  std::vector<std::string> unsaved_names;
  std::string target;  // the display text of the entry to delete
};
struct Plain {};
struct Secondary {
  secondary::SecondaryPrompt prompt;
};
using ConfirmationKind = std::variant<UnsavedChanges, Delete, Plain, Secondary>;

// The kind of the very next prompt; one slot, no queue.
struct NextPrompt {
  std::optional<ConfirmationKind> kind;
  void put(ConfirmationKind k) { kind = std::move(k); }
  // The kind, leaving the slot empty; Plain when it was empty.
  ConfirmationKind take() {
    ConfirmationKind out = kind ? std::move(*kind) : ConfirmationKind(Plain{});
    kind.reset();
    return out;
  }
};

// The prompt builder: takes the kind out of NextPrompt and builds the Confirmation.
QWidget* build_prompt(const framework::PromptRequest& request, framework::PromptHandle handle,
                      framework::Window& window);
// Installs build_prompt for every window (and an empty NextPrompt when none is set).
void install_prompt_builder();

// Puts `kind` into NextPrompt and asks the window; none when the window shows a prompt.
std::optional<framework::OneShotReceiver<int>> ask(framework::Window& window, ConfirmationKind kind,
                                                   framework::PromptRequest request);
// Asks without a kind: a Plain dialog.
std::optional<framework::OneShotReceiver<int>> ask_plain(framework::Window& window,
                                                         framework::PromptRequest request);

enum class CloseQuestion : std::uint8_t { UnsavedChanges, FailedClose };
enum class CloseChoice : std::uint8_t { Save = 0, Discard = 1, Cancel = 2 };
struct ClosePrompt {
  CloseQuestion question = CloseQuestion::UnsavedChanges;
  std::optional<framework::OneShotReceiver<int>> receiver;
};
// Save, Discard, Cancel; or, when the document's last edit could not be committed, a plain
// Cancel / Discard-and-close question.
ClosePrompt close_document_prompt(const LocalizedMessage& title, bool failed_close,
                                  framework::Window& window);
CloseChoice close_choice(CloseQuestion question, std::optional<int> answer);

enum class DeleteChoice : std::uint8_t { Delete = 0, SaveCopies = 1, Cancel = 2 };
struct DeletePrompt {
  std::optional<framework::OneShotReceiver<int>> receiver;
  bool has_unsaved = false;
};
DeletePrompt delete_prompt(const std::string& display_text, const std::vector<std::string>& unsaved_names,
                           framework::Window& window);
DeleteChoice delete_choice(bool has_unsaved, std::optional<int> answer);
// The delete question's message: the entry's file name, then the first six unsaved names.
std::string delete_message(std::string_view display_text, const std::vector<std::string>& unsaved_names,
                           std::string_view language);

// An option of a dialog's option group; one without a value takes no focus position.
struct DialogOption {
  std::string label;
  std::optional<std::string> value;
};
// The option at option position `position` (from 0, after the buttons and the checkbox): the
// groups in order, within each the options that carry a value; none past the last.
const DialogOption* option_at_position(const std::vector<std::vector<DialogOption>>& groups, std::size_t position);

}  // namespace kova::dialogs
