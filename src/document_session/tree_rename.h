// The explorer's rename and move of a file or folder inside its root, both through the session's
// rename_file (so open documents follow and nothing existing is ever replaced). Run them on the
// blocking pool: they wait on the disk and on the session's locks.
//
//   auto renamed = rename::rename_tree_entry(root, root / "notes" / "a.md", "b.md", svc);
//   if (!renamed) notice(render(renamed.error()));            // tree.renameFailed {error}, ...
//   else sync_moved_paths(renamed->changes, renamed->warnings);
#pragma once

#include <filesystem>
#include <string_view>

#include "document_session/service.h"
#include "folder_explorer/explorer_actions.h"

namespace kova::rename {

// The name rule, the target's checks, then the session's rename of T (the target on its
// resolved parent) to N (T's parent joined with `name`). N equal to T changes nothing and
// succeeds without changes; a change of letter case is a rename. The session's failures are
// "tree.renameFailed" with the session's failure for {error}. Changes: (T, N), then the caller's form of the
// target and its new name when that pair differs.
explorer_actions::MessageResult<explorer_actions::MoveResult> rename_tree_entry(
    const std::filesystem::path& root, const std::filesystem::path& target, std::string_view name,
    markdown_session::MarkdownSessionService& svc);

}  // namespace kova::rename

namespace kova::explorer_actions {

// The dragged entry and the root of the tree it came from.
struct TreeEntry {
  std::filesystem::path path;
  std::filesystem::path root;
};

// Moves the entry into `folder` (inside `root`) under its own name through the session:
// the target's checks, the folder's, "home.moveInsideSelf" into itself or below,
// "home.moveSameFolder" into its own folder, the session's failure as move_failed_message.
// Changes: the resolved pair, then the caller's form when it differs.
MessageResult<MoveResult> move_entry(const TreeEntry& entry, const std::filesystem::path& root,
                                     const std::filesystem::path& folder,
                                     markdown_session::MarkdownSessionService& svc);

}  // namespace kova::explorer_actions
