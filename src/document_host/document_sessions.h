// The document-session operations that the workspace's background steps make, one call each.
// The application uses service_sessions(), which calls the session service and the session
// window builders; tests hand the steps a stand-in that scripts answers and counts opens and
// closes.
//
//   auto sessions = host::service_sessions();
//   auto outcome = workspace::open_session_task(std::move(request), *sessions);
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document_host/session_calls.h"
#include "document_host/session_window.h"
#include "document_session/recovery_catalogue.h"

namespace kova::host {

using markdown_session::DocumentStatus;
using session_calls::SessionContext;
using session_window::SessionWindow;
using session_window::StartupWindow;
using structure_index::StructureIdentity;
using structure_index::StructurePage;

class DocumentSessions {
 public:
  virtual ~DocumentSessions() = default;

  // ---- Opening: the context names the service and the owner; its document id is unused ----
  // Reopens the draft of an earlier session.
  virtual text_document::Result<DocumentStatus> open_recovery(const SessionContext& ctx,
                                                              const markdown_session::RecoveryEntry& entry,
                                                              bool as_new_file,
                                                              const std::atomic<bool>& cancel) = 0;
  // The session's own open, its error unchanged.
  virtual text_document::Result<DocumentStatus> open(const SessionContext& ctx,
                                                     std::optional<std::filesystem::path> path,
                                                     std::optional<std::string> text, bool allow_duplicate) = 0;
  // The editor's open adapter: the error as text.
  virtual EditResult<session_calls::Opened> open_checked(const SessionContext& ctx,
                                                         session_calls::OpenRequest request) = 0;

  // ---- An open document (the context's document id) ----
  virtual text_document::Result<uint64_t> restore_read_position(const SessionContext& ctx, uint64_t line,
                                                                const std::atomic<bool>& cancel) = 0;
  virtual EditResult<DocumentStatus> snapshot(const SessionContext& ctx) = 0;
  virtual EditResult<StartupWindow> startup_window(const SessionContext& ctx, const framework::CancelToken& token,
                                                   uint64_t revision) = 0;
  virtual EditResult<SessionWindow> locate_and_build(const SessionContext& ctx, const framework::CancelToken& token,
                                                     uint64_t revision, uint64_t start, bool bounded,
                                                     uint64_t bound) = 0;
  virtual EditResult<StructureIdentity> locate_target(const SessionContext& ctx,
                                                      const framework::CancelToken& token, uint64_t revision,
                                                      bool bounded, uint64_t bound) = 0;
  virtual EditResult<SessionWindow> build_window(const SessionContext& ctx, const framework::CancelToken& token,
                                                 uint64_t revision, uint64_t start, bool bounded, uint64_t bound,
                                                 StructureIdentity identity) = 0;
  // The generation's status page: how many bytes the index covers of how many.
  virtual text_document::Result<StructurePage> structure_status(const SessionContext& ctx,
                                                                const StructureIdentity& identity) = 0;
  // Waits for the copy of the opened file into its recovery folder when the open left it running
  // (DocumentStatus::copy_behind); its failure is the open's.
  virtual EditStatus await_source_copy(const SessionContext& ctx) = 0;
  virtual EditStatus close_document(const SessionContext& ctx) = 0;
  // Closes the document dropping its unsaved changes and its recovery folder.
  virtual EditStatus discard_document(const SessionContext& ctx) = 0;
  // Closes several documents in one step: every one of them, or (with the error) none.
  struct GroupClose {
    SessionContext ctx;
    bool discard = false;
  };
  virtual EditStatus close_group(const std::vector<GroupClose>& members) = 0;
  virtual text_document::Result<std::optional<markdown_session::ExternalFileChange>> current_file_identity(
      const SessionContext& ctx) = 0;
  virtual EditResult<DocumentStatus> save_to_path(const SessionContext& ctx, const std::string& snapshot_id,
                                                  const std::optional<std::filesystem::path>& target,
                                                  bool keep_snapshot) = 0;
  virtual EditResult<DocumentStatus> save_as_from_dialog(const SessionContext& ctx, std::string snapshot_id,
                                                         const std::filesystem::path& target,
                                                         bool overwrite_confirmed, bool keep_snapshot) = 0;
  // Writes the snapshot over the file whose change the user decided about, while that file keeps
  // the identity the user saw; by default session_calls::save_as_from_dialog with the decision.
  virtual EditResult<DocumentStatus> save_over_external_change(const SessionContext& ctx, std::string snapshot_id,
                                                               const external::ExternalChangeDecision& decision,
                                                               bool keep_snapshot) {
    return session_calls::save_as_from_dialog(ctx, std::move(snapshot_id), decision, keep_snapshot);
  }

  // ---- The service's drafts ----
  virtual text_document::Result<void> dismiss_recovery(const SessionContext& ctx,
                                                       const markdown_session::RecoveryEntry& entry) = 0;
  virtual text_document::Result<markdown_session::RecoveryListing> list_recovery(
      const SessionContext& ctx, const std::atomic<bool>& cancel) = 0;

  // ---- Moving documents between windows ----
  // Gives every document (the context names it and its present owner) the owner `new_owner`,
  // in one step: all of them, or (with the error) none.
  struct HandOver {
    SessionContext ctx;
    std::string new_owner;
  };
  // By default through the session service the contexts name.
  virtual EditStatus hand_over(const std::vector<HandOver>& moves);
};

// The session service itself; one object serves every window.
std::shared_ptr<DocumentSessions> service_sessions();

}  // namespace kova::host
