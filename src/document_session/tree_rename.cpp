/*
 * Renames an entry in place or moves it to another folder, both ending in one call of the
 * session's rename_file. Each function first turns the caller's path into a checked one, refuses
 * cases that make no sense, and builds the new path from the checked form. Refusals and failures
 * return as localized messages; success returns the path pairs that changed plus the session's
 * warnings.
 */
#include "document_session/tree_rename.h"

#include <cerrno>
#include <string>

#include "document_session/rename.h"

namespace kova::rename {

namespace fs = std::filesystem;
using explorer_actions::MessageResult;
using explorer_actions::MoveResult;
using explorer_actions::PathChange;

MessageResult<MoveResult> rename_tree_entry(const fs::path& root, const fs::path& target, std::string_view name,
                                            markdown_session::MarkdownSessionService& svc) {
  // The name is judged before it is joined to a path, because operator/ drops its left side when
  // the right side is absolute.
  if (auto refused = explorer_actions::validate_name(name)) return std::move(*refused);
  auto checked = explorer_actions::check_target_path(root, target);
  if (!checked) return std::move(checked).error();
  const fs::path t = std::move(checked).value();
  // A filesystem root is its own parent, so the second test stops it where has_parent_path alone
  // would not.
  if (!t.has_parent_path() || t.parent_path() == t) return LocalizedMessage::make("tree.noParent");
  const fs::path n = t.parent_path() / fs::path(std::string(name));
  if (markdown_session::same_path(n, t)) return MoveResult{};
  auto moved = markdown_session::rename_file(svc, t, n);
  if (!moved) {
    // The no-replace rename met an entry of that name: said in words, not as an error number.
    if (moved.message().ends_with(" (os error " + std::to_string(EEXIST) + ")"))
      return LocalizedMessage::make("tree.nameExists").with_arg("name", std::string(name));
    return LocalizedMessage::with_cause("tree.renameFailed", std::move(moved).error());
  }
  MoveResult out;
  out.changes.push_back({t, n});
  // With target /link/a.md checked as /real/a.md and name b.md, this pair is (/link/a.md,
  // /link/b.md), for holders of the unresolved path.
  const PathChange given{target, target.parent_path() / fs::path(std::string(name))};
  if (!(given == out.changes.front())) out.changes.push_back(given);
  out.warnings = std::move(moved).value();
  return out;
}

}  // namespace kova::rename

namespace kova::explorer_actions {

namespace fs = std::filesystem;

MessageResult<MoveResult> move_entry(const TreeEntry& entry, const fs::path& root, const fs::path& folder,
                                     markdown_session::MarkdownSessionService& svc) {
  auto checked = check_target_path(entry.root, entry.path);
  if (!checked) return std::move(checked).error();
  const fs::path source = std::move(checked).value();
  auto destination = resolve_folder_in_root(root, folder);
  if (!destination) return std::move(destination).error();
  // Also true when the destination is the source itself; moving /r/a into /r/a/b is stopped here.
  if (markdown_session::path_starts_with(*destination, source)) return LocalizedMessage::make("home.moveInsideSelf");
  if (markdown_session::same_path(source.parent_path(), *destination)) {
    return LocalizedMessage::make("home.moveSameFolder");
  }
  // Without a filename the join below would name the destination folder itself.
  if (!source.has_filename()) return LocalizedMessage::make("tree.invalidTarget");
  const fs::path to = *destination / source.filename();
  auto moved = markdown_session::rename_file(svc, source, to);
  if (!moved) return move_failed_message(std::move(moved).error());
  MoveResult out;
  out.changes.push_back({source, to});
  const PathChange given{entry.path, folder / source.filename()};
  if (!(given == out.changes.front())) out.changes.push_back(given);
  out.warnings = std::move(moved).value();
  return out;
}

}  // namespace kova::explorer_actions
