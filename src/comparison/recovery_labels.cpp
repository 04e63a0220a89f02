#include "comparison/recovery_labels.h"

#include "folder_explorer/explorer_actions.h"

namespace kova::recovery {

std::vector<LocalizedMessage> recovery_labels(const std::vector<markdown_session::RecoveryEntry>& drafts) {
  std::vector<LocalizedMessage> out;
  out.reserve(drafts.size());
  for (const auto& draft : drafts) {
    out.push_back(draft.document_path ? LocalizedMessage::raw(explorer_actions::display_path(*draft.document_path))
                                      : LocalizedMessage::make("recovery.unsavedPath"));
  }
  return out;
}

}  // namespace kova::recovery
