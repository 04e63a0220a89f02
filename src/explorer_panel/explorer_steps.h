// What the folder explorer's file operations ask of the windows: which paths a removal or a
// rename touches, the checks of a delete (documents settled, nothing changed since the user
// confirmed), the lock of each affected document, the background steps of a delete, the delete
// itself from the menu to the notice, and the completion of an entry operation. Every workspace
// window answers through `ExplorerWindow`; a delete runs in the window that started it and asks
// the others through `explorer_windows()`.
//
//   explorer_panel::RemovedPaths gone{.path = "/n/notes", .subtree = true};
//   explorer_panel::is_affected(gone, "/n/notes/a.md");   // true; "/n/notes2/a.md" is not
//   explorer_panel::start_tree_delete(window, "/n/notes");  // checks, question, copies, removal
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
#include "folder_explorer/explorer_actions.h"
#include "folder_explorer/explorer_delete.h"
#include "framework/clock.h"
#include "framework/task.h"
#include "framework/window_services.h"
#include "i18n/i18n_message.h"

class QObject;

namespace kova::host {
class DocumentHost;
}
namespace kova::framework {
class Window;
}
namespace kova::library {
class Library;
}
namespace kova::markdown_session {
class MarkdownSessionService;
}
namespace kova::platform {
class SaveDialog;
}

namespace kova::explorer_panel {

class Explorer;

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

// What the explorer's file flows ask of every workspace window.
class ExplorerWindow {
 public:
  virtual ~ExplorerWindow() = default;
  // The window itself: continuations hang on it, and one whose window is gone is dropped.
  virtual QObject* window_object() = 0;
  // The window's frame; none while it has none.
  virtual framework::Window* window_handle() const = 0;
  // Every workspace window, this one among them, in the order of the top-level windows.
  virtual std::vector<ExplorerWindow*> explorer_windows() = 0;

  // What a delete captured: the window's generation, its close, its folder.
  virtual uint64_t window_generation() const = 0;
  virtual bool window_is_closing() const = 0;
  virtual std::optional<std::filesystem::path> explorer_root() const = 0;
  // Whether the documents under `target` may go now.
  virtual DeleteCheck check_documents_before_delete(const std::filesystem::path& target,
                                                    std::set<uint64_t>& forced_restores) = 0;
  // The documents of the window's tabs, in tab order, and the paths of its saved documents not
  // yet in tabs.
  virtual std::vector<host::DocumentHost*> document_hosts() const = 0;
  virtual std::vector<std::filesystem::path> restoring_paths() const = 0;
  virtual bool holds_host(const host::DocumentHost& host) const = 0;
  // The window's notices, frames, Mini mode and shown document.
  virtual framework::WindowServices& window_services() = 0;
  // Neither a running export nor the tab's auto-save may touch the document's file: the export
  // is cancelled, the auto-save stopped (true when one was waiting) and started again.
  virtual void cancel_export_for(const host::DocumentHost* host) = 0;
  virtual bool stop_auto_save(host::DocumentHost& host) = 0;
  virtual void schedule_auto_save(host::DocumentHost* host) = 0;
  // Folders marked as favourites from the tree.
  virtual std::set<std::string>& favorite_folders() = 0;
  // Every place holding a removed path lets go of it.
  virtual void on_removed_paths(const RemovedPaths& removed) = 0;
  // An explorer entry operation ended: its file opens unless the window started over meanwhile.
  virtual void on_entry_operation_done(EntryOperationOutcome outcome) = 0;
  // The window's own places follow moved paths (its documents, loads, menu target, title and
  // the warnings as its notice); the explorer's marks and the favourites already did.
  virtual void apply_moved_paths(const std::vector<explorer_actions::PathChange>& changes,
                                 const std::vector<LocalizedMessage>& warnings) = 0;

  // The window's own delete: the flow under way (none when idle), its explorer and the services
  // it goes through.
  virtual std::shared_ptr<void>& tree_delete_slot() = 0;
  virtual Explorer& explorer() = 0;
  virtual std::shared_ptr<markdown_session::MarkdownSessionService> explorer_session_service() const = 0;
  virtual platform::SaveDialog& copy_save_dialog() = 0;
  virtual library::Library* window_library() = 0;
};

// The folder tree's delete of a file or folder, started in `window` (one per window).
void start_tree_delete(ExplorerWindow& window, const std::filesystem::path& path);

}  // namespace kova::explorer_panel

namespace kova::explorer_delete {

// The workspace still is what the delete captured: same generation, not closing, the same
// explorer root (by components). Otherwise "tree.deleteChanged".
std::optional<LocalizedMessage> recheck_workspace(const explorer_panel::ExplorerWindow& ws, const explorer_panel::DeleteContext& ctx);

// One window's answer in a round of the delete: the re-check, then its documents.
explorer_panel::DeleteCheck check_window_documents(explorer_panel::ExplorerWindow& ws, const explorer_panel::DeleteContext& ctx);
// A not-yet answer once more than 29 whole seconds passed since the first round becomes
// "tree.deleteInputPending"; other answers stay.
explorer_panel::DeleteCheck settle_round_answer(explorer_panel::DeleteCheck answer, framework::Instant started,
                                           framework::Instant now);

// The re-check, then the system's save dialog in `folder` with `suggested`; `answer` gets the
// chosen path (none: cancelled) or the refusal.
void prompt_copy_path(explorer_panel::ExplorerWindow& ws, const explorer_panel::DeleteContext& ctx, const std::filesystem::path& folder,
                      const std::string& suggested,
                      std::function<void(explorer_actions::MessageResult<std::optional<std::filesystem::path>>)> answer);

// Locks one affected document just before the target goes: it must be the one confirmed and
// settled. Answers whether a running task of its tab was cancelled, or the refusal.
explorer_actions::MessageResult<bool> lock_document_for_delete(explorer_panel::ExplorerWindow& ws,
                                                               const explorer_panel::AffectedDocument& document);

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
void await_entry_operation(explorer_panel::ExplorerWindow& ws, framework::Task<explorer_panel::EntryOperationOutcome> operation);

}  // namespace kova::explorer_actions
