/*
 * Makes one label per draft in the order given, so callers can match labels to drafts by position.
 */
#include "comparison/recovery_labels.h"

#include "folder_explorer/explorer_actions.h"

namespace kova::recovery {

std::vector<LocalizedMessage> recovery_labels(const std::vector<markdown_session::RecoveryEntry>& drafts,
                                              const std::set<std::string>& older_than_saved) {
  std::vector<LocalizedMessage> out;
  out.reserve(drafts.size());
  for (const auto& draft : drafts) {
    if (!draft.document_path) {
      out.push_back(LocalizedMessage::make("recovery.unsavedPath"));
      continue;
    }
    std::string shown = explorer_actions::display_path(*draft.document_path);
    // Looked up by the draft's folder name, not its document path, so two drafts of one document
    // can get different labels. With the default empty set each path stands alone.
    out.push_back(older_than_saved.count(draft.folder_name)
                      ? LocalizedMessage::make("recovery.olderThanSaved").with_arg("path", std::move(shown))
                      : LocalizedMessage::raw(std::move(shown)));
  }
  return out;
}

}  // namespace kova::recovery
