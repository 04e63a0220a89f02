/*
 * Moves a set of open documents to new owners as one step. Requests are resolved to cells, the
 * operation and document locks are taken, and owner, revision and pending snapshots are checked
 * under them. The layout store and then the owner switch come last.
 */
#include "document_session/hand_over.h"

#include <algorithm>

#include "document_session/session_lists.h"

namespace kova::markdown_session {

Outcome hand_over_documents(MarkdownSessionService& svc, std::vector<HandOverRequest> requests,
                            const std::vector<records::SavedLayout>& layouts, const StoreLayouts& store) {
  // Sorting puts duplicate ids side by side for the next check and gives the cells one order
  // whatever order the caller used. requests[i] and cells[i] stay paired from here on.
  std::sort(requests.begin(), requests.end(),
            [](const HandOverRequest& a, const HandOverRequest& b) { return a.document_id < b.document_id; });
  for (size_t i = 1; i < requests.size(); ++i) {
    if (requests[i].document_id == requests[i - 1].document_id) return Outcome("移交包含重复文档");
  }
  std::vector<CellRef> cells;
  for (const auto& r : requests) {
    auto c = find_document(svc, r.document_id);
    if (!c) return Outcome(c.error().message);
    cells.push_back(std::move(*c));
  }
  auto handles = shared_handles(cells);
  if (!handles) return Outcome(handles.error().message);
  // Operation locks first, then the documents: the order closing uses.
  std::vector<PoisonGuard> op_guards;
  for (auto& h : *handles) {
    auto g = lock_document(*h);
    if (!g) return Outcome(g.error().message);
    op_guards.push_back(std::move(*g));
  }
  auto doc_guards = lock_documents(cells);
  if (!doc_guards) return Outcome(doc_guards.error().message);
  for (size_t i = 0; i < requests.size(); ++i) {
    const MarkdownDocument& doc = cells[i]->doc;
    if (auto c = doc.check_open_owner(requests[i].owner); !c) return Outcome(c.error().message);
    if (requests[i].expected_revision && *requests[i].expected_revision != doc.manifest.revision) {
      return Outcome("文档已修改，请重新操作");
    }
  }
  {
    auto g = lock_registry(svc.snapshots_mutex);
    if (!g) return Outcome(g.error().message);
    for (const auto& [id, snap] : svc.snapshots) {
      for (const auto& r : requests) {
        if (snap.document_id == r.document_id) return Outcome("请先完成文档快照任务再移交");
      }
    }
  }
  // The last step that can fail: the loop after it has no error return, so the owners switch for
  // the whole set or for none. It runs with both groups of guards held.
  if (auto s = store(layouts); !s) return s;
  for (size_t i = 0; i < requests.size(); ++i) {
    MarkdownDocument& doc = cells[i]->doc;
    doc.owner = requests[i].new_owner;
    release_services(svc, doc);
  }
  doc_guards->clear();
  op_guards.clear();
  return {};
}

}  // namespace kova::markdown_session
