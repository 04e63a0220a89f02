/*
 * Rechecks a confirmed deletion, writes the requested copies from the open documents' text,
 * removes the target and closes the documents whose files went with it. Locks are taken in a fixed
 * order: the service, the registry for a moment, then the documents by id. The affected documents
 * stay locked from their check to the end, so the text that was checked is the text that is
 * copied. Failures before the removal return an error; a failed removal is reported inside the
 * result.
 */
#include "document_session/delete_copies.h"

#include <algorithm>
#include <map>

#include "app/app_data.h"
#include "app/atomic_file.h"
#include "document_session/rename.h"
#include "document_session/session_lists.h"
#include "folder_explorer/explorer_delete.h"

namespace kova::workspace_queries {

text_document::Result<void> recheck_delete_target(const DeleteTarget& target) {
  using text_document::SessionError;
  // The same check the explorer ran before asking: a link is never a folder.
  auto now = explorer_delete::check_delete_target(target.root, target.root / target.relative);
  if (!now) return SessionError::make("delete-target", now.error().to_zh_cn_text());
  // Comparing path and kind catches a target that still passes the explorer's check but is no
  // longer what was confirmed, such as a file now standing where a folder was.
  if (now->path != target.resolved || now->is_directory != target.is_folder) {
    return SessionError::make("delete-changed", "删除目标已变化");
  }
  return {};
}

}  // namespace kova::workspace_queries

namespace kova::markdown_session {

namespace {

SessionError changed_error() { return SessionError::make("delete-changed", "需要另存的文档已变化"); }

}  // namespace

Result<DeleteCopyResult> save_copy_before_delete(MarkdownSessionService& svc, const fs::path& target, bool is_folder,
                                                 const std::vector<DeleteCopyRequest>& requests,
                                                 const std::vector<std::pair<fs::path, uint8_t>>& further,
                                                 const workspace_queries::DeleteTarget& descriptor) {
  auto service = lock_document(svc.service_lock);
  if (!service) return std::move(service).error();
  if (auto r = workspace_queries::recheck_delete_target(descriptor); !r) return std::move(r).error();
  std::map<std::string, const DeleteCopyRequest*> by_id;
  // If a document id occurs twice, the later request wins. The map points into the caller's
  // vector, which must stay unchanged during the call.
  for (const auto& r : requests) by_id[r.document_id] = &r;

  std::vector<std::pair<std::string, CellRef>> entries;
  {
    // The registry is held just while the cells are listed. Waiting for a document under it would
    // reverse the order used at the end, where it is taken with documents locked, and could
    // deadlock.
    auto g = lock_registry(svc.documents_mutex);
    if (!g) return std::move(g).error();
    for (auto& [id, cell] : svc.documents) entries.emplace_back(id, cell);
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  struct Kept {
    CellRef cell;
    const DeleteCopyRequest* request;
  };
  // Declared before the guards so that it is destroyed after them, and the cells are still
  // referenced when their locks are released.
  std::vector<Kept> kept;
  std::vector<PoisonGuard> guards;  // the kept documents stay locked to the end
  for (auto& [id, cell] : entries) {
    auto g = lock_document(cell->mutex);
    if (!g) return std::move(g).error();
    const MarkdownDocument& doc = cell->doc;
    if (doc.closed || !doc.manifest.path || !path_starts_with(*doc.manifest.path, target)) continue;
    auto it = by_id.find(id);
    // A document under the target needs a request with the same path. One that became dirty since
    // the request is refused, as its new text was not part of the decision; one that became clean
    // passes.
    if (it == by_id.end() || !same_path(it->second->path.first, *doc.manifest.path) ||
        (doc.dirty && !it->second->dirty)) {
      return changed_error();
    }
    const DeleteCopyRequest& req = *it->second;
    if (auto c = doc.check_open_owner(req.owner); !c) return std::move(c).error();
    if (req.expected_revision && *req.expected_revision != doc.manifest.revision) {
      return SessionError::make("revision-conflict", "文档已修改，请重新操作");
    }
    if (auto b = check_not_busy(svc, id, "delete", "文档仍有正在使用的完整快照 "); !b) return std::move(b).error();
    kept.push_back({cell, &req});
    guards.push_back(std::move(*g));
  }

  std::vector<CopyPathRequest> wanted;
  for (const auto& k : kept) wanted.push_back({k.cell, k.request->copy_path});
  auto plan = check_copy_paths(wanted, target);
  if (!plan) return std::move(plan).error();
  const auto with_copy =
      std::count_if(requests.begin(), requests.end(), [](const DeleteCopyRequest& r) { return r.copy_path.has_value(); });
  // Catches a copy requested for a document that is no longer open under the target. With three
  // copies asked for and two planned, going on would delete without writing the third.
  if (static_cast<size_t>(with_copy) != plan->size()) return changed_error();

  for (const auto& [cell, copy] : *plan) {
    const MarkdownDocument& doc = cell->doc;
    auto written = atomic_file::write_source_copy(copy, [&](int fd) {
      return write_document_bytes(fd, doc.tree, doc.manifest.source_map);
    });
    if (!written) return SessionError::keyed("delete-copy-failed", written.message(), written.catalogue());
  }
  // Writing the copies takes time, so the target is checked once more right before it is removed.
  if (auto r = workspace_queries::recheck_delete_target(descriptor); !r) return std::move(r).error();

  DeleteCopyResult result;
  // Descriptor by descriptor; a link (the target's own or inside it) is removed as itself.
  (void)is_folder;
  auto removed = app_data::remove_tree(target);
  // Kept and not returned, because part of a folder may already be gone and the documents in that
  // part still have to be closed.
  if (!removed) result.delete_error = removed.error().message;

  // After a complete removal every path counts as gone. After a failed one the disk is asked, and
  // a path whose check fails counts as still there, so its document stays open.
  auto gone = [&](const fs::path& p) {
    if (!result.delete_error) return true;
    auto e = fs_util::path_exists(p);
    return e.ok() && !*e;
  };
  std::vector<std::string> closed;
  for (auto& k : kept) {
    if (!gone(k.request->path.first)) continue;
    MarkdownDocument& doc = k.cell->doc;
    // Marked while the document is locked, so another holder of the cell finds it closed even
    // after it has left the registry.
    doc.closed = true;
    doc.guard.set_remove(true);
    release_services(svc, doc);
    result.closed_documents.insert(k.request->document_id);
    result.removed_paths.insert(k.request->path);
    closed.push_back(k.request->document_id);
  }
  for (const auto& p : further) {
    if (gone(p.first)) result.removed_paths.insert(p);
  }
  {
    auto g = lock_registry(svc.documents_mutex);
    if (!g) return std::move(g).error();
    for (const auto& id : closed) svc.documents.erase(id);
  }
  return result;
}

}  // namespace kova::markdown_session
