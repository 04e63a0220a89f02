// The target of a delete in the folder tree, checked before anything is asked or removed and
// checked again right before the removal.
//
//   auto t = explorer_delete::check_delete_target("/notes", "/notes/old");
//   if (t) remove(t->path, t->is_directory);   // else show t.error()
#pragma once

#include <filesystem>

#include "folder_explorer/explorer_actions.h"

namespace kova::explorer_delete {

struct DeleteTarget {
  std::filesystem::path path;  // rebuilt on its checked parent folder
  bool is_directory = false;   // a link to a folder is not one
};

// The target path check, then the entry's own metadata (a link at the end is not followed):
// "tree.targetAccess" {error} when that read fails. Blocks on the file system; any thread.
explorer_actions::MessageResult<DeleteTarget> check_delete_target(const std::filesystem::path& root,
                                                                  const std::filesystem::path& target);

}  // namespace kova::explorer_delete
