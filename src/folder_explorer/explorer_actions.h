// File names made from document titles, and how session errors of renames and searches reach
// an editor window.
//
//   explorer_actions::sanitize_file_name("a:b?")   // "a_b_.md"
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "i18n/edit_window_error.h"
#include "i18n/i18n_message.h"
#include "text_document/session_error.h"

namespace kova::explorer_actions {

// Control characters, '"' and <>:/\|?* become '_'; cut at 200 bytes (on a character
// boundary); blanks and dots trimmed at both ends; device names (CON, COM1, ...) get a leading
// '_'; ".md" appended unless present. None when nothing is left.
std::optional<std::string> sanitize_file_name(std::string_view title);

}  // namespace kova::explorer_actions

namespace kova::rename {

// "revision-conflict", "document-closed", "search-expired" and "task-cancelled" are Stale;
// every other error is Host with its message.
EditWindowError map_revision_conflict(const text_document::SessionError& error);

}  // namespace kova::rename

namespace kova::explorer_actions {

template <class T>
using MessageResult = BasicResult<T, LocalizedMessage>;

// The folder resolved (links followed) when it lies inside the resolved root, the root
// itself included: "tree.rootAccess" / "tree.directoryAccess" {error} when either cannot be
// resolved, "tree.outsideRoot" otherwise.
MessageResult<std::filesystem::path> resolve_folder_in_root(const std::filesystem::path& root,
                                                            const std::filesystem::path& folder);

// An existing entry that an action will change, rebuilt on its resolved parent folder (the
// entry itself is not resolved): "tree.rootMutation" for the root, "tree.noParent",
// the parent's errors, "tree.invalidTarget" without a final name, "tree.targetAccess"
// {error} when the entry cannot be read, "tree.symlink" for a symbolic link.
MessageResult<std::filesystem::path> check_target_path(const std::filesystem::path& root,
                                                       const std::filesystem::path& target);

}  // namespace kova::explorer_actions
