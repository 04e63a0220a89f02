/*
 * Runs document operations against the session service, taking service, owner and document id from
 * a SessionContext, and turns session errors into the host's EditWindowError. Structure queries go
 * through the context's replaceable source, the other calls straight to the service. Calls that
 * depend on certain text carry the revision they expect. Saving takes two steps:
 * snapshot_at_revision obtains a snapshot, and one of the save functions writes and releases it.
 * The keyboard boundary search builds on the status and window reads and works on a limited piece
 * of the text.
 */
#include "document_host/session_calls.h"

#include "common/utf8_char.h"
#include "document_session/structure_calls.h"
#include "text_layout/navigation.h"

#include <thread>

namespace kova::session_calls {

using text_document::Result;
using text_document::SessionError;

namespace {

// A steady clock, so a change of the system time neither shortens nor stretches a wait measured as
// a difference of two readings.
class SystemPollClock final : public PollClock {
 public:
  std::chrono::nanoseconds now() const override { return std::chrono::steady_clock::now().time_since_epoch(); }
  void sleep(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};

// Passes on the message and catalogue but not the error code. Code that must tell errors apart has
// to look at the SessionError first, as close_document does.
EditWindowError as_text(const SessionError& e) { return EditWindowError::host(e.message, e.catalogue); }

}  // namespace

std::shared_ptr<PollClock> system_poll_clock() {
  // Allocated once and never deleted, so the pointer stays valid for threads and destructors that
  // still run while the process exits.
  static const auto& clock = *new std::shared_ptr<PollClock>(std::make_shared<SystemPollClock>());
  return clock;
}

namespace {

// Holds no state: service and owner come from the context of each call, so one shared instance
// serves different documents.
class SessionSource final : public StructureSource {
 public:
  Result<StructureIdentity> ensure(const SessionContext& ctx, uint64_t expected_revision) override {
    return markdown_session::ensure_structure(*ctx.service, ctx.owner, ctx.document_id, expected_revision);
  }
  Result<StructurePage> query(const SessionContext& ctx, const StructureIdentity& identity,
                              const StructureQuery& query) override {
    return markdown_session::query_structure(*ctx.service, ctx.owner, identity, query);
  }
};

SessionError unavailable() { return SessionError::make("structure-unavailable", "结构索引不可用"); }

}  // namespace

std::shared_ptr<StructureSource> session_structure_source() {
  static const auto& source = *new std::shared_ptr<StructureSource>(std::make_shared<SessionSource>());
  return source;
}

// Called after a read whether it succeeded or failed. The hook is optional.
static void note_read(const SessionContext& ctx) {
  if (ctx.after_read) ctx.after_read();
}

Result<StructureIdentity> ensure_structure(const SessionContext& ctx, uint64_t expected_revision) {
  if (!ctx.structure) return unavailable();
  auto id = ctx.structure->ensure(ctx, expected_revision);
  note_read(ctx);
  return id;
}

Result<StructurePage> query_structure(const SessionContext& ctx, const StructureIdentity& identity,
                                      const StructureQuery& query) {
  if (!ctx.structure) return unavailable();
  // The caller's query is const, so the batch flag is set on a copy. A query that already has the
  // flag goes through unchanged.
  if (ctx.batch_reads && !query.in_open_batch) {
    StructureQuery in_batch = query;
    in_batch.in_open_batch = true;
    auto page = ctx.structure->query(ctx, identity, in_batch);
    note_read(ctx);
    return page;
  }
  auto page = ctx.structure->query(ctx, identity, query);
  note_read(ctx);
  return page;
}

// The window returned carries its own from and to. Callers must convert offsets with those, not
// with the range they asked for.
EditResult<SourceWindow> window_query(const SessionContext& ctx, uint64_t expected_revision, uint64_t from,
                                      uint64_t to) {
  auto w = markdown_session::read_window(*ctx.service, ctx.owner, ctx.document_id, expected_revision, from, to);
  note_read(ctx);
  if (!w) return host::from_session_error(w.error());
  return std::move(*w);
}

// Keeps the SessionError so that a caller can still test its code, for example with document_gone;
// snapshot is the variant with the converted error.
Result<DocumentStatus> read_status(const SessionContext& ctx) {
  auto st = markdown_session::document_status(*ctx.service, ctx.owner, ctx.document_id);
  note_read(ctx);
  return st;
}

EditResult<DocumentStatus> snapshot(const SessionContext& ctx) {
  auto st = read_status(ctx);
  if (!st) return as_text(st.error());
  return std::move(*st);
}

// A conflict of owners counts as gone too, because this owner can no longer reach the document.
bool document_gone(const SessionError& error) {
  return error.code == "document-closed" || error.code == "document-owner-conflict";
}

// Takes the edit by value so that labels and replacement texts are moved, not copied. Ranges and
// their order are kept as given; the template update stays unset unless the edit has marks to
// restore.
markdown_session::EditTransaction transaction_of(const std::string& document_id, host::EditGroup edit,
                                                 bool derived) {
  markdown_session::EditTransaction tx;
  tx.derived = derived;
  tx.document_id = document_id;
  tx.base_revision = edit.base_revision;
  tx.operation_id = std::move(edit.host_label);
  tx.history_group_id = std::move(edit.group_label);
  tx.edits.reserve(edit.edits.size());
  for (auto& r : edit.edits) tx.edits.push_back({r.start, r.end, std::move(r.text)});
  tx.selection_before = records::MarkdownSelection{edit.selection_before.anchor, edit.selection_before.head};
  tx.selection_after = records::MarkdownSelection{edit.selection_after.anchor, edit.selection_after.head};
  if (edit.restore_marks) tx.template_update = records::TemplateUpdate{std::move(*edit.restore_marks)};
  return tx;
}

EditResult<uint64_t> commit(const SessionContext& ctx, host::EditGroup edit, bool derived) {
  auto st = markdown_session::commit(*ctx.service, ctx.owner, transaction_of(ctx.document_id, std::move(edit), derived));
  if (!st) return as_text(st.error());
  return st->revision;
}

// Takes the snapshot first and compares afterwards; a status check beforehand would leave a gap in
// which an edit could slip in. If revision 7 is wanted and the snapshot has 8, it is released and
// the answer is stale. On success the caller holds the snapshot and must have it released, which
// the save functions do.
EditResult<markdown_session::SnapshotInfo> snapshot_at_revision(const SessionContext& ctx, uint64_t revision) {
  auto snap = markdown_session::take_snapshot(*ctx.service, ctx.owner, ctx.document_id, false);
  if (!snap) return as_text(snap.error());
  if (snap->revision == revision) return std::move(*snap);
  if (auto r = markdown_session::release_snapshot(*ctx.service, ctx.owner, snap->snapshot_id); !r)
    return as_text(r.error());
  return EditWindowError::stale();
}

EditResult<DocumentStatus> step_history(const SessionContext& ctx, uint64_t expected_revision, bool redo,
                                        std::vector<markdown_session::ChangedRange>* changed) {
  auto st = markdown_session::step_history(*ctx.service, ctx.owner, ctx.document_id, expected_revision,
                                           redo ? markdown_session::Direction::Redo : markdown_session::Direction::Undo,
                                           changed);
  if (!st) return as_text(st.error());
  return std::move(*st);
}

EditStatus set_read_only(const SessionContext& ctx, bool flag) {
  auto r = markdown_session::set_read_only(*ctx.service, ctx.owner, ctx.document_id, flag);
  if (!r) return as_text(r.error());
  return {};
}

// The offset is only meaningful in one text, hence the expected revision beside it.
EditStatus set_code_block_view_state(const SessionContext& ctx, uint64_t expected_revision, uint64_t offset,
                                     bool value) {
  auto r = markdown_session::set_code_block_view_state(*ctx.service, ctx.owner, ctx.document_id, expected_revision,
                                                       offset, value);
  if (!r) return host::from_session_error(r.error());
  return {};
}

EditStatus set_code_block_view_state_other(const SessionContext& ctx, uint64_t expected_revision, uint64_t offset,
                                           bool value) {
  auto r = markdown_session::set_code_block_view_state_other(*ctx.service, ctx.owner, ctx.document_id,
                                                             expected_revision, offset, value);
  if (!r) return host::from_session_error(r.error());
  return {};
}

EditStatus close(const SessionContext& ctx, bool force) {
  auto r = markdown_session::close_document(*ctx.service, ctx.owner, ctx.document_id, force);
  if (!r) return as_text(r.error());
  return {};
}

// A document that is already closed counts as success, so closing twice is harmless. One with
// unsaved changes is detached instead of closed; only an unchanged one goes on to close, without
// force.
EditStatus close_document(const SessionContext& ctx) {
  auto st = markdown_session::document_status(*ctx.service, ctx.owner, ctx.document_id);
  if (!st) {
    if (st.error().code == "document-closed") return {};
    return as_text(st.error());
  }
  if (st->dirty) {
    auto r = markdown_session::detach(*ctx.service, ctx.owner, ctx.document_id);
    if (!r) return as_text(r.error());
    return {};
  }
  return close(ctx, false);
}

namespace {

// The snapshot is released even when the save failed, so a retry needs a new one. The save error
// takes precedence. An error from the release alone can follow a completed save, so it does not
// mean that the file is unwritten.
EditResult<DocumentStatus> save_and_release(const SessionContext& ctx, const markdown_session::SaveRequest& request) {
  auto saved = markdown_session::save(*ctx.service, ctx.owner, request);
  auto released = markdown_session::release_snapshot(*ctx.service, ctx.owner, request.snapshot_id);
  if (!saved) return as_text(saved.error());
  if (!released) return as_text(released.error());
  return std::move(*saved);
}

}  // namespace

// Without a target the document's own file is written.
EditResult<DocumentStatus> save_to_path(const SessionContext& ctx, const std::string& snapshot_id,
                                        const std::optional<std::filesystem::path>& target, bool keep_snapshot) {
  markdown_session::SaveRequest request;
  request.snapshot_id = snapshot_id;
  request.target = target;
  // The session copies the file it is about to overwrite (the document's own or the target)
  // before it writes anything, and refuses the save when the copy fails.
  request.copy_before_save = keep_snapshot;
  return save_and_release(ctx, request);
}

EditResult<DocumentStatus> save_as_from_dialog(const SessionContext& ctx, std::string snapshot_id,
                                               const std::filesystem::path& target, bool overwrite_confirmed,
                                               bool keep_snapshot) {
  markdown_session::SaveRequest request;
  request.snapshot_id = std::move(snapshot_id);
  request.target = target;
  request.overwrite_confirmed = overwrite_confirmed;
  request.copy_before_save = keep_snapshot;
  return save_and_release(ctx, request);
}

// For an overwrite already confirmed against a known file state: that decision supplies the target
// and also travels along as the state the file is expected to have.
EditResult<DocumentStatus> save_as_from_dialog(const SessionContext& ctx, std::string snapshot_id,
                                               const external::ExternalChangeDecision& confirmed,
                                               bool keep_snapshot) {
  markdown_session::SaveRequest request;
  request.snapshot_id = std::move(snapshot_id);
  request.target = confirmed.path;
  request.overwrite_confirmed = true;
  request.copy_before_save = keep_snapshot;
  request.expected_file_state = confirmed;
  return save_and_release(ctx, request);
}

EditResult<Opened> open(std::shared_ptr<markdown_session::MarkdownSessionService> service, const std::string& owner,
                        OpenRequest request) {
  auto st = markdown_session::open(*service, owner, request.path, std::move(request.initial_text),
                                   request.allow_duplicate);
  if (!st) return as_text(st.error());
  // The path and the service are moved only here, after the open call has used both.
  return Opened{std::move(*st), std::move(service), std::move(request.path)};
}

// Finds the next caret stop in the given direction and returns it as a document offset. It reads
// up to the budget in that direction and a smaller stretch behind the offset as context for the
// step.
EditResult<uint64_t> keyboard_boundary(const SessionContext& ctx, uint64_t revision, uint64_t offset, uint8_t unit,
                                       bool forward, const framework::CancelToken& token) {
  if (token.cancelled()) return EditWindowError::stale();
  auto st = snapshot(ctx);
  if (!st) return st.error();
  if (st->revision != revision) return EditWindowError::stale();
  const uint64_t length = st->length;
  if (offset > length) return EditWindowError::range();
  // Compares before adding so that the sum cannot overflow. With length 100, 95 plus 10 gives 100
  // and 50 plus 10 gives 60. From 0 with a step beyond the length the sum passes the end, which
  // the min on the range below cuts back.
  auto add = [&](uint64_t a, uint64_t b) { return a > length - std::min(length, b) ? length : a + b; };
  auto sub = [](uint64_t a, uint64_t b) { return a > b ? a - b : 0; };
  const uint64_t from = forward ? sub(offset, kBoundaryBehind) : sub(offset, kBoundaryBudget);
  const uint64_t to = std::min(forward ? add(offset, kBoundaryBudget) : add(offset, kBoundaryBehind), length);
  auto w = window_query(ctx, revision, from, to);
  if (!w) return w.error();
  if (offset < w->from || offset > w->to) return EditWindowError::utf8();
  const uint64_t local = offset - w->from;
  // An offset inside a multi-byte character is refused, such as the second byte of a two-byte
  // letter. At the end of the window there is no byte to test.
  if (local < w->text.size() && utf8::is_continuation(static_cast<unsigned char>(w->text[local])))
    return EditWindowError::utf8();
  const uint64_t stop =
      navigation::step_offset(w->text, local, static_cast<navigation::CaretUnit>(unit), forward);
  // The step ran into the edge of what was read while the document goes on.
  if ((!forward && stop == 0 && w->from > 0) || (forward && stop == w->text.size() && w->to < length))
    return EditWindowError::context(kBoundaryBudgetMessage);
  // The read may have taken a while, so a request cancelled meanwhile gets no position.
  if (token.cancelled()) return EditWindowError::stale();
  return w->from + stop;
}

}  // namespace kova::session_calls
