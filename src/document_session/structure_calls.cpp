/*
 * Passes structure requests from a document's owner to the index and accepts an answer only while
 * the document is still at the revision asked for. The service owns the index, which is made on
 * first use and wired to the service hooks that report changes and departures. A request takes
 * what it needs under the document lock, lets the index work without that lock, then reads the
 * status again. The display flags of code blocks take another path: they live in the document, are
 * read and written under its lock, and are keyed by the place of a byte in its buffer instead of
 * its offset in the text.
 */
#include "document_session/structure_calls.h"

#include <mutex>

namespace kova::markdown_session {

namespace {

using structure_index::StructureIndex;
using Kind = StructureQuery::Kind;

// The requests that work on an outline view that is already open and carry its id. OutlineOpen is
// left out because its view id comes back in the answer.
bool is_outline_view_request(Kind k) {
  switch (k) {
    case Kind::OutlinePage:
    case Kind::OutlineFold:
    case Kind::OutlineLevel:
    case Kind::OutlineFoldRoot:
    case Kind::OutlineRelease:
    case Kind::OutlinePosition:
      return true;
    default:
      return false;
  }
}

std::mutex g_index_observer_mutex;
std::function<void()> g_index_observer;

// The observer is copied under the mutex and called after it is released, so it may take its time
// or install another observer without a deadlock.
void observe_query() {
  std::function<void()> observer;
  {
    std::lock_guard lock(g_index_observer_mutex);
    observer = g_index_observer;
  }
  if (observer) observer();
}

SessionError stale_offset() { return SessionError::make("invalid-range", "代码块位置已失效"); }

// The key of the byte at `offset`: its buffer and its place in that buffer.
Result<CodeBlockKey> code_block_key(const MarkdownDocument& doc, uint64_t offset) {
  // An edit elsewhere shifts a block's document offset but not the buffer place its bytes are
  // stored at, so that place serves as the key. For a piece that starts at buffer offset 40 with 5
  // bytes skipped, the key offset is 45. An offset at or past the end has no byte and so no key.
  if (offset >= doc.tree.length()) return stale_offset();
  auto slices = PieceTree::collect_slices(doc.tree.root, offset, offset + 1);
  if (slices.empty()) return stale_offset();
  const auto& s = slices.front();
  return CodeBlockKey{s.piece.source.buffer, s.piece.source.offset + s.skip};
}

// Sets one flag through a member pointer and looks at the other to decide whether the entry is
// still needed. An entry with both flags off is never stored: clearing the last one erases it, and
// clearing a flag that was not recorded changes nothing. This keeps the budget for blocks that
// really have display state.
Result<void> set_flag(MarkdownSessionService& svc, std::string_view owner, const std::string& document_id,
                      uint64_t expected_revision, uint64_t offset, bool value, bool CodeBlockView::*flag,
                      bool CodeBlockView::*other) {
  auto access = access_document(svc, owner, document_id);
  if (!access) return std::move(access).error();
  MarkdownDocument& doc = access->doc();
  if (auto r = check_revision(doc, expected_revision); !r) return r;
  auto key = code_block_key(doc, offset);
  if (!key) return std::move(key).error();
  auto& views = doc.code_block_views;
  auto it = views.find(*key);
  const bool kept = it != views.end() && (it->second.*other);
  if (!value && !kept) {
    if (it != views.end()) views.erase(it);
    return {};
  }
  // The budget limits new entries only; a block already recorded can still change its flags when
  // the map is full.
  if (it == views.end()) {
    if (views.size() >= kCodeBlockViewBudget)
      return SessionError::make("view-state-budget",
                                "当前会话的代码块显示状态已达上限，请先将部分代码块收起并关闭自动换行");
    it = views.emplace(*key, CodeBlockView{}).first;
  }
  it->second.*flag = value;
  return {};
}

}  // namespace

void set_structure_query_observer(std::function<void()> observer) {
  std::lock_guard lock(g_index_observer_mutex);
  g_index_observer = std::move(observer);
}

void attach_structure_index(MarkdownSessionService& svc) {
  svc.structure = std::make_shared<StructureIndex>(StructureIndex::create(svc.session_folder));
  // A data disk that fills moves the store where the recovery folders go, and says so once. Only
  // the service's own requests call these, while the service lives.
  MarkdownSessionService* service = &svc;
  svc.structure->shared().spare_folder = [service]() -> std::optional<fs::path> {
    if (!service->spare_folder) return std::nullopt;
    auto folder = service->spare_folder();
    if (!folder) return std::nullopt;
    return *folder;
  };
  svc.structure->shared().moved = [service](const std::string& reason) {
    if (service->recovery_moved) service->recovery_moved(reason);
  };
  // The hooks hold the index weakly, so they do not keep it alive once the service has dropped it;
  // a late call then does nothing.
  std::weak_ptr<StructureIndex> weak = svc.structure;
  svc.hooks.changed = [weak](const std::string& document, uint64_t revision, const std::vector<ChangedRange>& ranges) {
    auto index = weak.lock();
    if (!index) return;
    std::vector<structure_index::EditSpan> spans;
    spans.reserve(ranges.size());
    for (const auto& r : ranges) spans.push_back({r.from, r.to, r.inserted});
    index->schedule_build(document, revision, spans);
  };
  svc.hooks.released = [weak](const std::string& document) {
    if (auto index = weak.lock()) index->forget_document(document, true);
  };
}

StructureIndex& structure_index_of(MarkdownSessionService& svc) {
  if (!svc.structure) attach_structure_index(svc);
  return *svc.structure;
}

// The snapshot is taken under the document lock at a checked revision, and the index builds from
// it after the lock is gone. An edit can therefore land during the build, and the status read at
// the end turns that into a conflict.
Result<StructureIdentity> ensure_structure(MarkdownSessionService& svc, std::string_view owner,
                                           const std::string& document_id, uint64_t expected_revision) {
  StructureIndex& index = structure_index_of(svc);
  std::shared_ptr<void> keep_alive;
  std::weak_ptr<void> lease;
  structure_index::TextSnapshot snapshot;
  {
    auto access = access_document(svc, owner, document_id);
    if (!access) return std::move(access).error();
    MarkdownDocument& doc = access->doc();
    if (auto r = check_revision(doc, expected_revision); !r) return std::move(r).error();
    // The document owns the lease and the index gets only a weak pointer, which expires when the
    // document lets the lease go. One lease is made on first need and reused by later calls.
    if (!doc.structure_lease) doc.structure_lease = std::make_shared<char>(0);
    lease = doc.structure_lease;
    snapshot = structure_index::snapshot_of(doc.tree, doc.manifest.revision);
    // The handle to the cell is passed along with the snapshot, so the cell outlives this scope
    // even if the service drops it meanwhile.
    keep_alive = access->cell;
  }
  auto id = index.ensure_generation(std::string(owner), document_id, std::move(snapshot), std::move(keep_alive),
                                    std::move(lease));
  if (!id) return std::move(id).error();
  auto status = document_status(svc, owner, document_id);
  if (!status) return std::move(status).error();
  if (status->revision != expected_revision)
    return SessionError::revision_conflict(expected_revision, status->revision);
  return id;
}

// The status is read on both sides of the index call. The first read refuses a request for a stale
// revision before any work is done, the second catches a commit made while the index was
// answering.
Result<StructurePage> query_structure(MarkdownSessionService& svc, std::string_view owner,
                                      const StructureIdentity& request, const StructureQuery& query) {
  StructureIndex& index = structure_index_of(svc);
  auto before = document_status(svc, owner, request.document_id);
  if (!before) return std::move(before).error();
  if (before->revision != request.revision)
    return SessionError::revision_conflict(request.revision, before->revision);
  auto page = index.query(std::string(owner), request, query);
  if (!page) return page;
  observe_query();
  auto after = document_status(svc, owner, request.document_id);
  if (!after) return std::move(after).error();
  if (after->revision == before->revision) return page;
  // The answer is dropped: a view it opened would never be released by anyone else.
  if (query.kind == Kind::OutlineOpen) {
    // Each view named in the dropped answer is released; items without a text viewId are passed
    // over. A failed release is reported instead of the conflict.
    for (const auto& item : page->items) {
      auto v = item.find("viewId");
      if (v == item.end() || !v->is_string()) continue;
      if (auto r = index.release_outline_view(request.document_id, v->get<std::string>()); !r)
        return std::move(r).error();
    }
  } else if (is_outline_view_request(query.kind) && !query.view_id.empty()) {
    if (auto r = index.outline_view_belongs(request.document_id, query.view_id); !r) return std::move(r).error();
  }
  return SessionError::revision_conflict(before->revision, after->revision);
}

Result<bool> check_outline_view(MarkdownSessionService& svc, std::string_view owner, const std::string& document_id,
                                const std::string& view_id) {
  // The status read comes first for its owner check: the index call below is given no owner.
  if (auto st = document_status(svc, owner, document_id); !st) return std::move(st).error();
  return structure_index_of(svc).outline_view_belongs(document_id, view_id);
}

Result<void> set_code_block_view_state(MarkdownSessionService& svc, std::string_view owner,
                                       const std::string& document_id, uint64_t expected_revision, uint64_t offset,
                                       bool value) {
  return set_flag(svc, owner, document_id, expected_revision, offset, value, &CodeBlockView::first,
                  &CodeBlockView::second);
}

Result<void> set_code_block_view_state_other(MarkdownSessionService& svc, std::string_view owner,
                                             const std::string& document_id, uint64_t expected_revision,
                                             uint64_t offset, bool value) {
  return set_flag(svc, owner, document_id, expected_revision, offset, value, &CodeBlockView::second,
                  &CodeBlockView::first);
}

Result<std::map<uint64_t, CodeBlockView>> code_block_view_states(MarkdownSessionService& svc, std::string_view owner,
                                                                 const std::string& document_id,
                                                                 uint64_t expected_revision,
                                                                 const std::vector<uint64_t>& offsets) {
  auto access = access_document(svc, owner, document_id);
  if (!access) return std::move(access).error();
  const MarkdownDocument& doc = access->doc();
  if (auto r = check_revision(doc, expected_revision); !r) return std::move(r).error();
  std::map<uint64_t, CodeBlockView> out;
  // With no flags recorded the answer is empty and no offset is resolved. Otherwise one stale
  // offset fails the whole call.
  if (doc.code_block_views.empty()) return out;
  for (uint64_t offset : offsets) {
    auto key = code_block_key(doc, offset);
    if (!key) return std::move(key).error();
    if (auto it = doc.code_block_views.find(*key); it != doc.code_block_views.end()) out[offset] = it->second;
  }
  return out;
}

// Takes no lock itself and reads the document it is given, so the caller must keep that document
// from changing during the call.
std::map<uint64_t, CodeBlockView> code_block_views_in(const MarkdownDocument& doc, uint64_t from, uint64_t to) {
  std::map<uint64_t, CodeBlockView> out;
  const auto& views = doc.code_block_views;
  if (views.empty() || from >= to) return out;
  // Document offset of the current slice's first byte; it grows by the length of each slice
  // passed.
  uint64_t at = from;
  for (const auto& s : PieceTree::collect_slices(doc.tree.root, from, to)) {
    const auto buffer = s.piece.source.buffer;
    const uint64_t first = s.piece.source.offset + s.skip;
    // Relies on keys sorted by buffer and then by offset, so the entries of one slice lie side by
    // side. With the slice at document offset 100, first = 40 and take = 20, a key offset of 45 is
    // reported at 105, and a key offset of 60 belongs to another slice.
    for (auto it = views.lower_bound(CodeBlockKey{buffer, first});
         it != views.end() && it->first.source == buffer && it->first.offset < first + s.take; ++it)
      out.emplace(at + (it->first.offset - first), it->second);
    at += s.take;
  }
  return out;
}

}  // namespace kova::markdown_session
