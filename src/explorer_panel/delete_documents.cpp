#include "explorer_panel/delete_documents.h"

#include <QPointer>

#include "document_host/document_host.h"

namespace kova::explorer_panel {

namespace fs = std::filesystem;

namespace {

LocalizedMessage delete_changed_message() { return LocalizedMessage::make("tree.deleteChanged"); }
LocalizedMessage delete_pending_message() { return LocalizedMessage::make("tree.deleteInputPending"); }
LocalizedMessage draft_unavailable_message() { return LocalizedMessage::make("tree.deleteDraftUnavailable"); }

}  // namespace

DeleteCheck check_documents_under(DeleteDocumentsHost& window, const fs::path& target,
                                  std::set<uint64_t>& forced_restores) {
  auto under = [&](const std::optional<fs::path>& path) { return path && path_within(*path, target); };
  // 1. A document under the target still loads.
  for (const auto& path : window.loading_paths()) {
    if (under(path)) return DeleteCheck::not_yet();
  }
  // 2. Saved documents under the target that are not tabs yet, by tab id.
  for (const auto& doc : window.restoring_documents()) {
    if (!under(doc.path)) continue;
    const auto draft = window.find_draft(doc.session);
    if (const auto* refusal = std::get_if<std::string>(&draft)) return DeleteCheck::refused(LocalizedMessage::raw(*refusal));
    if (!std::get<bool>(draft)) {
      if (doc.dirty) return DeleteCheck::refused(draft_unavailable_message());
      continue;
    }
    // Its draft must come back before the delete may go on.
    if (window.restores_blocked()) return DeleteCheck::not_yet();
    if (!window.group_holds(doc.tab_id)) return DeleteCheck::refused(delete_changed_message());
    if (!forced_restores.insert(doc.tab_id).second || !window.restore_group_first(doc.tab_id))
      return DeleteCheck::refused(draft_unavailable_message());
    return DeleteCheck::not_yet();
  }
  // 3. The tabs under the target, in tab order.
  std::vector<QPointer<host::DocumentHost>> collected;
  for (host::DocumentHost* host : window.document_hosts()) {
    if (host && host->status().path && under(fs::path(*host->status().path))) collected.emplace_back(host);
  }
  if (collected.empty()) return DeleteCheck::ready();
  // 4.
  if (window.closing_documents()) return DeleteCheck::not_yet();
  // 5. A save of one of them runs or waits.
  for (const auto& host : collected) {
    if (host->session().saving || window.save_queued(*host)) return DeleteCheck::not_yet();
  }
  // 6. Each settles; a transition without a continuation completes a composition, and the
  // delete's next round finds the document settled.
  for (const auto& host : collected) {
    if (!host) return DeleteCheck::not_yet();
    if (host->any_view_awaiting_host()) return DeleteCheck::refused(delete_pending_message());
    if (host->edit_blocker(false) && !host->primary_has_pending_input()) continue;
    if (window.transition_pending()) return DeleteCheck::not_yet();
    switch (window.settle(*host)) {
      case DeleteDocumentsHost::Settle::Ready:
        continue;
      case DeleteDocumentsHost::Settle::Waiting:
        return DeleteCheck::not_yet();
      case DeleteDocumentsHost::Settle::Refused:
        return DeleteCheck::refused(delete_pending_message());
    }
  }
  // 7.
  return DeleteCheck::ready();
}

}  // namespace kova::explorer_panel
