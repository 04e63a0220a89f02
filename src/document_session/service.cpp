/*
 * Keeps the open Markdown documents of a service and controls lookup, reading, snapshots and
 * closing. A call finds the document's cell under the registry lock, drops that lock, then locks
 * the document and checks its owner, so a busy document does not block the registry. Closing takes
 * the operation lock before the document, makes its checks, then marks the document closed,
 * releases its services and unregisters it. An unreleased snapshot blocks closing. The snapshots
 * lock may be taken while a document is locked, but not the other way round.
 */
#include "document_session/service.h"

#include <sys/stat.h>

#include <algorithm>
#include <iostream>

#include "app/app_data.h"
#include "document_session/ids.h"
#include "document_session/structure_calls.h"
#include "text_document/source_bytes.h"

namespace kova::markdown_session {

namespace {

SessionError unknown_document() { return SessionError::make("document-closed", "Markdown 会话不存在或已关闭"); }

// Statistics caches that a document folder may hold from an earlier run; failures stop the
// clean-up with one diagnostic line and never fail construction.
void clear_stale_statistics(const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(folder, ec))) return;
  auto fail = [](const std::string& text) { std::cerr << "[WritingStats] 清理遗留统计文件失败：" << text << "\n"; };
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(ec.message());
    // Does not follow links, so a linked folder is skipped and the clean-up stays inside the
    // session folder. The same goes for a linked writing-stats below.
    const auto st = it->symlink_status(ec);
    if (ec) return fail(ec.message());
    if (!fs::is_directory(st)) continue;
    const fs::path stats = it->path() / "writing-stats";
    const auto sst = fs::symlink_status(stats, ec);
    if (ec || !fs::is_directory(sst)) continue;
    if (auto s = app_data::remove_tree(stats); !s) return fail(s.error().message);
  }
}

void unregister(MarkdownSessionService& svc, const std::string& id) {
  auto g = lock_registry(svc.documents_mutex);
  if (g) svc.documents.erase(id);
}

// Locks the document only to take its operation lock, then the operation lock, then the
// document again: closing never waits on a document lock while holding it.
struct ClosingLocks {
  // Member order matters: destruction runs backwards, so the document unlocks first, then the
  // operation lock, and the mutex behind the operation lock outlives its guard.
  std::shared_ptr<PoisonMutex> op;
  std::optional<PoisonGuard> op_guard;
  std::optional<PoisonGuard> doc_guard;
};

// The document is unlocked between the two steps, so its state may change meanwhile. Callers check
// the owner and the rest after this returns, not before.
Result<ClosingLocks> lock_for_closing(DocumentCell& cell) {
  ClosingLocks locks;
  {
    auto g = lock_document(cell.mutex);
    if (!g) return std::move(g).error();
    locks.op = cell.doc.operation_lock;
  }
  auto og = lock_document(*locks.op);
  if (!og) return std::move(og).error();
  locks.op_guard.emplace(std::move(*og));
  auto dg = lock_document(cell.mutex);
  if (!dg) return std::move(dg).error();
  locks.doc_guard.emplace(std::move(*dg));
  return locks;
}

}  // namespace

// Compares component by component without touching the disk: "a//b" equals "a/b", but "a/b/" does
// not, because its trailing slash adds an empty component. Links and relative paths are not
// resolved.
bool same_path(const fs::path& a, const fs::path& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

Result<std::unique_ptr<MarkdownSessionService>> service_new(const fs::path& session_folder) {
  clear_stale_statistics(session_folder);
  auto svc = std::make_unique<MarkdownSessionService>();
  svc->session_folder = session_folder;
  attach_structure_index(*svc);
  return svc;
}

// The shared pointer keeps the cell alive after the registry lock is dropped, even if the document
// is unregistered meanwhile. It says nothing about the owner; access_document checks that under
// the document's lock.
Result<std::shared_ptr<DocumentCell>> find_document(MarkdownSessionService& svc, const std::string& document_id) {
  auto g = lock_registry(svc.documents_mutex);
  if (!g) return std::move(g).error();
  auto it = svc.documents.find(document_id);
  if (it == svc.documents.end()) return unknown_document();
  return it->second;
}

// Copies the pointers so that callers can lock the documents one by one without holding the
// registry.
Result<std::vector<std::shared_ptr<DocumentCell>>> registered_documents(MarkdownSessionService& svc) {
  auto g = lock_registry(svc.documents_mutex);
  if (!g) return std::move(g).error();
  std::vector<std::shared_ptr<DocumentCell>> cells;
  for (auto& [id, cell] : svc.documents) cells.push_back(cell);
  return cells;
}

Result<DocumentAccess> access_document(MarkdownSessionService& svc, std::string_view owner,
                                       const std::string& document_id) {
  auto cell = find_document(svc, document_id);
  if (!cell) return std::move(cell).error();
  auto g = lock_document((*cell)->mutex);
  if (!g) return std::move(g).error();
  // Checked after locking, because the document may have been closed between the lookup and this
  // point. The returned access carries the guard, so the document stays locked for as long as the
  // caller keeps it.
  if (auto c = (*cell)->doc.check_open_owner(owner); !c) return std::move(c).error();
  return DocumentAccess{std::move(*cell), std::move(*g)};
}

Result<void> await_source_copy(MarkdownSessionService& svc, std::string_view owner, const std::string& document_id) {
  std::shared_ptr<SourceCopy> copy;
  {
    auto access = access_document(svc, owner, document_id);
    if (!access) return std::move(access).error();
    copy = access->doc().source_copy;
  }
  // Waited for without the document's lock: its reads go on meanwhile.
  return copy ? copy->wait() : Result<void>();
}

Result<void> check_revision(const MarkdownDocument& doc, uint64_t expected) {
  if (doc.manifest.revision != expected) return SessionError::revision_conflict(expected, doc.manifest.revision);
  return {};
}

Result<DocumentStatus> document_status(MarkdownSessionService& svc, std::string_view owner,
                                       const std::string& document_id) {
  auto access = access_document(svc, owner, document_id);
  if (!access) return std::move(access).error();
  MarkdownDocument& doc = access->doc();
  return doc.status();
}

Result<void> set_read_only(MarkdownSessionService& svc, std::string_view owner, const std::string& document_id,
                           bool read_only) {
  auto access = access_document(svc, owner, document_id);
  if (!access) return std::move(access).error();
  MarkdownDocument& doc = access->doc();
  doc.read_only = read_only;
  // Ends the open history group, as take_snapshot does on request.
  if (read_only) doc.current_group.reset();
  return {};
}

// Fails while a snapshot of the document is registered. Callers hold the document's lock, under
// which take_snapshot also registers, so no snapshot can slip in between this check and the
// closing. The operation name goes to the log line, the message to the caller.
Result<void> check_not_busy(MarkdownSessionService& svc, const std::string& document_id, std::string_view operation,
                            std::string_view message) {
  auto g = lock_registry(svc.snapshots_mutex);
  if (!g) return std::move(g).error();
  std::vector<std::string> ids;
  for (const auto& [id, snap] : svc.snapshots) {
    if (snap.document_id == document_id) ids.push_back(id);
  }
  if (ids.empty()) return {};
  std::string joined;
  for (const auto& id : ids) joined += (joined.empty() ? "" : ",") + id;
  std::cerr << "[MarkdownSnapshot] operation=" << operation << " documentId=" << document_id
            << " activeSnapshots=" << ids.size() << " retained=" << joined << "\n";
  return SessionError::make("document-busy", message);
}

void cancel_statistics(MarkdownSessionService& svc, const std::string& document_id, bool forget_tapes) {
  if (svc.hooks.cancel_statistics) svc.hooks.cancel_statistics(document_id, forget_tapes);
}

// Runs with the document locked and before it is unregistered. The released hook comes last, after
// statistics, searches and the structure lease have been let go.
void release_services(MarkdownSessionService& svc, MarkdownDocument& doc) {
  cancel_statistics(svc, doc.manifest.document_id, true);
  markdown_search::cancel_document_searches(svc, doc.manifest.document_id, std::nullopt);
  doc.structure_lease.reset();
  if (svc.hooks.released) svc.hooks.released(doc.manifest.document_id);
}

// The checks come before the first change, so a refused close leaves the document open and as it
// was. Unsaved text blocks it unless discard_unsaved is set.
Result<void> close_document(MarkdownSessionService& svc, std::string_view owner, const std::string& document_id,
                            bool discard_unsaved) {
  auto cell = find_document(svc, document_id);
  if (!cell) return std::move(cell).error();
  auto locks = lock_for_closing(**cell);
  if (!locks) return std::move(locks).error();
  MarkdownDocument& doc = (*cell)->doc;
  if (auto c = doc.check_open_owner(owner); !c) return c;
  if (auto b = check_not_busy(svc, document_id, "close", "文档仍有正在使用的完整快照"); !b) return b;
  if (doc.dirty && !discard_unsaved) return SessionError::make("unsaved-document", "文档尚有未保存内容");
  doc.closed = true;
  doc.guard.set_remove(true);
  release_services(svc, doc);
  // The document unlocks before the registry is locked, while the operation lock is held until
  // return. The local cell pointer keeps the mutex alive once the registry has let go of it.
  locks->doc_guard.reset();
  unregister(svc, document_id);
  return {};
}

// More lenient than close_document: a missing document or one of another owner counts as success,
// unsaved text is not checked, and the guard's remove flag is left alone. A registered snapshot
// still blocks it.
Result<void> detach(MarkdownSessionService& svc, std::string_view owner, const std::string& document_id) {
  std::shared_ptr<DocumentCell> cell;
  {
    auto g = lock_registry(svc.documents_mutex);
    if (!g) return std::move(g).error();
    auto it = svc.documents.find(document_id);
    if (it == svc.documents.end()) return {};
    cell = it->second;
  }
  auto locks = lock_for_closing(*cell);
  if (!locks) return std::move(locks).error();
  MarkdownDocument& doc = cell->doc;
  if (doc.owner != owner) return {};
  if (auto b = check_not_busy(svc, document_id, "detach", "文档仍有正在使用的完整快照"); !b) return b;
  doc.closed = true;
  release_services(svc, doc);
  locks->doc_guard.reset();
  unregister(svc, document_id);
  return {};
}

Result<void> close_group(MarkdownSessionService& svc, std::vector<CloseRequest> requests) {
  if (requests.size() > 1) {
    // Sorting gives overlapping groups the same lock order, so two of them cannot each wait for
    // the other's document. It also puts duplicates side by side: b, a, b becomes a, b, b and is
    // refused. Letting it through would lock the same document twice.
    std::stable_sort(requests.begin(), requests.end(),
                     [](const CloseRequest& a, const CloseRequest& b) { return a.document_id < b.document_id; });
    for (size_t i = 1; i < requests.size(); ++i) {
      if (requests[i].document_id == requests[i - 1].document_id) {
        return SessionError::make("invalid-close-group", "组合关闭包含重复文档");
      }
    }
  }
  auto service = lock_document(svc.service_lock);
  if (!service) return std::move(service).error();
  std::vector<std::shared_ptr<DocumentCell>> cells;
  for (const auto& r : requests) {
    auto c = find_document(svc, r.document_id);
    if (!c) return std::move(c).error();
    cells.push_back(std::move(*c));
  }
  // Shared pointers, declared before the guards, so the mutexes are still there when the guards
  // unlock, also on an early return.
  std::vector<std::shared_ptr<PoisonMutex>> ops;
  for (auto& c : cells) {
    auto g = lock_document(c->mutex);
    if (!g) return std::move(g).error();
    ops.push_back(c->doc.operation_lock);
  }
  // Declared in this order so that documents unlock before operation locks.
  std::vector<PoisonGuard> op_guards;
  std::vector<PoisonGuard> doc_guards;
  for (auto& op : ops) {
    auto g = lock_document(*op);
    if (!g) return std::move(g).error();
    op_guards.push_back(std::move(*g));
  }
  for (auto& c : cells) {
    auto g = lock_document(c->mutex);
    if (!g) return std::move(g).error();
    doc_guards.push_back(std::move(*g));
  }
  // First pass, checks only: one failing document refuses the whole group before a single one is
  // closed. The cells were collected after the sort, so index i is the same document in both
  // lists.
  for (size_t i = 0; i < requests.size(); ++i) {
    const auto& r = requests[i];
    MarkdownDocument& doc = cells[i]->doc;
    if (auto c = doc.check_open_owner(r.owner); !c) return c;
    // Without an expected revision the document closes at whatever revision it has.
    if (r.expected_revision && *r.expected_revision != doc.manifest.revision) {
      return SessionError::make("revision-conflict", "文档已修改，请重新操作");
    }
    if (auto b = check_not_busy(svc, r.document_id, "close-many", "组合文档仍有正在使用的完整快照"); !b) return b;
    if (doc.dirty && !r.discard_unsaved) return SessionError::make("unsaved-document", "组合文档尚有未保存内容");
  }
  for (auto& c : cells) {
    c->doc.closed = true;
    c->doc.guard.set_remove(true);
    release_services(svc, c->doc);
  }
  for (const auto& r : requests) unregister(svc, r.document_id);
  // Unlocks in the same order as the destructors would: documents first, then operation locks.
  doc_guards.clear();
  op_guards.clear();
  return {};
}

// The document stays locked until the snapshot is registered. A close therefore either sees the
// snapshot and fails, or finishes first and makes this call fail. The stored tree and source map
// keep the text readable as it was, whatever is edited later.
Result<SnapshotInfo> take_snapshot(MarkdownSessionService& svc, std::string_view owner,
                                   const std::string& document_id, bool end_history_group) {
  auto access = access_document(svc, owner, document_id);
  if (!access) return std::move(access).error();
  MarkdownDocument& doc = access->doc();
  SnapshotInfo info{unique_name("snapshot"), document_id, doc.tree.revision, doc.tree.length()};
  {
    auto r = lock_registry(svc.snapshots_mutex);
    if (!r) return std::move(r).error();
    svc.snapshots.emplace(info.snapshot_id,
                          MarkdownSnapshot{document_id, doc.folder, doc.manifest.source_map, doc.tree});
  }
  if (end_history_group) doc.current_group.reset();
  return info;
}

// Releasing an unknown or already released id succeeds. The snapshots lock is dropped before
// document_status locks the document, to keep the lock order, so another call may erase the entry
// in between; the erase by key then does nothing.
Result<void> release_snapshot(MarkdownSessionService& svc, std::string_view owner, const std::string& snapshot_id) {
  std::optional<std::string> doc_id;
  {
    auto r = lock_registry(svc.snapshots_mutex);
    if (!r) return std::move(r).error();
    auto it = svc.snapshots.find(snapshot_id);
    if (it != svc.snapshots.end()) doc_id = it->second.document_id;
  }
  if (!doc_id) return {};
  if (auto st = document_status(svc, owner, *doc_id); !st) return std::move(st).error();
  auto r = lock_registry(svc.snapshots_mutex);
  if (!r) return std::move(r).error();
  svc.snapshots.erase(snapshot_id);
  return {};
}

Result<SourceWindow> read_snapshot_window(MarkdownSessionService& svc, std::string_view owner,
                                          const std::string& snapshot_id, uint64_t from, uint64_t to) {
  // A copy, so a release during the read does not take the tree away.
  std::optional<MarkdownSnapshot> snap;
  {
    auto r = lock_registry(svc.snapshots_mutex);
    if (!r) return std::move(r).error();
    auto it = svc.snapshots.find(snapshot_id);
    if (it == svc.snapshots.end()) return SessionError::make("snapshot-released", "文档快照已经释放");
    snap = it->second;
  }
  // The tree does not need the document, but the caller must still own it and it must be open.
  auto access = access_document(svc, owner, snap->document_id);
  if (!access) return std::move(access).error();
  auto w = piece_tree::read_window_text(snap->document_id, snap->tree, from, to);
  if (!w) return std::move(w).error();
  return SourceWindow{std::move(w->document_id), std::move(w->text), {}, w->revision, w->from, w->to};
}

Result<SourceWindow> read_window(MarkdownSessionService& svc, std::string_view owner, const std::string& document_id,
                                 uint64_t expected_revision, uint64_t from, uint64_t to) {
  auto access = access_document(svc, owner, document_id);
  if (!access) return std::move(access).error();
  MarkdownDocument& doc = access->doc();
  if (auto r = check_revision(doc, expected_revision); !r) return std::move(r).error();
  auto w = piece_tree::read_window_text(document_id, doc.tree, from, to);
  if (!w) return std::move(w).error();
  SourceWindow out{std::move(w->document_id), std::move(w->text), {}, w->revision, w->from, w->to};
  for (const auto& t : doc.manifest.inline_templates) {
    // Half-open overlap, against the bounds the read returned. For a window of 100 to 200, a
    // template at 90 to 100 or starting at 200 stays out, and one at 199 to 210 is included.
    if (t.from_byte < out.to && t.to_byte > out.from) out.inline_templates.push_back(t);
  }
  out.code_block_views = code_block_views_in(doc, out.from, out.to);
  return out;
}

// Returns nothing when the file still matches what the document knows, otherwise the change. What
// is needed is copied under the lock first, so reading and hashing the file do not hold up the
// document.
Result<std::optional<ExternalFileChange>> current_file_identity(MarkdownSessionService& svc, std::string_view owner,
                                                                const std::string& document_id) {
  using Out = std::optional<ExternalFileChange>;
  fs::path path;
  std::optional<BaselineIdentity> baseline;
  uint64_t revision = 0;
  PieceTree saved;
  records::MarkdownSourceMap map;
  {
    auto access = access_document(svc, owner, document_id);
    if (!access) return std::move(access).error();
    const MarkdownDocument& doc = access->doc();
    if (!doc.manifest.path) return Out();
    path = *doc.manifest.path;
    baseline = doc.manifest.identity;
    revision = doc.manifest.revision;
    saved = doc.saved_tree;
    map = doc.manifest.source_map;
  }
  auto now = external::file_identity_at(path);
  if (!now) return std::move(now).error();
  // No file now and none known before is no change. A file that has vanished passes both tests
  // here and is reported below with its last field true.
  if (!*now && !baseline) return Out();
  if (*now && baseline && **now == *baseline) return Out();
  // Only the status-change time moved (a chmod, a chown, a new hard link) while the file's
  // length and write time stayed: when its bytes are still the saved text, it is no edit, and
  // the document takes the file's new identity.
  if (*now && baseline && baseline->file_id && (*now)->file_id == baseline->file_id &&
      (*now)->physical_len == baseline->physical_len && (*now)->modified_nanos == baseline->modified_nanos &&
      (*now)->path == baseline->path) {
    auto on_disk = digest::sha256_file(path);
    text_document::Sha256Sink hasher;
    // Feeds the saved tree through the source map into the hasher, so the digest is of the bytes a
    // save would have written, not of the edited text.
    if (on_disk && source_digest(saved, map, hasher) && hasher.finish() == *on_disk) {
      auto access = access_document(svc, owner, document_id);
      if (!access) return std::move(access).error();
      MarkdownDocument& doc = access->doc();
      if (auto copied = doc.await_source_copy(); !copied) return std::move(copied).error();
      // The lock was dropped while hashing, so a save may have set another identity meanwhile. The
      // new one is taken over only if the baseline is still the one compared.
      if (doc.manifest.identity == baseline) {
        Manifest m = doc.manifest;
        m.identity = **now;
        // The manifest in memory changes only after the write succeeds. If it fails, the old
        // identity stays and the change is reported below.
        if (MarkdownDocument::write_manifest(doc.folder, m)) doc.manifest = std::move(m);
      }
      if (doc.manifest.identity == *now) return Out();
    }
  }
  return Out(ExternalFileChange{path, external::identity_json(*now), revision, !now->has_value()});
}

}  // namespace kova::markdown_session
