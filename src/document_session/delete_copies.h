// Deleting a file or folder that holds open documents: the requested copies of their current
// text are written first, then the target is deleted and the documents whose files are gone
// are closed. Everything the user confirmed is re-checked against the live documents before
// anything is written; any difference aborts with nothing written or deleted.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "document_session/service.h"

namespace kova::workspace_queries {

// The delete target as the user confirmed it.
struct DeleteTarget {
  std::filesystem::path root;      // the explorer's root
  std::filesystem::path relative;  // the target under the root
  std::string display_name;
  std::filesystem::path resolved;  // what it resolved to when confirmed
  bool is_folder = false;
};

// The target still passes the explorer's delete-target check with the same path and kind:
// "delete-target" with the check's message when it no longer passes (gone, a link now),
// "delete-changed" "删除目标已变化" when it resolves elsewhere or its kind changed.
text_document::Result<void> recheck_delete_target(const DeleteTarget& target);

}  // namespace kova::workspace_queries

namespace kova::markdown_session {

struct DeleteCopyRequest {
  std::optional<uint64_t> expected_revision;
  std::string document_id;
  std::string owner;
  std::pair<fs::path, uint8_t> path;  // with the caller's flag
  std::optional<fs::path> copy_path;  // none: the text is discarded
  bool dirty = false;
};

struct DeleteCopyResult {
  std::set<std::string> closed_documents;
  std::set<std::pair<fs::path, uint8_t>> removed_paths;
  std::optional<std::string> delete_error;
};

// A failure means nothing was deleted; a failed delete itself is reported in `delete_error`.
Result<DeleteCopyResult> save_copy_before_delete(MarkdownSessionService& svc, const fs::path& target, bool is_folder,
                                                 const std::vector<DeleteCopyRequest>& requests,
                                                 const std::vector<std::pair<fs::path, uint8_t>>& further,
                                                 const workspace_queries::DeleteTarget& descriptor);

}  // namespace kova::markdown_session
