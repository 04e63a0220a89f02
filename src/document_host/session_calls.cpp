#include "document_host/session_calls.h"

#include <thread>

namespace kova::session_calls {

using text_document::Result;
using text_document::SessionError;

namespace {

class SystemPollClock final : public PollClock {
 public:
  std::chrono::nanoseconds now() const override { return std::chrono::steady_clock::now().time_since_epoch(); }
  void sleep(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};

EditWindowError as_text(const SessionError& e) { return EditWindowError::host(e.message); }

}  // namespace

std::shared_ptr<PollClock> system_poll_clock() {
  static const std::shared_ptr<PollClock> clock = std::make_shared<SystemPollClock>();
  return clock;
}

void wire_structure_index(markdown_session::MarkdownSessionService& service,
                          const std::shared_ptr<structure_index::StructureIndex>& index) {
  std::weak_ptr<structure_index::StructureIndex> weak = index;
  service.hooks.changed = [weak](const std::string& document, uint64_t revision,
                                 const std::vector<markdown_session::ChangedRange>& ranges) {
    auto idx = weak.lock();
    if (!idx) return;
    std::vector<structure_index::EditSpan> spans;
    spans.reserve(ranges.size());
    for (const auto& r : ranges) spans.push_back({r.from, r.to, r.inserted});
    idx->schedule_build(document, revision, spans);
  };
  service.hooks.released = [weak](const std::string& document) {
    if (auto idx = weak.lock()) idx->forget_document(document, true);
  };
}

namespace {

class IndexSource final : public StructureSource {
 public:
  explicit IndexSource(std::shared_ptr<structure_index::StructureIndex> index) : index_(std::move(index)) {}
  Result<StructureIdentity> ensure(const SessionContext& ctx, uint64_t expected_revision) override;
  Result<StructurePage> query(const SessionContext& ctx, const StructureIdentity& identity,
                              const StructureQuery& query) override;

 private:
  std::shared_ptr<structure_index::StructureIndex> index_;
  std::shared_ptr<int> owner_token_ = std::make_shared<int>(0);
};

SessionError unavailable() { return SessionError::make("structure-unavailable", "结构索引不可用"); }

}  // namespace

std::shared_ptr<StructureSource> index_structure_source(std::shared_ptr<structure_index::StructureIndex> index) {
  return std::make_shared<IndexSource>(std::move(index));
}

Result<StructureIdentity> ensure_structure(const SessionContext& ctx, uint64_t expected_revision) {
  if (!ctx.structure) return unavailable();
  return ctx.structure->ensure(ctx, expected_revision);
}

Result<StructurePage> query_structure(const SessionContext& ctx, const StructureIdentity& identity,
                                      const StructureQuery& query) {
  if (!ctx.structure) return unavailable();
  return ctx.structure->query(ctx, identity, query);
}

Result<StructureIdentity> IndexSource::ensure(const SessionContext& ctx, uint64_t expected_revision) {
  std::shared_ptr<markdown_session::DocumentCell> cell;
  text_document::PieceTree tree;
  {
    auto access = markdown_session::access_document(*ctx.service, ctx.owner, ctx.document_id);
    if (!access) return std::move(access).error();
    if (auto r = markdown_session::check_revision(access->doc(), expected_revision); !r) return std::move(r).error();
    cell = access->cell;
    tree = access->doc().tree;
  }
  // The index is asked without the document lock: its build worker reads snapshots, never the
  // document, but the session's commit path calls into the index under that lock.
  auto id = index_->ensure_generation(ctx.owner, ctx.document_id,
                                     structure_index::snapshot_of(std::move(tree), expected_revision), cell,
                                     owner_token_);
  if (!id) return id;
  auto status = markdown_session::document_status(*ctx.service, ctx.owner, ctx.document_id);
  if (!status) return std::move(status).error();
  if (status->revision != expected_revision) return SessionError::revision_conflict(expected_revision, status->revision);
  return id;
}

Result<StructurePage> IndexSource::query(const SessionContext& ctx, const StructureIdentity& identity,
                                         const StructureQuery& query) {
  auto before = markdown_session::document_status(*ctx.service, ctx.owner, ctx.document_id);
  if (!before) return std::move(before).error();
  if (before->revision != identity.revision) return SessionError::revision_conflict(identity.revision, before->revision);
  auto page = index_->query(ctx.owner, identity, query);
  if (!page) return page;
  auto after = markdown_session::document_status(*ctx.service, ctx.owner, ctx.document_id);
  if (!after) return std::move(after).error();
  if (after->revision != identity.revision) return SessionError::revision_conflict(identity.revision, after->revision);
  return page;
}

EditResult<SourceWindow> window_query(const SessionContext& ctx, uint64_t expected_revision, uint64_t from,
                                      uint64_t to) {
  auto w = markdown_session::read_window(*ctx.service, ctx.owner, ctx.document_id, expected_revision, from, to);
  if (!w) return host::from_session_error(w.error());
  return std::move(*w);
}

EditResult<DocumentStatus> snapshot(const SessionContext& ctx) {
  auto st = markdown_session::document_status(*ctx.service, ctx.owner, ctx.document_id);
  if (!st) return as_text(st.error());
  return std::move(*st);
}

markdown_session::EditTransaction transaction_of(const std::string& document_id, host::PendingEdit edit,
                                                 bool derived) {
  markdown_session::EditTransaction tx;
  tx.derived = derived;
  tx.document_id = document_id;
  tx.base_revision = edit.base_revision;
  tx.operation_id = std::move(edit.operation_id);
  tx.history_group_id = std::move(edit.history_group_id);
  tx.edits.reserve(edit.edits.size());
  for (auto& r : edit.edits) tx.edits.push_back({r.start, r.end, std::move(r.text)});
  tx.selection_before = records::MarkdownSelection{edit.selection_before.anchor, edit.selection_before.head};
  tx.selection_after = records::MarkdownSelection{edit.selection_after.anchor, edit.selection_after.head};
  if (edit.template_update) tx.template_update = records::TemplateUpdate{std::move(*edit.template_update)};
  return tx;
}

EditResult<uint64_t> commit(const SessionContext& ctx, host::PendingEdit edit, bool derived) {
  auto st = markdown_session::commit(*ctx.service, ctx.owner, transaction_of(ctx.document_id, std::move(edit), derived));
  if (!st) return as_text(st.error());
  return st->revision;
}

EditResult<markdown_session::SnapshotInfo> snapshot_at_revision(const SessionContext& ctx, uint64_t revision) {
  auto snap = markdown_session::take_snapshot(*ctx.service, ctx.owner, ctx.document_id, false);
  if (!snap) return as_text(snap.error());
  if (snap->revision == revision) return std::move(*snap);
  if (auto r = markdown_session::release_snapshot(*ctx.service, ctx.owner, snap->snapshot_id); !r)
    return as_text(r.error());
  return EditWindowError::stale();
}

EditResult<DocumentStatus> step_history(const SessionContext& ctx, uint64_t expected_revision, bool redo) {
  auto st = markdown_session::step_history(*ctx.service, ctx.owner, ctx.document_id, expected_revision,
                                           redo ? markdown_session::Direction::Redo : markdown_session::Direction::Undo);
  if (!st) return as_text(st.error());
  return std::move(*st);
}

EditStatus set_read_only(const SessionContext& ctx, bool flag) {
  auto r = markdown_session::set_read_only(*ctx.service, ctx.owner, ctx.document_id, flag);
  if (!r) return as_text(r.error());
  return {};
}

EditStatus close(const SessionContext& ctx, bool force) {
  auto r = markdown_session::close_document(*ctx.service, ctx.owner, ctx.document_id, force);
  if (!r) return as_text(r.error());
  return {};
}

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

}  // namespace kova::session_calls
