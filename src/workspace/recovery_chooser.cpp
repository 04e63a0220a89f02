// The "Recover unsaved documents" command: the chooser over the drafts earlier sessions left,
// and the hand-over of a draft to the window that already shows its document.
#include "comparison/recovery_catalog.h"
#include "components/icons.h"
#include "document_host/document_host.h"
#include "framework/app.h"
#include "popovers/secondary.h"
#include "common/path_form.h"
#include "workspace/background.h"
#include "comparison/recovery_labels.h"
#include "workspace/session_root.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace {

// If 40 drafts can be offered and 32 are returned, the message gives both numbers and the Later
// button gets index 32.
constexpr size_t kRecoveryChooserLimit = 32;

}  // namespace

// Shows at most one prompt: it gives up quietly if one is already open or the window is
// unavailable. A scan still running, a failed scan and an empty list each end in a notice instead
// of the chooser.
void Workspace::recover_documents() {
  // 1, 2.
  if (window_shows_prompt() || model_.dialog_open || !ensure_not_in_mini() || !window_) return;
  auto* catalog = framework::App::get().try_global<RecoveryCatalog>();
  if (!catalog) return;
  // 3. Claims of gone windows go. A draft already moved into this session is pointed there
  // when it is chosen (one look at the disk, not one per listed draft on the UI thread).
  comparison::prune_busy(*catalog);
  // 4, 5.
  if (catalog->loading) {
    model_.notice_primary = render_message(LocalizedMessage::make("recovery.loading"));
    model_.notify();
    return;
  }
  if (catalog->error) {
    // A failed scan is reported as a secondary notice, while the loading state above uses the
    // primary one.
    model_.notice_secondary = render_message(LocalizedMessage::make("recovery.failed").with_arg("error", *catalog->error));
    model_.notify();
    return;
  }
  // 6-8.
  auto offer = comparison::offerable_entries(*catalog, kRecoveryChooserLimit);
  if (offer.entries.empty()) {
    // With nothing to offer, a legacy warning takes the place of the "empty" message, so the user
    // is not told there are no drafts when older ones could not be fully dealt with.
    if (catalog->legacy_warning) {
      model_.notice_secondary =
          render_message(LocalizedMessage::make("recovery.legacyWarning").with_arg("error", *catalog->legacy_warning));
    } else {
      model_.notice_primary = render_message(LocalizedMessage::make("recovery.empty"));
    }
    model_.notify();
    return;
  }
  // 9.
  secondary::SecondaryPrompt p;
  p.title = LocalizedMessage::make("recovery.title");
  p.message = offer.entries.size() < offer.total ? LocalizedMessage::make("recovery.chooseMore")
                                                       .with_arg("shown", std::to_string(offer.entries.size()))
                                                       .with_arg("total", std::to_string(offer.total))
                                                 : LocalizedMessage::make("recovery.choose");
  if (catalog->legacy_warning) {
    p.note = LocalizedMessage::make("recovery.legacyWarning").with_arg("error", *catalog->legacy_warning);
  }
  // Draft buttons come first and in list order, so a button's index is also the draft's index in
  // offer.entries.
  for (const auto& entry : offer.entries) {
    p.actions.push_back({LocalizedMessage::raw(recovery::legacy_draft_label(entry)), 0,
                         static_cast<std::uint8_t>(components::Icon::FileText)});
  }
  p.descriptions = recovery::recovery_labels(offer.entries);
  // Added after the drafts so that it does not shift their indexes.
  p.actions.push_back({LocalizedMessage::make("recovery.later"), 0, static_cast<std::uint8_t>(components::Icon::X)});
  // Closing the prompt counts as Later: with three drafts the buttons 0 to 2 are drafts and 3 is
  // Later, which equals the entry count.
  p.dismiss_answer = offer.entries.size();
  p.style = static_cast<std::uint8_t>(secondary::PromptStyle::Choice);
  // 10.
  auto asked = secondary::open_prompt(std::move(p), *window_);
  // dialog_open is set only after this check; otherwise a prompt that failed to open would block
  // later ones.
  if (!asked.receiver) return;
  model_.dialog_open = true;
  QPointer<Workspace> weak(this);
  // The callback owns the list as it was shown, so the answer's index still fits if the catalog
  // changes meanwhile. The entries are moved here, after their last use above.
  prompt_wait_ = secondary::await_choice(
      std::move(asked.receiver), asked.fallback, framework::foreground_executor(),
      [weak, shown = std::move(offer.entries)](secondary::PromptAnswer answer) {
        if (!weak || !weak->window_) return;
        weak->offer_next_recovery_entry(shown, answer.index);
        weak->model_.notify();
      });
  model_.notify();
}

}  // namespace kova::workspace
