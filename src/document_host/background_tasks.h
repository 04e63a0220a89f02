// The background bodies of a window's document steps: each runs one session call with the values it was given,
// on a pool thread, and returns that call's result unchanged. A body owns its values and holds
// nothing of the workspace, so a result nobody waits for any more is simply dropped.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "document_host/document_sessions.h"

namespace kova::host {

class DocumentHost;


// Saves the snapshot to the document's own path (no target) or to `target`.
EditResult<DocumentStatus> save_in_background(std::shared_ptr<DocumentSessions> sessions, SessionContext ctx,
                                              std::string snapshot_id, std::optional<std::filesystem::path> target,
                                              bool keep_snapshot);
text_document::Result<void> dismiss_recovery_task(std::shared_ptr<DocumentSessions> sessions, SessionContext ctx,
                                                  markdown_session::RecoveryEntry entry);
// Closes the session of a document that could not be installed in a tab.
EditStatus close_document_task(std::shared_ptr<DocumentSessions> sessions, SessionContext ctx);

// The file path of the host's document; none for an untitled one.
std::optional<std::filesystem::path> document_host_path(const host::DocumentHost& host);

}  // namespace kova::host

namespace kova::application_dialogs {

text_document::Result<std::optional<markdown_session::ExternalFileChange>> file_identity_task(
    std::shared_ptr<host::DocumentSessions> sessions, session_calls::SessionContext ctx);
host::EditResult<markdown_session::DocumentStatus> save_as_task(std::shared_ptr<host::DocumentSessions> sessions,
                                                                session_calls::SessionContext ctx,
                                                                std::string snapshot_id, std::filesystem::path target,
                                                                bool overwrite_confirmed, bool keep_snapshot);
// Writes the snapshot over the file the user decided about (overwrite, or recreate a missing one).
host::EditResult<markdown_session::DocumentStatus> overwrite_task(std::shared_ptr<host::DocumentSessions> sessions,
                                                                  session_calls::SessionContext ctx,
                                                                  std::string snapshot_id,
                                                                  external::ExternalChangeDecision decision,
                                                                  bool keep_snapshot);

}  // namespace kova::application_dialogs

namespace kova::recovery_ui {

text_document::Result<markdown_session::RecoveryListing> list_recovery_task(
    std::shared_ptr<host::DocumentSessions> sessions, session_calls::SessionContext ctx,
    std::shared_ptr<std::atomic<bool>> cancel);

}  // namespace kova::recovery_ui
