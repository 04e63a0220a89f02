// The steps of an explorer delete in each window: nothing may have moved since the user
// confirmed, and each affected document is locked just before the target goes. Each step
// answers ready, not yet (the delete asks again 32 ms later) or a refusal that ends the delete.
#include <QObject>
#include <QPointer>

#include "common/path_form.h"
#include "document_host/document_host.h"
#include "explorer_panel/explorer_steps.h"
#include "framework/app.h"
#include "platform/save_dialog.h"

namespace kova::explorer_delete {

namespace fs = std::filesystem;
using explorer_actions::MessageResult;
using explorer_panel::DeleteCheck;
using explorer_panel::ExplorerWindow;

namespace {
LocalizedMessage delete_pending_text() { return LocalizedMessage::make("tree.deleteInputPending"); }
}  // namespace

// An empty result means the window still shows what the user confirmed; a message means the delete
// must end. The flow asks again before each prompt and before locking, because the user can switch
// folders while a task or dialog is pending.
std::optional<LocalizedMessage> recheck_workspace(const ExplorerWindow& ws, const explorer_panel::DeleteContext& ctx) {
  const auto root = ws.explorer_root();
  // The test for a missing root has to stay ahead of the path comparison, which dereferences it.
  if (ws.window_generation() != ctx.generation || ws.window_is_closing() || !root ||
      !path_form::same(root->native(), ctx.root.native())) {
    return LocalizedMessage::make("tree.deleteChanged");
  }
  return std::nullopt;
}

// Used for the window that started the delete; the other windows are asked about their documents
// directly, since the captured generation and root belong to this one alone.
DeleteCheck check_window_documents(ExplorerWindow& ws, const explorer_panel::DeleteContext& ctx) {
  if (auto changed = recheck_workspace(ws, ctx)) return DeleteCheck::refused(std::move(*changed));
  return ws.check_documents_before_delete(ctx.target, *ctx.forced_restores);
}

// Only a "not yet" can time out; ready and refused pass through however late they come. The flow
// resets the start time once the user has confirmed, so time spent in dialogs doesn't count.
DeleteCheck settle_round_answer(DeleteCheck answer, framework::Instant started, framework::Instant now) {
  if (answer.kind != DeleteCheck::Kind::NotYet) return answer;
  // The cast drops fractions and the comparison is strict: with a limit of 30, 30.9 s counts as 30
  // and waits for another round, while 31.0 s is refused.
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(now - started).count();
  if (whole > explorer_panel::kDeleteCheckSeconds) return DeleteCheck::refused(delete_pending_text());
  return answer;
}

// The callback may run before this returns, when the workspace has changed, or later from the
// dialog. It gets an error, a chosen path, or an empty optional, which the flow treats as
// cancelling the whole delete.
void prompt_copy_path(ExplorerWindow& ws, const explorer_panel::DeleteContext& ctx, const fs::path& folder,
                      const std::string& suggested,
                      std::function<void(MessageResult<std::optional<fs::path>>)> answer) {
  if (auto changed = recheck_workspace(ws, ctx)) {
    answer(std::move(*changed));
    return;
  }
  platform::SaveDialog& dialog = ws.copy_save_dialog();
  // The window can go away while the dialog is open; the callback is then dropped without being
  // called.
  QPointer<QObject> weak(ws.window_object());
  dialog.prompt(folder, suggested, [weak, answer = std::move(answer)](platform::SaveDialogAnswer chosen) {
    if (!weak) return;
    if (chosen.error) {
      answer(LocalizedMessage::raw(*chosen.error));
      return;
    }
    answer(std::move(chosen.path));
  });
}

// Every refusal comes before the lock is set, so a refused document needs no unlocking here. On
// success the caller must record the document as prepared, or nothing will unlock it later.
MessageResult<bool> lock_document_for_delete(ExplorerWindow& ws, const explorer_panel::AffectedDocument& document) {
  const LocalizedMessage changed = LocalizedMessage::make("tree.deleteChanged");
  // 1.
  host::DocumentHost* host = document.host.data();
  if (!host || !ws.holds_host(*host)) return changed;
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
  if (ws.window_services().active_document() == host && !ws.window_services().leave_mini())
    return LocalizedMessage::make("tree.deleteInputPending");
  // 7. Neither a running export nor the tab's own task (its auto-save) may read or write the file.
  ws.cancel_export_for(host);
  // The caller keeps this result so that restoring the document can schedule auto-save again if it
  // still has unsaved input.
  const bool cancelled = ws.stop_auto_save(*host);
  // 8. Locked and read-only until the delete closes the tab.
  host->session().locked = true;
  host->broadcast_read_only();
  // 9.
  return cancelled;
}

// Both paths are moved into the closure, so the worker uses no window state.
framework::Task<MessageResult<DeleteTarget>> inspect_target_task(fs::path root, fs::path target) {
  return framework::spawn_blocking([root = std::move(root), target = std::move(target)](framework::CancelToken) {
    return check_delete_target(root, target);
  });
}

// Codes not listed here fall through to the general failure message, which carries the error's own
// text.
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
        auto saved = markdown_session::save_copy_before_delete(*job.service, job.target, job.is_folder, job.requests,
                                                                job.further, job.descriptor);
        // An error here ends the delete without window upkeep. A removal that fails partway
        // arrives as a result with its delete error set, so the flow can still drop the paths that
        // did go.
        if (!saved) return copy_error_message(saved.error());
        return std::move(*saved);
      });
}

}  // namespace kova::explorer_delete
