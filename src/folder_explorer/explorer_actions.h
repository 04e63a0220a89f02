// The file side of the explorer's actions: the name rule, the checks that keep a change inside
// the root, new files and folders under free names, the shown form of paths, the clipboard's
// file list, stored paths following a move, file names made from document titles, and how
// session errors of renames and searches reach an editor window. The renames and moves
// themselves go through the document session (document_session/tree_rename.h).
//
//   explorer_actions::file_name_from_title("a:b?")        // "a_b_.md"
//   if (auto refused = explorer_actions::validate_name("a.")) notice(*refused);  // tree.invalidName
//   auto made = explorer_actions::create_entry(root, root / "notes", InlineEditKind::NewFile, "Plan");
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "i18n/edit_window_error.h"
#include "i18n/i18n_message.h"
#include "text_document/session_error.h"

namespace kova::explorer_actions {

// The file name a title suggests: trimmed of Unicode white space; control characters
// (U+0000-U+001F, U+007F-U+009F) and "<>:\"/\\|?*" become '_'; cut before the character that
// would pass 200 bytes; trimmed, dots taken off both ends, trimmed again; device names (CON,
// COM1, LPT³, ...) get a leading '_'; ".md" appended unless it ends so in any ASCII case.
// None when nothing is left.
std::optional<std::string> file_name_from_title(std::string_view title);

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

// What the inline name editor makes: a file, a folder, or a new name for an entry.
enum class InlineEditKind : uint8_t { NewFile = 0, NewFolder = 1, Rename = 2 };

// One moved or renamed path.
struct PathChange {
  std::filesystem::path from;
  std::filesystem::path to;
  bool operator==(const PathChange&) const = default;
};
// What a move or a rename did: its path changes (the resolved pair first) and what the session
// asks the user to check, if anything.
struct MoveResult {
  std::vector<PathChange> changes;
  std::vector<LocalizedMessage> warnings;
};

// The name rule, on the name as given (callers trim it): "." and "..", a control character,
// one of <>:"/\|?* or a last character that is a blank or a dot give "tree.invalidName". The
// empty name passes.
std::optional<LocalizedMessage> validate_name(std::string_view name);

// A new file ("# {name}" and an empty line) or folder in `parent`, under the first free name of
// "Name.md", "Name (1).md", ... ("Name", "Name (1)", ... for folders; 10,000 tries, then
// "tree.tooManyNames"). Never overwrites; a folder's missing parents are not made. The name
// rule's refusal, "tree.renameSession" for Rename, the parent's errors, "tree.createFailed".
MessageResult<std::filesystem::path> create_entry(const std::filesystem::path& root,
                                                  const std::filesystem::path& parent, InlineEditKind kind,
                                                  std::string_view name);

// "home.moveFailed" with the session's failure standing in for {error}.
LocalizedMessage move_failed_message(LocalizedMessage session_error);

// The window's notice after a rename or move whose documents need checking
// ("tree.renameWarning", the notices joined with "；"), in `language`.
std::string rename_warning_text(std::string_view language, const std::vector<LocalizedMessage>& warnings);

// The one form a path is shown or copied in: its text with invalid UTF-8 replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path);

// Puts one existing regular file on the clipboard as a file list ("text/uri-list" and
// "x-special/gnome-copied-files", the URI percent-encoded from the path's bytes):
// "tree.fileUnavailable", or "tree.clipboardCopy" when the clipboard refused.
std::optional<LocalizedMessage> copy_file_to_clipboard(const std::filesystem::path& path);
// The file: URI of an absolute path, every byte outside A-Z a-z 0-9 - . _ ~ / percent-encoded.
std::string file_uri(const std::filesystem::path& path);

// The stored path under the first change whose `from` holds it (by components) moves under its
// `to`; a path under none stays.
void rebase_path(std::filesystem::path& path, const std::vector<PathChange>& changes);

}  // namespace kova::explorer_actions
