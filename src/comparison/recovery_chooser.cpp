// The "Recover unsaved documents" command: the chooser over the drafts earlier sessions left,
// and the hand-over of a draft to the window that already shows its document.
#include <QPointer>

#include "comparison/recovery_catalog.h"
#include "comparison/recovery_labels.h"
#include "comparison/recovery_prompt.h"
#include "components/icons.h"
#include "framework/app.h"
#include "framework/executor.h"
#include "framework/window.h"
#include "i18n/i18n_message.h"
#include "i18n/interface_texts.h"
#include "popovers/secondary.h"

namespace kova::recovery {

namespace {

// Upper bound passed to offerable_entries; show_chooser compares what it gets back with the total,
// so that a cut list is announced as such.
constexpr size_t kRecoveryChooserLimit = 32;

std::string chooser_text(const LocalizedMessage& message) {
  return i18n_message::render(message, i18n::interface_language());
}

}  // namespace

// Lists the drafts again, then leaves the chooser to show_chooser, which runs from the listing's
// callback, or at once when the host has no listing to give. A catalogue that is still loading
// ends the command with a notice.
void RecoveryFlow::recover_documents() {
  // 1, 2.
  if (host_.window_shows_prompt() || cells_.dialog_open || !services_.leave_mini()) return;
  framework::Window* window = host_.prompt_window();
  if (!window) return;
  auto* catalog = framework::App::get().try_global<comparison::RecoveryCatalog>();
  if (!catalog) return;
  // 3. Claims of gone windows go. A draft already moved into this session is pointed there
  // when it is chosen (one look at the disk, not one per listed draft on the UI thread).
  comparison::prune_busy(*catalog);
  // 4, 5.
  if (catalog->loading) {
    services_.notice(framework::Notice::Primary, chooser_text(LocalizedMessage::make("recovery.loading")));
    services_.redraw();
    return;
  }
  auto list = host_.recovery_listing();
  if (!list) return show_chooser();
  QPointer<QObject> alive(host_.owner());
  auto rescanning = [this] {
    services_.notice(framework::Notice::Primary, chooser_text(LocalizedMessage::make("recovery.rescanning")));
    services_.redraw();
  };
  const bool started = comparison::rescan_recovery(std::move(*list), [this, alive](std::optional<std::string> error) {
    if (!alive) return;
    // Dropped before anything else is shown, so the delayed "recovery.rescanning" notice does not
    // follow the result. A listing that ends after 100 ms never announces itself; one that takes
    // 400 ms has done so at 250 ms.
    rescan_notice_ = {};
    if (!error) return show_chooser();
    services_.notice(framework::Notice::Secondary,
                     chooser_text(LocalizedMessage::make("recovery.failed").with_arg("error", *error)));
    services_.redraw();
  });
  // Another window's list is listing: this one is asked again once that is done.
  if (!started) return rescanning();
  // Said only when the listing takes long enough to be noticed.
  rescan_notice_ = framework::after(framework::Millis(250), host_.owner(), [alive, rescanning] {
    if (alive) rescanning();
  });
}

void RecoveryFlow::show_chooser() {
  // The checks of recover_documents are made again: this may run from the listing's callback, and
  // a prompt may have opened or the window gone in the meantime.
  if (host_.window_shows_prompt() || cells_.dialog_open || !services_.leave_mini()) return;
  framework::Window* window = host_.prompt_window();
  auto* catalog = framework::App::get().try_global<comparison::RecoveryCatalog>();
  if (!window || !catalog) return;
  comparison::prune_busy(*catalog);
  // A failed listing is reported before the entries are looked at, so that it is not taken for an
  // empty catalogue.
  if (catalog->error) {
    services_.notice(framework::Notice::Secondary,
                     chooser_text(LocalizedMessage::make("recovery.failed").with_arg("error", *catalog->error)));
    services_.redraw();
    return;
  }
  // 6-8.
  auto offer = comparison::offerable_entries(*catalog, kRecoveryChooserLimit);
  // With nothing to offer, a legacy warning takes the place of "recovery.empty"; with drafts to
  // offer, the same warning becomes the prompt's note.
  if (offer.entries.empty()) {
    if (catalog->legacy_warning) {
      services_.notice(framework::Notice::Secondary,
                       chooser_text(LocalizedMessage::make("recovery.legacyWarning")
                                        .with_arg("error", *catalog->legacy_warning)));
    } else {
      services_.notice(framework::Notice::Primary, chooser_text(LocalizedMessage::make("recovery.empty")));
    }
    services_.redraw();
    return;
  }
  // 9.
  secondary::SecondaryPrompt p;
  p.title = LocalizedMessage::make("recovery.title");
  // With 40 drafts of which 32 are listed, 32 < 40 selects "recovery.chooseMore" with both
  // numbers; when the two are equal the plain question is asked.
  p.message = offer.entries.size() < offer.total ? LocalizedMessage::make("recovery.chooseMore")
                                                       .with_arg("shown", std::to_string(offer.entries.size()))
                                                       .with_arg("total", std::to_string(offer.total))
                                                 : LocalizedMessage::make("recovery.choose");
  if (catalog->legacy_warning) {
    p.note = LocalizedMessage::make("recovery.legacyWarning").with_arg("error", *catalog->legacy_warning);
  }
  // One action per draft, in the order of the entries, because the answer's index is used directly
  // as an index into them. With three drafts the answers 0 to 2 are drafts and 3 is Later, which
  // is also the dismiss answer.
  for (const auto& entry : offer.entries) {
    p.actions.push_back({LocalizedMessage::raw(legacy_draft_label(entry)), 0,
                         static_cast<std::uint8_t>(components::Icon::FileText)});
  }
  // Descriptions cover the drafts alone, so Later, added after them, has none.
  p.descriptions = recovery_labels(offer.entries, catalog->older_than_saved);
  p.actions.push_back({LocalizedMessage::make("recovery.later"), 0, static_cast<std::uint8_t>(components::Icon::X)});
  p.dismiss_answer = offer.entries.size();
  p.style = static_cast<std::uint8_t>(secondary::PromptStyle::Choice);
  // 10.
  auto asked = secondary::open_prompt(std::move(p), *window);
  // Without a receiver no answer can arrive to clear dialog_open, so it is set only after this
  // check.
  if (!asked.receiver) return;
  cells_.dialog_open = true;
  QPointer<QObject> alive(host_.owner());
  host_.set_prompt_wait(secondary::await_choice(
      std::move(asked.receiver), asked.fallback, framework::foreground_executor(),
      [this, alive, shown = std::move(offer.entries)](secondary::PromptAnswer answer) {
        // The entries were moved into this callback, so the index is read against the list the
        // user saw, even if the catalogue has changed since.
        if (!alive || !host_.prompt_window()) return;
        offer_chosen(shown, answer.index);
        services_.redraw();
      }));
  services_.redraw();
}

// Clears dialog_open before the draft is passed on, because show_recovery_entry returns at once
// while it is set. An index at or past the end, such as Later's, skips to the open queue.
void RecoveryFlow::offer_chosen(const std::vector<markdown_session::RecoveryEntry>& shown, size_t index) {
  host_.end_prompt_flow();
  cells_.dialog_open = false;
  if (index < shown.size()) {
    markdown_session::RecoveryEntry entry = shown[index];
    // Chosen drafts are pointed at this session when an earlier restore moved them here.
    if (auto folder = host_.session_folder()) relink_entry(*folder, entry);
    offer_to_other_windows(entry);
  }
  host_.process_open_queue();
}

}  // namespace kova::recovery
