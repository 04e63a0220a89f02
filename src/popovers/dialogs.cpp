/*
 * Builds the close and delete questions, has the window show them and maps the number that comes
 * back to a choice. A question fills a PromptRequest and calls ask, which leaves its kind in the
 * global NextPrompt slot; build_prompt takes it out again while the window makes the view. The
 * number counts the request's actions from 0, so close_choice and delete_choice must change
 * together with the order of the buttons. A window that already shows a prompt yields no receiver,
 * and the choice functions turn a missing answer into Cancel.
 */
#include "popovers/dialogs.h"

#include <QString>

#include "framework/app.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "popovers/confirmation.h"

namespace kova::dialogs {

namespace {
std::string tb(std::string_view key, std::string_view lang) {
  return std::string(i18n::toolbar_text(lang, key));
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // The search goes on after the inserted text, so a file named "{name}" is put in once and not
  // expanded again.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

// The last component of a display path (either slash), the whole text when it has none.
std::string file_name_of(std::string_view display) {
  while (!display.empty() && (display.back() == '\\' || display.back() == '/')) display.remove_suffix(1);
  // Trailing slashes are gone by now, so "docs/notes/" gives "notes", and "a.md" stays whole.
  const auto at = display.find_last_of("\\/");
  std::string_view name = at == std::string_view::npos ? display : display.substr(at + 1);
  if (name.empty()) name = display;
  // Invalid encoding becomes U+FFFD.
  return QString::fromUtf8(name.data(), static_cast<int>(name.size())).toStdString();
}
}  // namespace

QWidget* build_prompt(const framework::PromptRequest& request, framework::PromptHandle handle,
                      framework::Window&) {
  auto& slot = framework::App::get().try_global<NextPrompt>()
                   ? framework::App::get().global<NextPrompt>()
                   : framework::App::get().set_global<NextPrompt>();
  ConfirmationKind kind = slot.take();
  auto* view = new Confirmation(std::move(kind), request.level, request.title, request.message, request.actions,
                                std::move(handle));
  view->set_unasked(request.unasked);
  return view;
}

void install_prompt_builder() {
  if (!framework::App::get().try_global<NextPrompt>()) framework::App::get().set_global<NextPrompt>();
  framework::set_prompt_builder(build_prompt);
}

std::optional<framework::OneShotReceiver<int>> ask(framework::Window& window, ConfirmationKind kind,
                                                   framework::PromptRequest request) {
  // Checked before put, so a refused question leaves nothing in the slot.
  if (window.shows_prompt()) return std::nullopt;
  auto& app = framework::App::get();
  auto& slot = app.try_global<NextPrompt>() ? app.global<NextPrompt>() : app.set_global<NextPrompt>();
  slot.put(std::move(kind));
  auto receiver = window.prompt(std::move(request));
  // A prompt that was not built leaves no kind behind for the next one.
  slot.kind.reset();
  return receiver;
}

std::optional<framework::OneShotReceiver<int>> ask_plain(framework::Window& window,
                                                         framework::PromptRequest request) {
  if (window.shows_prompt()) return std::nullopt;
  // No put is needed: ask clears the slot after its own prompt, so the builder finds it empty and
  // takes Plain.
  return window.prompt(std::move(request));
}

ClosePrompt close_document_prompt(const LocalizedMessage& title, bool failed_close,
                                  framework::Window& window) {
  ClosePrompt out;
  out.question = failed_close ? CloseQuestion::FailedClose : CloseQuestion::UnsavedChanges;
  if (window.shows_prompt()) return out;
  const std::string lang(i18n::interface_language());
  framework::PromptRequest request;
  request.level = ConfirmationLevel::Warning;
  request.title = i18n_message::render(title, lang);
  if (failed_close) {
    request.message = std::string(i18n::app_text(lang, "host.failedCloseMessage"));
    // Cancel is action 0 and discard is action 1 here; close_choice relies on this order.
    request.actions = {
        {ConfirmationActionKind::Cancel, tb("cancel", lang)},
        {ConfirmationActionKind::Other, std::string(i18n::app_text(lang, "host.discardAndClose"))}};
    out.receiver = ask_plain(window, std::move(request));
  } else {
    request.message = tb("dialog_unsaved_message", lang);
    // The order fixes the numbers: 0 saves, 1 discards, 2 cancels, as in CloseChoice.
    request.actions = {{ConfirmationActionKind::Confirm, tb("dialog_save", lang)},
                       {ConfirmationActionKind::Other, tb("dialog_discard", lang)},
                       {ConfirmationActionKind::Cancel, tb("cancel", lang)}};
    out.receiver = ask(window, UnsavedChanges{title}, std::move(request));
  }
  return out;
}

CloseChoice close_choice(CloseQuestion question, std::optional<int> answer) {
  if (!answer) return CloseChoice::Cancel;
  // In the failed-close question 0 is the Cancel button, so it must not fall through to Save
  // below.
  if (question == CloseQuestion::FailedClose)
    return *answer == 1 ? CloseChoice::Discard : CloseChoice::Cancel;
  if (*answer == 0) return CloseChoice::Save;
  if (*answer == 1) return CloseChoice::Discard;
  return CloseChoice::Cancel;
}

DeletePrompt delete_prompt(const std::string& display_text, const std::vector<std::string>& unsaved_names,
                           framework::Window& window) {
  DeletePrompt out;
  out.has_unsaved = !unsaved_names.empty();
  if (window.shows_prompt()) return out;
  const std::string lang(i18n::interface_language());
  framework::PromptRequest request;
  request.level = ConfirmationLevel::Warning;
  request.title = tb("dialog_delete_title", lang);
  request.message = delete_message(display_text, unsaved_names, lang);
  request.actions.push_back({ConfirmationActionKind::Confirm,
                             tb(out.has_unsaved ? "dialog_delete_discard" : "dialog_delete", lang)});
  // The middle button exists only with unsaved names; without it Cancel moves from answer 2 to
  // answer 1.
  if (out.has_unsaved)
    request.actions.push_back({ConfirmationActionKind::Other, tb("dialog_delete_save_copies", lang)});
  request.actions.push_back({ConfirmationActionKind::Cancel, tb("cancel", lang)});
  out.receiver = ask(window, Delete{unsaved_names, display_text}, std::move(request));
  return out;
}

DeleteChoice delete_choice(bool has_unsaved, std::optional<int> answer) {
  if (!answer) return DeleteChoice::Cancel;
  if (*answer == 0) return DeleteChoice::Delete;
  // Without unsaved names 1 is the Cancel button, hence the extra test.
  if (*answer == 1 && has_unsaved) return DeleteChoice::SaveCopies;
  return DeleteChoice::Cancel;
}

std::string delete_message(std::string_view display_text, const std::vector<std::string>& names,
                           std::string_view language) {
  std::string out = tb("dialog_delete_message", language);
  // The file name goes in before the unsaved names are added, so a "{name}" in one of those stays
  // as it is.
  replace_all(out, "{name}", file_name_of(display_text));
  if (names.empty()) return out;
  out += "\n\n";
  std::string dirty(i18n::toolbar_count_text(language, "dialog_delete_dirty", names.size()));
  replace_all(dirty, "{count}", std::to_string(names.size()));
  out += dirty;
  // With 8 names, six are listed and the closing line gets the count 2; with exactly six there is
  // no such line.
  for (std::size_t i = 0; i < names.size() && i < 6; ++i) out += "\n" + names[i];
  if (names.size() > 6) {
    std::string more = tb("dialog_delete_more", language);
    replace_all(more, "{count}", std::to_string(names.size() - 6));
    out += "\n" + more;
  }
  return out;
}

// Counts down over the options that have a value. With the values a, none, b, position 1 skips the
// second option and returns b. The pointer leads into `groups`, so it is valid only as long as the
// caller's vectors stay unchanged.
const DialogOption* option_at_position(const std::vector<std::vector<DialogOption>>& groups, std::size_t position) {
  for (const auto& group : groups)
    for (const auto& option : group) {
      if (!option.value) continue;
      if (position == 0) return &option;
      --position;
    }
  return nullptr;
}

}  // namespace kova::dialogs
