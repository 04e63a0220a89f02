// The window's side of an explorer delete: nothing under the target may be loading, waiting
// for its saved layout, saving, composing or holding unsettled input, and nothing may have moved
// since the user confirmed. Each step answers ready, not yet (the delete asks again 32 ms later)
// or a refusal that ends the delete.
#include "common/path_form.h"
#include "document_host/document_host.h"
#include "framework/app.h"
#include "platform/save_dialog.h"
#include "comparison/recovery_catalog.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace fs = std::filesystem;

namespace {

// Carries a delete from the first check to the removal, with DeleteContext holding what was
// captured at the start: generation, root, target and the shared set of forced restores. Each
// round asks the open windows through check_documents_before_delete, and settle_round_answer turns
// waiting too long into a refusal. Once the user has chosen copies through prompt_copy_path and a
// second pass is ready, lock_document_for_delete freezes the affected documents one by one.
// save_copies_task then does the file work off the foreground, so the locks must be in place
// before it starts.
LocalizedMessage delete_changed_message() { return LocalizedMessage::make("tree.deleteChanged"); }
LocalizedMessage delete_pending_message() { return LocalizedMessage::make("tree.deleteInputPending"); }
LocalizedMessage draft_unavailable_message() { return LocalizedMessage::make("tree.deleteDraftUnavailable"); }

// True when the tab still waits to be restored, alone or as either half of a pair, or when it
// belongs to a comparison group the model already has.
bool restore_group_holds(const WorkspaceModel& m, uint64_t tab_id) {
  for (const auto& item : m.restore_items) {
    if (const auto* single = std::get_if<uint64_t>(&item)) {
      if (*single == tab_id) return true;
    } else if (const auto& p = std::get<records::Pair>(item); p.left == tab_id || p.right == tab_id) {
      return true;
    }
  }
  return comparison::group_containing(m.groups, tab_id).has_value();
}

}  // namespace

// Runs afresh each round and keeps nothing between rounds except forced_restores, which the caller
// shares across windows and rounds. The first document that isn't ready decides the answer, so
// later ones are looked at in a later round.
DeleteCheck Workspace::check_documents_before_delete(const fs::path& target, std::set<uint64_t>& forced_restores) {
  // A document without a path is never under the target, so an untitled one can't hold up the
  // delete.
  auto under = [&](const std::optional<fs::path>& path) { return path && path_within(*path, target); };
  // 1. A document under the target still loads.
  for (const auto& open : model_.in_flight_opens) {
    if (under(open.path)) return DeleteCheck::not_yet();
  }
  // 2. Saved documents under the target that are not tabs yet, by tab id.
  for (const auto& [tab_id, doc] : model_.restore_pending) {
    if (!under(doc.path)) continue;
    // The lookup gives either a refusal text or an entry that may be empty. With no entry, a dirty
    // document ends the delete because its changes couldn't be offered as a copy, while a clean
    // one has nothing to lose and is skipped.
    auto lookup = find_recovery_entry(doc.session);
    if (const auto* refusal = std::get_if<std::string>(&lookup)) return DeleteCheck::refused(LocalizedMessage::raw(*refusal));
    if (!std::get<1>(lookup)) {
      if (doc.dirty) return DeleteCheck::refused(draft_unavailable_message());
      continue;
    }
    // Its draft must come back before the delete may go on.
    if (model_.window_removed || !model_.in_flight_opens.empty() || model_.pending_transition.pending())
      return DeleteCheck::not_yet();
    if (!restore_group_holds(model_, tab_id)) return DeleteCheck::refused(delete_changed_message());
    // Inserting first makes each restore a single attempt. If tab 7 is inserted in round one and
    // is still pending in a later round with no open in flight, the insert fails and the delete is
    // refused instead of asking forever.
    if (!forced_restores.insert(tab_id).second || !defer_until_group_restored(tab_id))
      return DeleteCheck::refused(draft_unavailable_message());
    return DeleteCheck::not_yet();
  }
  // 3. The tabs under the target, in tab order.
  std::vector<QPointer<host::DocumentHost>> collected;
  for (const auto& tab : model_.tabs) {
    if (tab.host && tab.host->status().path && under(fs::path(*tab.host->status().path)))
      collected.emplace_back(tab.host.get());
  }
  // Returns before the window-wide checks below, so an open close prompt in a window with no tab
  // under the target doesn't delay the delete.
  if (collected.empty()) return DeleteCheck::ready();
  // 4.
  if (model_.close_prompts || model_.window_closing || model_.close_prompt_open || model_.window_removed)
    return DeleteCheck::not_yet();
  // 5. A save of one of them runs or waits.
  for (const auto& host : collected) {
    if (host->session().saving) return DeleteCheck::not_yet();
    for (const auto& q : model_.queued_saves) {
      if (q.host == host) return DeleteCheck::not_yet();
    }
  }
  // 6. Each settles; a transition without a continuation completes a composition, and the
  // delete's next round finds the document settled.
  for (const auto& host : collected) {
    // check_readiness on an earlier host may run code that closes a tab, so the guarded pointer is
    // tested again on each pass.
    if (!host) return DeleteCheck::not_yet();
    if (host->any_view_awaiting_host()) return DeleteCheck::refused(delete_pending_message());
    // A truthy edit_blocker(false) with no pending primary input counts as settled here;
    // lock_document_for_delete demands the same pair before it locks.
    if (host->edit_blocker(false) && !host->primary_has_pending_input()) continue;
    // One transition at a time: if another is already pending, this host waits for a later round
    // instead of starting its own.
    if (model_.pending_transition.pending()) return DeleteCheck::not_yet();
    switch (check_readiness(*host, [] {}, ReadinessRules{TransitionKind::Ordinary, true, false})) {
      case Readiness::Ready:
        continue;
      case Readiness::Waiting:
        return DeleteCheck::not_yet();
      case Readiness::Refused:
        return DeleteCheck::refused(delete_pending_message());
    }
  }
  // 7.
  return DeleteCheck::ready();
}

}  // namespace kova::workspace

namespace kova::explorer_delete {

namespace fs = std::filesystem;
using explorer_actions::MessageResult;
using workspace::Workspace;

namespace {
LocalizedMessage delete_pending_text() { return LocalizedMessage::make("tree.deleteInputPending"); }
}  // namespace

// Gives a message when the window no longer matches what the delete captured, and nothing when it
// does. It is repeated after each wait for the user, because the folder or generation may have
// changed meanwhile.
std::optional<LocalizedMessage> recheck_workspace(const Workspace& ws, const workspace::DeleteContext& ctx) {
  const auto& m = ws.model();
  if (m.generation != ctx.generation || m.window_closing || !m.explorer_root ||
      !path_form::same(m.explorer_root->native(), ctx.root.native())) {
    return LocalizedMessage::make("tree.deleteChanged");
  }
  return std::nullopt;
}

// For the window that started the delete; other windows are asked directly, since the captured
// generation and root belong to this one.
workspace::DeleteCheck check_window_documents(Workspace& ws, const workspace::DeleteContext& ctx) {
  if (auto changed = recheck_workspace(ws, ctx)) return workspace::DeleteCheck::refused(std::move(*changed));
  return ws.check_documents_before_delete(ctx.target, *ctx.forced_restores);
}

// Ready and Refused pass through even after the limit; only NotYet can expire.
workspace::DeleteCheck settle_round_answer(workspace::DeleteCheck answer, framework::Instant started,
                                           framework::Instant now) {
  if (answer.kind != workspace::DeleteCheck::Kind::NotYet) return answer;
  // The cast drops fractions: with a limit of 30, 30.9 s counts as 30 and still waits, while 31 s
  // is refused.
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(now - started).count();
  if (whole > workspace::kDeleteCheckSeconds) return workspace::DeleteCheck::refused(delete_pending_text());
  return answer;
}

// The answer is an error, an empty path when none was chosen, or the chosen path. A failed recheck
// answers before this function returns, so callers must be ready for a synchronous call.
void prompt_copy_path(Workspace& ws, const workspace::DeleteContext& ctx, const fs::path& folder,
                      const std::string& suggested,
                      std::function<void(MessageResult<std::optional<fs::path>>)> answer) {
  if (auto changed = recheck_workspace(ws, ctx)) {
    answer(std::move(*changed));
    return;
  }
  // A dialog set on the model takes precedence over the system one.
  platform::SaveDialog& dialog = ws.model().save_dialog ? *ws.model().save_dialog : platform::system_save_dialog();
  QPointer<Workspace> weak(&ws);
  dialog.prompt(folder, suggested, [weak, answer = std::move(answer)](platform::SaveDialogAnswer chosen) {
    // If the window went away while the dialog was open, the answer is dropped without being
    // called.
    if (!weak) return;
    if (chosen.error) {
      answer(LocalizedMessage::raw(*chosen.error));
      return;
    }
    answer(std::move(chosen.path));
  });
}

// The comparisons with the confirmed state come before the lock, so a refusal leaves this document
// unlocked; those locked earlier are released by the caller. The returned bool says whether an
// auto-save was stopped, which the caller uses to start it again if the document stays.
MessageResult<bool> lock_document_for_delete(Workspace& ws, const workspace::AffectedDocument& document) {
  const LocalizedMessage changed = LocalizedMessage::make("tree.deleteChanged");
  // 1.
  host::DocumentHost* host = document.host.data();
  const auto at = ws.tab_of(host);
  if (!host || !at) return changed;
  // 2.
  if (!host->edit_blocker(false) || host->primary_has_pending_input()) return changed;
  // 3.
  if (!document.revision || host->revision() != *document.revision) return changed;
  // 4.
  if (!host->status().path || !document.path || !path_form::same(*host->status().path, document.path->native()))
    return changed;
  // 5.
  if (!document.choice_covers_changes && host->has_unsaved_input()) return changed;
  // 6.
  if (ws.active_document_host() == host && !ws.ensure_not_in_mini())
    return LocalizedMessage::make("tree.deleteInputPending");
  // 7. Neither a running export nor the tab's own task (its auto-save) may read or write the file.
  ws.cancel_export_for(host);
  auto& tab = ws.model().tabs[*at];
  // Read before stop(), since afterwards the task can no longer tell whether it was running.
  const bool cancelled = tab.autosave_task.active();
  tab.autosave_task.stop();
  // 8. Locked and read-only until the delete closes the tab.
  host->session().locked = true;
  // Announced after the flag is set, so views that react find the document already locked.
  host->broadcast_read_only();
  // 9.
  return cancelled;
}

// Both paths are moved into the job, so it doesn't depend on the caller's objects while it runs on
// the blocking pool.
framework::Task<MessageResult<DeleteTarget>> inspect_target_task(fs::path root, fs::path target) {
  return framework::spawn_blocking([root = std::move(root), target = std::move(target)](framework::CancelToken) {
    return check_delete_target(root, target);
  });
}

// Turns error codes into texts for the user. Codes not listed fall through to the general failure,
// which carries the original message as its "error" argument.
LocalizedMessage copy_error_message(const text_document::SessionError& error) {
  const std::string& code = error.code;
  if (code == "delete-target") return LocalizedMessage::raw(error.message);
  if (code == "delete-changed" || code == "document-closed" || code == "revision-conflict" ||
      code == "document-owner-conflict")
    return LocalizedMessage::make("tree.deleteChanged");
  if (code == "delete-copy-inside") return LocalizedMessage::make("tree.deleteCopyInside");
  if (code == "delete-copy-exists") return LocalizedMessage::make("tree.deleteCopyExists");
  if (code == "delete-copy-failed") return LocalizedMessage::make("tree.deleteCopyFailed").with_arg("error", error.message);
  return LocalizedMessage::make("tree.deleteFailed").with_arg("error", error.message);
}

framework::Task<MessageResult<markdown_session::DeleteCopyResult>> save_copies_task(SaveCopies job) {
  return framework::spawn_blocking(
      [job = std::move(job)](framework::CancelToken) -> MessageResult<markdown_session::DeleteCopyResult> {
        if (!job.service) return LocalizedMessage::make("tree.deleteChanged");
        // An error here means the call itself failed. A removal that failed partway comes back as
        // a successful result with delete_error set, so the caller must check both.
        auto saved = markdown_session::save_copy_before_delete(*job.service, job.target, job.is_folder, job.requests,
                                                                job.further, job.descriptor);
        if (!saved) return copy_error_message(saved.error());
        return std::move(*saved);
      });
}

}  // namespace kova::explorer_delete
