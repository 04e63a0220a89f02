/*
 * Asks the user about one draft and carries out the answer. show_recovery_entry claims the draft
 * in the catalogue, opens the prompt and leaves the wait with the host; apply_recovery_answer
 * gives the claim back and opens, refuses or goes on to a discard. A discard claims the draft
 * again, asks for confirmation, removes the folder on the blocking pool and ends in
 * on_cleanup_finished. The steps share cells_.dialog_open, which is set once a prompt is open and
 * cleared when its answer is handled.
 */
#include "comparison/recovery_prompt.h"

#include <QPointer>

#include <system_error>

#include "comparison/recovery_catalog.h"
#include "components/icons.h"
#include "document_host/document_host.h"
#include "framework/app.h"
#include "framework/executor.h"
#include "framework/task.h"
#include "framework/window.h"
#include "i18n/i18n_message.h"
#include "i18n/interface_texts.h"

namespace kova::recovery {

namespace fs = std::filesystem;

namespace {

using secondary::ActionRole;
using components::Icon;

secondary::SecondaryAction action(const char* key, ActionRole role, Icon icon) {
  return {LocalizedMessage::make(key), static_cast<std::uint8_t>(role), static_cast<std::uint8_t>(icon)};
}

comparison::RecoveryCatalog* catalog() { return framework::App::get().try_global<comparison::RecoveryCatalog>(); }

std::string rendered(const LocalizedMessage& message) {
  return i18n_message::render(message, i18n::interface_language());
}

// How long after a draft was restored into a tab no other draft of it is offered by itself.
constexpr auto kQuietAfterRestore = std::chrono::seconds(5);

}  // namespace

// The order of the actions is a contract with apply_recovery_answer, which switches on their
// index: 0 save as, 1 restore, 2 disk version or discard, 3 Later. Reordering them here means
// changing the switch too.
secondary::SecondaryPrompt recovery_prompt(const markdown_session::RecoveryEntry& entry) {
  const std::string name = legacy_draft_label(entry);
  secondary::SecondaryPrompt p;
  p.title = LocalizedMessage::make("recovery.title");
  // A failed verification outranks the rest: an unverified entry with disk_known set still gets
  // "recovery.unverified". Only verified entries are split into conflict and found.
  const char* message = !entry.verified ? "recovery.unverified" : entry.disk_known ? "recovery.conflict" : "recovery.found";
  p.message = LocalizedMessage::make(message).with_arg("name", name);
  p.actions = {action("recovery.saveAs", ActionRole::AccentOutline, Icon::Save),
               action("recovery.restore", ActionRole::Primary, Icon::FileText),
               entry.document_path ? action("recovery.useDisk", ActionRole::Neutral, Icon::Trash2)
                                   : action("recovery.discard", ActionRole::DangerOutline, Icon::Trash2),
               action("recovery.later", ActionRole::Neutral, Icon::X)};
  // Dismissing the prompt counts as Later, so the draft is kept.
  p.dismiss_answer = 3;
  p.style = static_cast<std::uint8_t>(secondary::PromptStyle::Caution);
  return p;
}

// Keep is index 0 and also the dismiss answer; discard_confirm_task deletes on index 1 alone, so
// closing the prompt cannot remove a draft.
secondary::SecondaryPrompt discard_confirmation(const markdown_session::RecoveryEntry& entry) {
  secondary::SecondaryPrompt p;
  p.title = LocalizedMessage::make("recovery.discardTitle");
  p.message = LocalizedMessage::make(entry.legacy_draft ? "recovery.discardLegacy" : "recovery.discardPrompt")
                  .with_arg("name", legacy_draft_label(entry));
  p.actions = {action("recovery.keep", ActionRole::Neutral, Icon::X),
               action("recovery.discard", ActionRole::DangerFill, Icon::Trash2)};
  p.dismiss_answer = 0;
  p.style = static_cast<std::uint8_t>(secondary::PromptStyle::Caution);
  return p;
}

void RecoveryFlow::offer_to_other_windows(const markdown_session::RecoveryEntry& entry) {
  // A draft without a path has no file another window could be showing, so it is asked about here
  // without a search.
  if (entry.document_path && host_.offer_in_another_window(entry)) return;
  show_recovery_entry(entry);
}

// True means that a tab here shows the file, not that a prompt opened: show_recovery_entry may
// still decline, and the result stays true.
bool RecoveryFlow::take_recovery_offer(const markdown_session::RecoveryEntry& entry) {
  if (!entry.document_path || cells_.window_removed) return false;
  const auto shown = host_.tab_showing(*entry.document_path);
  if (!shown) return false;
  // The prompt is asked over the document it is about.
  host_.show_tab(*shown);
  show_recovery_entry(entry);
  return true;
}

// The refusals come before the claim, so a declined call leaves the catalogue untouched. After the
// claim, the one early exit is a prompt that did not open, and it gives the claim back.
void RecoveryFlow::show_recovery_entry(const markdown_session::RecoveryEntry& entry, bool unasked) {
  // 1.
  framework::Window* window = host_.prompt_window();
  if (cells_.window_removed || cells_.dialog_open || !window) return;
  // 2. Nothing is marked: the list offers the draft again once the open ended.
  if (host_.opening()) {
    services_.notice(framework::Notice::Primary, rendered(LocalizedMessage::make("recovery.opening")));
    services_.redraw();
    return;
  }
  // 3.
  if (!services_.leave_mini()) return;
  // 4, 5.
  auto* c = catalog();
  if (!c) return;
  const std::string key = comparison::draft_key(entry);
  // The claim comes before the offered mark, so a draft that cannot be claimed is not marked by
  // this call.
  if (!comparison::claim_draft(*c, key, host_.owner())) return;
  comparison::mark_offered(*c, key);
  // 6.
  auto prompt = recovery_prompt(entry);
  prompt.unasked = unasked;
  auto asked = secondary::open_prompt(std::move(prompt), *window);
  if (!asked.receiver) {
    // The last argument tells whether the draft was removed; it is false here because nothing has
    // happened to it yet.
    comparison::release_draft(*c, key, host_.owner(), false);
    return;
  }
  cells_.dialog_open = true;
  QPointer<QObject> alive(host_.owner());
  host_.set_prompt_wait(secondary::await_choice(
      std::move(asked.receiver), asked.fallback, framework::foreground_executor(),
      [this, alive, entry, has_path = entry.document_path.has_value()](secondary::PromptAnswer answer) {
        if (alive && host_.prompt_window()) apply_recovery_answer(answer.index, entry, has_path);
      }));
  services_.redraw();
}

// Clears dialog_open and releases the claim before looking at the answer, so the refusals below
// can return without cleaning up. Only the discard branch takes both again.
void RecoveryFlow::apply_recovery_answer(size_t answer, const markdown_session::RecoveryEntry& entry,
                                         bool has_path) {
  cells_.dialog_open = false;
  auto* c = catalog();
  const std::string key = comparison::draft_key(entry);
  if (c) comparison::release_draft(*c, key, host_.owner(), false);

  // The tab of this window that shows the draft's file, and whether it may be replaced.
  host::DocumentHost* shown = nullptr;
  if (entry.document_path) {
    if (const auto at = host_.tab_showing(*entry.document_path)) shown = host_.tab_host(*at);
  }
  // Judged when the answer arrives, since the document may have changed while the prompt was open.
  // With no tab on the file there is nothing to lose, and this is true.
  const bool shown_clean =
      !shown || (!shown->status().dirty && !shown->primary_has_pending_input() && !shown->any_view_awaiting_host());
  auto refuse = [this](const char* key) {
    services_.notice(framework::Notice::Secondary, rendered(LocalizedMessage::make(key)));
    services_.redraw();
  };

  switch (answer) {
    case 0:
      // Saving as a new file replaces no tab, so unsaved input in the shown one does not matter
      // here.
      host_.open_draft(DraftOpen::SaveAs, entry, nullptr);
      break;
    case 1:
      if (!shown_clean) return refuse("recovery.currentDirty");
      host_.open_draft(DraftOpen::Restore, entry, shown);
      break;
    case 2:
      if (has_path && entry.document_path) {
        std::error_code ec;
        // The error_code overload makes a failed look at the disk read as "not a regular file"
        // instead of throwing, so it ends in the same refusal as a missing file.
        if (!fs::is_regular_file(*entry.document_path, ec) || !shown_clean) return refuse("recovery.diskUnavailable");
        host_.open_draft(DraftOpen::DiskVersion, entry, shown);
        break;
      }
      if (framework::Window* window = host_.prompt_window(); host_.session_folder() && c && window) {
        // The draft stays busy here while the confirmation is open.
        if (!comparison::claim_draft(*c, key, host_.owner())) break;
        auto asked = secondary::open_prompt(discard_confirmation(entry), *window);
        if (!asked.receiver) {
          comparison::release_draft(*c, key, host_.owner(), false);
          break;
        }
        cells_.dialog_open = true;
        discard_confirm_task(std::move(asked.receiver), asked.fallback, entry);
        services_.redraw();
      }
      break;
    default:
      host_.process_open_queue();
      break;
  }
}

// Waits for the second answer. The removal is fetched from the host when the wait is set up, not
// when the answer comes, so it belongs to the session in which the question was asked.
void RecoveryFlow::discard_confirm_task(std::optional<framework::OneShotReceiver<int>> receiver,
                                        std::uint64_t fallback, const markdown_session::RecoveryEntry& entry) {
  QPointer<QObject> alive(host_.owner());
  host_.set_prompt_wait(secondary::await_choice(
      std::move(receiver), fallback, framework::foreground_executor(),
      [this, alive, remove = host_.draft_removal(), entry](secondary::PromptAnswer answer) {
        if (!alive) return;
        if (answer.index != 1) {
          // Keeping the draft goes through the same ending as a removal, with no outcome, so the
          // claim and dialog_open are cleared in one place.
          on_cleanup_finished(std::nullopt, entry);
          return;
        }
        // The folder is deleted on the blocking pool; the answer comes back here.
        auto task = framework::spawn_blocking(
            [remove, entry](const framework::CancelToken&) { return remove(entry); });
        task.then_on(alive.data(), [this, alive, entry](text_document::Result<void> done) {
          if (alive && host_.prompt_window()) on_cleanup_finished(std::move(done), entry);
        });
        task.detach();
      }));
}

void RecoveryFlow::on_cleanup_finished(std::optional<text_document::Result<void>> outcome,
                                       const markdown_session::RecoveryEntry& entry) {
  cells_.dialog_open = false;
  const std::string key = comparison::draft_key(entry);
  if (auto* c = catalog()) {
    // True only when a removal ran and succeeded. No outcome (kept) and an outcome holding an
    // error both release the draft as still there; of these, only the error is reported below.
    comparison::release_draft(*c, key, host_.owner(), outcome && *outcome);
  }
  if (outcome && !*outcome) {
    services_.notice(framework::Notice::Secondary,
                     rendered(LocalizedMessage::make("recovery.cleanupFailed")
                                  .with_arg("error", outcome->error().message)));
  }
  host_.process_open_queue();
  services_.redraw();
}

// Gives up silently at each check, since the user did not ask for anything. The catalogue is
// consulted last, after the state of the window and the document.
void RecoveryFlow::offer_active_draft() {
  if (!host_.may_offer_unasked()) return;
  auto* host = services_.active_document();
  if (!host || !host->edit_blocker(false)) return;
  // Someone is working in the document (or has just restored a draft into it): the older drafts
  // wait in the recovery list instead of interrupting.
  if (host->status().dirty || host->primary_has_pending_input() || host->any_view_awaiting_host()) return;
  const auto restored = host_.active_restored_at();
  // With a restore at second 10, a call at second 14 is still quiet (4 < 5) and one at second 15
  // goes on. A tab without a restore time skips the wait.
  if (restored && framework::App::get().clock().now() - *restored < kQuietAfterRestore) return;
  const auto path = host_.document_path(*host);
  auto* c = catalog();
  if (!path || !c || c->loading) return;
  // No pruning here: a draft a closed window held stays busy until the list or an open prunes.
  auto entry = comparison::automatic_offer(*c, *path);
  if (!entry) return;
  // Relinked before the prompt, so the key that show_recovery_entry claims and marks is made from
  // the relinked entry.
  if (const auto folder = host_.session_folder()) relink_entry(*folder, *entry);
  // Asked over the document it is about, in this window: the offer never pulls the keyboard
  // into another window.
  show_recovery_entry(*entry, true);
}

}  // namespace kova::recovery
