/*
 * Passes document operations on to the session service and the session window builders, and turns
 * some service errors into the EditWindowError the interface promises. ServiceSessions keeps no
 * state: the service, owner and document id arrive in the SessionContext of each call, so a single
 * shared object is enough. The two batch operations, close_group and hand_over, first check that
 * their contexts name the same service and then make one service call for the whole list.
 * hand_over sits in the base class, so an implementation that doesn't override it still reaches
 * the real service.
 */
#include "document_host/document_sessions.h"

#include "document_session/hand_over.h"
#include "document_session/read_position.h"

namespace kova::host {

namespace {

// A context must carry a service, because the methods that call markdown_session directly
// dereference ctx.service. Cancel flags and tokens are passed on by reference, so they have to
// live until the call returns.
class ServiceSessions final : public DocumentSessions {
 public:
  text_document::Result<DocumentStatus> open_recovery(const SessionContext& ctx,
                                                      const markdown_session::RecoveryEntry& entry, bool as_new_file,
                                                      const std::atomic<bool>& cancel) override {
    return markdown_session::open_recovery(*ctx.service, ctx.owner, entry, as_new_file, cancel);
  }
  text_document::Result<DocumentStatus> open(const SessionContext& ctx, std::optional<std::filesystem::path> path,
                                             std::optional<std::string> text, bool allow_duplicate) override {
    // Both optionals belong to this call and are moved on, so a large text is not copied here.
    return markdown_session::open(*ctx.service, ctx.owner, std::move(path), std::move(text), allow_duplicate);
  }
  EditResult<session_calls::Opened> open_checked(const SessionContext& ctx,
                                                 session_calls::OpenRequest request) override {
    return session_calls::open(ctx.service, ctx.owner, std::move(request));
  }
  text_document::Result<uint64_t> restore_read_position(const SessionContext& ctx, uint64_t line,
                                                        const std::atomic<bool>& cancel) override {
    return legacy::restore_read_position(*ctx.service, ctx.owner, ctx.document_id, line, cancel);
  }
  EditResult<DocumentStatus> snapshot(const SessionContext& ctx) override { return session_calls::snapshot(ctx); }
  EditResult<StartupWindow> startup_window(const SessionContext& ctx, const framework::CancelToken& token,
                                           uint64_t revision) override {
    return session_window::startup_window(ctx, token, revision);
  }
  EditResult<SessionWindow> locate_and_build(const SessionContext& ctx, const framework::CancelToken& token,
                                             uint64_t revision, uint64_t start, bool bounded,
                                             uint64_t bound) override {
    return session_window::locate_and_build(ctx, token, revision, start, bounded, bound);
  }
  EditResult<StructureIdentity> locate_target(const SessionContext& ctx, const framework::CancelToken& token,
                                              uint64_t revision, bool bounded, uint64_t bound) override {
    return session_window::locate_target(ctx, token, revision, bounded, bound);
  }
  EditResult<SessionWindow> build_window(const SessionContext& ctx, const framework::CancelToken& token,
                                         uint64_t revision, uint64_t start, bool bounded, uint64_t bound,
                                         StructureIdentity identity) override {
    return session_window::build_window(ctx, token, revision, start, bounded, bound, std::move(identity));
  }
  text_document::Result<StructurePage> structure_status(const SessionContext& ctx,
                                                        const StructureIdentity& identity) override {
    // Only the kind is set; the query's other fields keep their defaults, and the identity travels
    // beside the query rather than in it.
    structure_index::StructureQuery q;
    q.kind = structure_index::StructureQuery::Kind::GenerationStatus;
    return session_calls::query_structure(ctx, identity, q);
  }
  EditStatus await_source_copy(const SessionContext& ctx) override {
    auto copied = markdown_session::await_source_copy(*ctx.service, ctx.owner, ctx.document_id);
    // The catalogue goes along with the message here, whereas close_group and hand_over pass on
    // the message alone.
    if (!copied) return EditWindowError::host(copied.error().message, copied.error().catalogue);
    return {};
  }
  EditStatus close_document(const SessionContext& ctx) override { return session_calls::close_document(ctx); }
  // The true asks for the discard; close_document uses a separate call that takes no such flag.
  EditStatus discard_document(const SessionContext& ctx) override { return session_calls::close(ctx, true); }
  EditStatus close_group(const std::vector<GroupClose>& members) override {
    // Nothing to close counts as success, and returning here also makes members.front() valid
    // below.
    if (members.empty()) return {};
    std::vector<markdown_session::CloseRequest> requests;
    for (const auto& m : members) {
      // The single call below can address only one service, so each member is compared with the
      // first. For services A, A, B the third member returns the error before any request is sent,
      // and no document is closed.
      if (m.ctx.service != members.front().ctx.service) return EditWindowError::host("documents of two sessions");
      // Each request keeps its own discard flag, so one group can drop the changes of some
      // documents and not of others.
      requests.push_back(markdown_session::CloseRequest{std::nullopt, m.ctx.document_id, m.ctx.owner, m.discard});
    }
    auto closed = markdown_session::close_group(*members.front().ctx.service, std::move(requests));
    if (!closed) return EditWindowError::host(closed.error().message);
    return {};
  }
  text_document::Result<std::optional<markdown_session::ExternalFileChange>> current_file_identity(
      const SessionContext& ctx) override {
    return markdown_session::current_file_identity(*ctx.service, ctx.owner, ctx.document_id);
  }
  EditResult<DocumentStatus> save_to_path(const SessionContext& ctx, const std::string& snapshot_id,
                                          const std::optional<std::filesystem::path>& target,
                                          bool keep_snapshot) override {
    return session_calls::save_to_path(ctx, snapshot_id, target, keep_snapshot);
  }
  EditResult<DocumentStatus> save_as_from_dialog(const SessionContext& ctx, std::string snapshot_id,
                                                 const std::filesystem::path& target, bool overwrite_confirmed,
                                                 bool keep_snapshot) override {
    return session_calls::save_as_from_dialog(ctx, std::move(snapshot_id), target, overwrite_confirmed,
                                              keep_snapshot);
  }
  text_document::Result<void> dismiss_recovery(const SessionContext& ctx,
                                               const markdown_session::RecoveryEntry& entry) override {
    return markdown_session::dismiss_recovery(*ctx.service, entry);
  }
  text_document::Result<markdown_session::RecoveryListing> list_recovery(
      const SessionContext& ctx, const std::atomic<bool>& cancel) override {
    return markdown_session::list_recovery(*ctx.service, cancel);
  }
};

}  // namespace

// Checks every move before asking the service for any, so a bad context leaves all owners as they
// were. An empty list succeeds without a service. A null service is tested apart from the
// comparison, because contexts that all hold null would compare equal and then be dereferenced.
EditStatus DocumentSessions::hand_over(const std::vector<HandOver>& moves) {
  if (moves.empty()) return {};
  std::vector<markdown_session::HandOverRequest> requests;
  for (const auto& m : moves) {
    // One service serves every window.
    if (!m.ctx.service || m.ctx.service != moves.front().ctx.service)
      return EditWindowError::host("document session service missing");
    requests.push_back({std::nullopt, m.ctx.document_id, m.ctx.owner, m.new_owner});
  }
  // The windows save their layouts once the move is committed; nothing to store first.
  auto outcome = markdown_session::hand_over_documents(
      *moves.front().ctx.service, std::move(requests), {},
      [](const std::vector<records::SavedLayout>&) { return Outcome::success(); });
  if (!outcome) return EditWindowError::host(outcome.message());
  return {};
}

std::shared_ptr<DocumentSessions> service_sessions() {
  // The shared_ptr is built once, on the first call, even when threads race, and is never deleted.
  // Its reference keeps the object alive until the process ends, including while other statics are
  // destroyed; callers get a copy they may drop at will.
  static const auto& sessions = *new std::shared_ptr<DocumentSessions>(std::make_shared<ServiceSessions>());
  return sessions;
}

}  // namespace kova::host
