// The document session service of one window: the registry of open documents and of read
// snapshots, and every operation on them. All operations block; callers run them on background
// tasks. Every failure is a SessionError (code plus the message shown to users).
//
//   auto svc = markdown_session::service_new(session_folder);
//   auto st = markdown_session::open(**svc, "window-1", path, std::nullopt, false);
//   EditTransaction tx{...};  tx.base_revision = st->revision;
//   st = markdown_session::commit(**svc, "window-1", tx);
//
// Every operation on a document follows one order: find it (map lock only for the lookup),
// lock it, check that it is open and owned by the caller, check the edit lock and the expected
// revision where they apply, work, unlock. Lock order: service lock, operation locks, document
// locks (several in id order), then one registry lock.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "document_session/document.h"
#include "document_session/external.h"
#include "records/history.h"
#include "records/recovery.h"

namespace kova::markdown_session {
struct MarkdownSessionService;
}
namespace kova::structure_index {
class StructureIndex;
}
namespace kova::markdown_search {
struct SearchRegistry;
// Stops every run and waits for its jobs when the service goes.
std::shared_ptr<SearchRegistry> new_search_registry();
void cancel_document_searches(markdown_session::MarkdownSessionService& svc, const std::string& document_id,
                              const std::optional<std::string>& keep);
}  // namespace kova::markdown_search

namespace kova::markdown_session {

using EditTransaction = records::EditEvent;
using records::SourceEdit;
using records::TemplateUpdate;

struct MarkdownSnapshot {
  std::string document_id;
  fs::path folder;
  records::MarkdownSourceMap source_map;
  PieceTree tree;
};

struct SnapshotInfo {
  std::string snapshot_id;
  std::string document_id;
  uint64_t revision = 0;
  uint64_t length = 0;
};

struct SourceWindow {
  std::string document_id;
  std::string text;
  std::vector<InlineTemplate> inline_templates;
  uint64_t revision = 0;
  uint64_t from = 0;
  uint64_t to = 0;
  // The code-block display flags recorded for blocks starting inside [from, to), by document
  // offset (only windows of the live document carry them).
  std::map<uint64_t, CodeBlockView> code_block_views;
};

struct CloseRequest {
  std::optional<uint64_t> expected_revision;
  std::string document_id;
  std::string owner;
  bool discard_unsaved = false;
};

// (from, to, inserted length) in the text before the change.
struct ChangedRange {
  uint64_t from = 0;
  uint64_t to = 0;
  uint64_t inserted = 0;
};

// What other services of the window learn from the session: a new revision to index, and a
// document that left (its jobs are cancelled, its derived data forgotten).
struct ServiceHooks {
  std::function<void(const std::string& document_id, uint64_t revision, const std::vector<ChangedRange>&)> changed;
  std::function<void(const std::string& document_id)> released;
  // Cancels the document's writing-statistics jobs (a change made them stale, or it left; then
  // its cached tapes go too).
  std::function<void(const std::string& document_id, bool forget_tapes)> cancel_statistics;
};

struct ExternalFileChange {
  fs::path path;
  std::string fingerprint;
  uint64_t revision = 0;
  bool missing = false;
};

// Files larger than this are not opened: the session copies every opened file into its
// recovery folder, and a desktop Markdown editor has no use for a multi-gigabyte file.
inline constexpr uint64_t kOpenBudget = 1ULL << 30;  // 1 GiB
inline constexpr uint64_t kCopyBehindFrom = 8ULL << 20;  // 8 MiB: below, a thread costs more than the copy

struct MarkdownSessionService {
  fs::path session_folder;
  PoisonMutex documents_mutex;
  std::unordered_map<std::string, std::shared_ptr<DocumentCell>> documents;
  PoisonMutex snapshots_mutex;
  std::unordered_map<std::string, MarkdownSnapshot> snapshots;
  PoisonMutex service_lock;
  ServiceHooks hooks;
  // Where copies before save go; the application's snapshots folder when unset.
  std::optional<fs::path> snapshots_dir;
  // Where recovery folders (and copies before save) go once the session folder or the
  // snapshots folder cannot take their writes (a full or read-only data folder), made on first
  // use; and who learns of the first move, with the failure's text. Unset: failures stay.
  std::function<Result<fs::path>()> spare_folder;
  std::function<void(const std::string& reason)> recovery_moved;
  uint64_t open_budget = kOpenBudget;
  // Files of this size or more are copied into their recovery folder behind the open: the open
  // returns once the encoding is read, and the copy's time is no longer the first frame's.
  uint64_t copy_behind_from = kCopyBehindFrom;
  // Runs on the thread of each copy behind an open, before it copies (tests hold copies here).
  std::function<void()> before_copy_behind;
  // The structure index of the window's documents (structure_calls.h); the hooks feed it.
  std::shared_ptr<structure_index::StructureIndex> structure;
  // The writing-statistics scheduler's owner (writing_stats::attach_scheduler); going, it cancels
  // every job and joins its worker. Untyped here, as the statistics code builds on this folder.
  std::shared_ptr<void> statistics;
  // Last, so it goes first: its runs' jobs use the members above.
  std::shared_ptr<markdown_search::SearchRegistry> searches = markdown_search::new_search_registry();

  MarkdownSessionService() = default;
  MarkdownSessionService(const MarkdownSessionService&) = delete;
  MarkdownSessionService& operator=(const MarkdownSessionService&) = delete;
  // Stops the searches and waits for their jobs, which use this service, whoever still
  // holds the registry.
  ~MarkdownSessionService();
};

Result<std::unique_ptr<MarkdownSessionService>> service_new(const fs::path& session_folder);

Result<std::shared_ptr<DocumentCell>> find_document(MarkdownSessionService& svc, const std::string& document_id);

// References to every registered document, taken under the registry lock (released on return).
Result<std::vector<std::shared_ptr<DocumentCell>>> registered_documents(MarkdownSessionService& svc);

// A found document, locked, open and owned by the caller: the first steps of every operation.
struct DocumentAccess {
  std::shared_ptr<DocumentCell> cell;
  PoisonGuard guard;
  MarkdownDocument& doc() const { return cell->doc; }
};
Result<DocumentAccess> access_document(MarkdownSessionService& svc, std::string_view owner,
                                       const std::string& document_id);
// Waits for the copy of the document's file into its recovery folder when it runs behind the
// open; its error when it failed (the document then takes no edit).
Result<void> await_source_copy(MarkdownSessionService& svc, std::string_view owner, const std::string& document_id);
// "revision-conflict" carrying the document's revision.
Result<void> check_revision(const MarkdownDocument& doc, uint64_t expected);
Result<DocumentStatus> document_status(MarkdownSessionService& svc, std::string_view owner,
                                       const std::string& document_id);
Result<void> set_read_only(MarkdownSessionService& svc, std::string_view owner, const std::string& document_id,
                           bool read_only);
Result<void> close_document(MarkdownSessionService& svc, std::string_view owner, const std::string& document_id,
                            bool discard_unsaved);
Result<void> detach(MarkdownSessionService& svc, std::string_view owner, const std::string& document_id);
Result<void> close_group(MarkdownSessionService& svc, std::vector<CloseRequest> requests);
Result<void> check_not_busy(MarkdownSessionService& svc, const std::string& document_id, std::string_view operation,
                            std::string_view message);
// With the document locked and marked closed.
void release_services(MarkdownSessionService& svc, MarkdownDocument& doc);
// Through the statistics hook, when one is installed.
void cancel_statistics(MarkdownSessionService& svc, const std::string& document_id, bool forget_tapes = false);

// Opening: exactly one of path and initial text.
Result<DocumentStatus> open(MarkdownSessionService& svc, std::string_view owner, std::optional<fs::path> path,
                            std::optional<std::string> initial_text, bool allow_duplicate);
// Rebuilds a document from the recovery folder `document_id` of the session folder.
Result<DocumentStatus> restore(MarkdownSessionService& svc, std::string_view owner, const std::string& document_id,
                               bool as_new_file);

Result<SnapshotInfo> take_snapshot(MarkdownSessionService& svc, std::string_view owner,
                                   const std::string& document_id, bool end_history_group);
Result<void> release_snapshot(MarkdownSessionService& svc, std::string_view owner, const std::string& snapshot_id);
Result<SourceWindow> read_snapshot_window(MarkdownSessionService& svc, std::string_view owner,
                                          const std::string& snapshot_id, uint64_t from, uint64_t to);
Result<SourceWindow> read_window(MarkdownSessionService& svc, std::string_view owner, const std::string& document_id,
                                 uint64_t expected_revision, uint64_t from, uint64_t to);

Result<DocumentStatus> commit(MarkdownSessionService& svc, std::string_view owner, const EditTransaction& tx);
Result<std::vector<std::pair<uint64_t, uint64_t>>> template_spans(MarkdownSessionService& svc, std::string_view owner,
                                                                  const std::string& document_id,
                                                                  uint64_t expected_revision);

enum class Direction : uint8_t { Undo, Redo };
// `changed`, when given, receives what the step changed (as the index is told): at most one
// range [from, to) of the text before, replaced by `inserted` bytes.
Result<DocumentStatus> step_history(MarkdownSessionService& svc, std::string_view owner,
                                    const std::string& document_id, uint64_t expected_revision, Direction direction,
                                    std::vector<ChangedRange>* changed = nullptr);

struct SaveRequest {
  std::string snapshot_id;
  std::optional<fs::path> target;
  bool overwrite_confirmed = false;
  bool copy_before_save = false;
  std::optional<external::ExternalChangeDecision> expected_file_state;
};
Result<DocumentStatus> save(MarkdownSessionService& svc, std::string_view owner, const SaveRequest& request);

// Writes a text as a save writes it: the source's byte-order mark and encoding, original text
// copied back from the source file's bytes. Returns the error message, if any.
std::optional<std::string> write_document_bytes(int fd, const PieceTree& tree, const records::MarkdownSourceMap& map);

// The points of a save where the disk holds a distinct state (for crash tests): the digest
// computed, the intent recorded, the file replaced, the manifest written.
enum class SaveStage : uint8_t { BeforeIntent, AfterIntent, AfterWrite, AfterManifest };
void set_save_stage_observer(std::function<void(SaveStage)> observer);

Result<std::optional<ExternalFileChange>> current_file_identity(MarkdownSessionService& svc, std::string_view owner,
                                                                const std::string& document_id);

// Whether a recovery folder left by an ended session holds text that differs from its save
// point. Reads within fixed budgets and never changes the folder.
Result<bool> check_recovery_draft(const fs::path& folder, const Manifest& manifest, const std::atomic<bool>& cancel);

// The text of a save point file of a recovery folder (a JSON array of pieces); "recovery-corrupt"
// for a name that is not a save point's or a file that does not parse. A file over `budget`
// bytes is refused unread with "recovery-budget" "保存点较大，请手动恢复检查".
Result<NodeRef> read_save_point(const fs::path& folder, const std::string& name, uint64_t budget = UINT64_MAX);

// Read budgets of the files of a recovery folder, each checked before the file is read.
inline constexpr uint64_t kRecordFileBudget = 1048576;  // manifest.json and the intents
inline constexpr uint64_t kIntentBudget = 1048576;      // 1 MiB
inline constexpr uint64_t kHistoryBudget = 33554432;    // 32 MiB, when a folder is inspected
inline constexpr uint64_t kTargetBudget = 33554432;     // an intent's file, when a folder is inspected
inline constexpr uint64_t kSavePointBudget = 8388608;   // 8 MiB
// What a recovery file over a budget without a message of its own is refused with.
inline constexpr const char* kRecoveryFileTooLarge = "恢复资料较大，请手动恢复检查";

// A file of a recovery folder (a regular file with no other hard link), read whole; over
// `limit` bytes it is refused unread with "recovery-budget" and `message`.
Result<std::string> read_recovery_file(const fs::path& path, uint64_t limit, const char* message);
// The same checks without the read.
Result<void> check_recovery_file(const fs::path& path, uint64_t limit, const char* message);

// The save point a save intent leaves when its save completed: the intent names the document's
// own file (whose identity the manifest holds), the digest is that of the save point's text as
// the save encodes it, and the file on disk has that digest. None when the save did not
// complete; errors for an intent whose save point is unreadable or over its budgets.
Result<std::optional<NodeRef>> completed_save_point(const fs::path& folder, const Manifest& manifest,
                                                    const records::PendingSave& intent, const PieceTree& text,
                                                    uint64_t target_budget);

// Intents left by a rename of the document's file (restore and save settle them).
Result<std::optional<fs::path>> recover_pending_rename(const fs::path& folder, Manifest& manifest);
Result<void> clear_rename_intent(const MarkdownDocument& doc);
enum class Spelling : uint8_t { New, Old, Undetermined };
Result<Spelling> rename_spelling_on_disk(const fs::path& old_path, const fs::path& new_path);
std::optional<fs::path> rebase_path(const fs::path& path, const fs::path& old_prefix, const fs::path& new_prefix);

// Paths are compared component by component.
bool same_path(const fs::path& a, const fs::path& b);

}  // namespace kova::markdown_session
