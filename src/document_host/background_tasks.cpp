/*
 * Task bodies that forward one call each to a shared DocumentSessions, plus a helper that reads a
 * host's path. The tasks take their arguments by value, and the shared pointer keeps the sessions
 * object alive until the call returns. `sessions` must not be null, since each task dereferences
 * it unchecked.
 */
#include "document_host/background_tasks.h"

#include "document_host/document_host.h"

namespace kova::host {

// An empty `target` is passed on as it is; the choice of destination is left to save_to_path.
EditResult<DocumentStatus> save_in_background(std::shared_ptr<DocumentSessions> sessions, SessionContext ctx,
                                              std::string snapshot_id, std::optional<std::filesystem::path> target,
                                              bool keep_snapshot) {
  return sessions->save_to_path(ctx, snapshot_id, target, keep_snapshot);
}

text_document::Result<void> dismiss_recovery_task(std::shared_ptr<DocumentSessions> sessions, SessionContext ctx,
                                                  markdown_session::RecoveryEntry entry) {
  return sessions->dismiss_recovery(ctx, entry);
}

EditStatus close_document_task(std::shared_ptr<DocumentSessions> sessions, SessionContext ctx) {
  return sessions->close_document(ctx);
}

// Unlike the tasks, this borrows the host, which must stay alive during the call. The returned
// path is a separate object and may outlive it.
std::optional<std::filesystem::path> document_host_path(const host::DocumentHost& host) {
  const auto& path = host.status().path;
  if (!path) return std::nullopt;
  return std::filesystem::path(*path);
}

}  // namespace kova::host

namespace kova::application_dialogs {

text_document::Result<std::optional<markdown_session::ExternalFileChange>> file_identity_task(
    std::shared_ptr<host::DocumentSessions> sessions, session_calls::SessionContext ctx) {
  return sessions->current_file_identity(ctx);
}

// `overwrite_confirmed` is the caller's answer, settled before the task starts; nothing here asks
// the user.
host::EditResult<markdown_session::DocumentStatus> save_as_task(std::shared_ptr<host::DocumentSessions> sessions,
                                                                session_calls::SessionContext ctx,
                                                                std::string snapshot_id, std::filesystem::path target,
                                                                bool overwrite_confirmed, bool keep_snapshot) {
  return sessions->save_as_from_dialog(ctx, std::move(snapshot_id), target, overwrite_confirmed, keep_snapshot);
}

// The decision travels with the snapshot id, so the session call gets the choice made for this
// save, not one looked up later.
host::EditResult<markdown_session::DocumentStatus> overwrite_task(std::shared_ptr<host::DocumentSessions> sessions,
                                                                  session_calls::SessionContext ctx,
                                                                  std::string snapshot_id,
                                                                  external::ExternalChangeDecision decision,
                                                                  bool keep_snapshot) {
  return sessions->save_over_external_change(ctx, std::move(snapshot_id), decision, keep_snapshot);
}

}  // namespace kova::application_dialogs

namespace kova::recovery_ui {

// The caller can keep its own pointer to `cancel` and set the flag from another thread. Shared
// ownership keeps the flag valid during the listing even if the caller lets go. It must not be
// null, as it is dereferenced unchecked.
text_document::Result<markdown_session::RecoveryListing> list_recovery_task(
    std::shared_ptr<host::DocumentSessions> sessions, session_calls::SessionContext ctx,
    std::shared_ptr<std::atomic<bool>> cancel) {
  return sessions->list_recovery(ctx, *cancel);
}

}  // namespace kova::recovery_ui
