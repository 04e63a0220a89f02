// What the folder explorer's file operations ask of a window: which paths a removal or a rename
// touches, the checks of a delete (documents settled, nothing changed since the user confirmed),
// the lock of each affected document, the background steps of a delete and the completion of an
// entry operation.
//
//   workspace::RemovedPaths gone{.path = "/n/notes", .subtree = true};
//   workspace::is_affected(gone, "/n/notes/a.md");    // true; "/n/notes2/a.md" is not
//   auto answer = ws.check_documents_before_delete("/n/notes", forced);   // ready, not yet, refused
//
// Paths compare component by component everywhere: "/n/notes2" does not lie inside "/n/notes".
#pragma once

#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "document_session/delete_copies.h"
#include "folder_explorer/explorer_delete.h"
#include "framework/clock.h"
#include "framework/task.h"
#include "i18n/i18n_message.h"

namespace kova::host {
class DocumentHost;
}

namespace kova::workspace {

class Workspace;

// A rename or move on disk, as (old path, new path) pairs in the order they apply.
using RenamePairs = std::vector<std::pair<std::filesystem::path, std::filesystem::path>>;

// A removal: the removed path, the document paths known to be gone with it, and whether
// everything under the path went.
struct RemovedPaths {
  std::filesystem::path path;
  std::vector<std::filesystem::path> documents;
  bool subtree = false;
};

// `path` is `prefix` or lies under it.
bool path_within(const std::filesystem::path& path, const std::filesystem::path& prefix);
// The subtree flag with `path` inside the removed path, or `path` one of the removed documents.
bool is_affected(const RemovedPaths& removed, const std::filesystem::path& path);
// The first pair whose old path holds `path` moves it; none when no pair does.
std::optional<std::filesystem::path> rebase_by_pairs(const std::filesystem::path& path, const RenamePairs& pairs);

// The answer of a window's document check before a delete.
struct DeleteCheck {
  enum class Kind : uint8_t { Ready, NotYet, Refused };
  Kind kind = Kind::Ready;
  std::optional<LocalizedMessage> refusal;
  static DeleteCheck ready() { return {}; }
  static DeleteCheck not_yet() { return {Kind::NotYet, std::nullopt}; }
  static DeleteCheck refused(LocalizedMessage message) { return {Kind::Refused, std::move(message)}; }
};

// What a delete captured when it started; `forced_restores` is shared by every window's check
// of one delete.
struct DeleteContext {
  uint64_t generation = 0;
  std::filesystem::path root;
  std::filesystem::path target;
  std::shared_ptr<std::set<uint64_t>> forced_restores = std::make_shared<std::set<uint64_t>>();
};

// One affected document as the user confirmed it.
struct AffectedDocument {
  QPointer<host::DocumentHost> host;
  std::optional<uint64_t> revision;
  std::optional<std::filesystem::path> path;
  bool choice_covers_changes = false;  // the user discards the changes or saves copies first
};

// The delete's rounds: a not-yet answer waits 32 ms, and the delete stops with
// "tree.deleteInputPending" once more than 29 whole seconds passed since the first round.
inline constexpr framework::Millis kDeleteCheckRound{32};
inline constexpr int64_t kDeleteCheckSeconds = 29;

// The outcome of an explorer entry operation: the file to open afterwards, if any.
struct EntryOperationOutcome {
  uint64_t generation = 0;  // the workspace generation when the operation started
  std::optional<std::filesystem::path> open_path;
  std::optional<LocalizedMessage> error;
};

}  // namespace kova::workspace

namespace kova::explorer_delete {

// The workspace still is what the delete captured: same generation, not closing, the same
// explorer root (by components). Otherwise "tree.deleteChanged".
std::optional<LocalizedMessage> recheck_workspace(const workspace::Workspace& ws, const workspace::DeleteContext& ctx);

// One window's answer in a round of the delete: the re-check, then its documents.
workspace::DeleteCheck check_window_documents(workspace::Workspace& ws, const workspace::DeleteContext& ctx);
// A not-yet answer once more than 29 whole seconds passed since the first round becomes
// "tree.deleteInputPending"; other answers stay.
workspace::DeleteCheck settle_round_answer(workspace::DeleteCheck answer, framework::Instant started,
                                           framework::Instant now);

// The re-check, then the system's save dialog in `folder` with `suggested`; `answer` gets the
// chosen path (none: cancelled) or the refusal.
void prompt_copy_path(workspace::Workspace& ws, const workspace::DeleteContext& ctx, const std::filesystem::path& folder,
                      const std::string& suggested,
                      std::function<void(explorer_actions::MessageResult<std::optional<std::filesystem::path>>)> answer);

// Locks one affected document just before the target goes: it must be the one confirmed and
// settled. Answers whether a running task of its tab was cancelled, or the refusal.
explorer_actions::MessageResult<bool> lock_document_for_delete(workspace::Workspace& ws,
                                                               const workspace::AffectedDocument& document);

// The target checked on the blocking pool (a link is not a folder).
framework::Task<explorer_actions::MessageResult<DeleteTarget>> inspect_target_task(std::filesystem::path root,
                                                                                   std::filesystem::path target);

// The message of a failed save of copies, by its session error code.
LocalizedMessage copy_error_message(const text_document::SessionError& error);

// The name offered for a copy of `document`: its stem, "-copy", then its extension
// ("notes.md" -> "notes-copy.md", "README" -> "README-copy", ".gitignore" -> ".gitignore-copy").
std::string copy_file_name(const std::filesystem::path& document);

// One document of a delete's collection, as the comparison sees it.
struct CollectedDocument {
  std::string identity;
  std::optional<uint64_t> revision;
  std::filesystem::path path;
  bool unsaved = false;
  bool copy = false;  // a copy was chosen for it
};
// Every confirmed document with a copy is still collected, and every collected document with
// changes or a copy was confirmed with the same identity, revision and path. Clean documents
// are not compared: one opened after the question goes with the rest.
bool collections_match(const std::vector<CollectedDocument>& confirmed, const std::vector<CollectedDocument>& current);

// The copies saved on the blocking pool, a failure mapped to its message.
struct SaveCopies {
  std::shared_ptr<markdown_session::MarkdownSessionService> service;
  std::filesystem::path target;
  bool is_folder = false;
  std::vector<markdown_session::DeleteCopyRequest> requests;
  std::vector<std::pair<std::filesystem::path, uint8_t>> further;
  workspace_queries::DeleteTarget descriptor;
};
framework::Task<explorer_actions::MessageResult<markdown_session::DeleteCopyResult>> save_copies_task(SaveCopies job);

}  // namespace kova::explorer_delete

namespace kova::explorer_actions {

// Waits for an entry operation started on the blocking pool and hands its outcome to the
// window; dropped when the window is gone.
void await_entry_operation(workspace::Workspace& ws, framework::Task<workspace::EntryOperationOutcome> operation);

}  // namespace kova::explorer_actions
