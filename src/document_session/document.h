// One open document of a session: its manifest (the persisted state), its texts (current and
// as last saved), its undo journal and the in-memory state of transactions. Every field is used
// under the document's own lock (see session_lock.h); `apply_change` is the one step that
// publishes a new revision: dirty flag, added text flushed, journal record, manifest, and only
// then memory, so a crash leaves the recovery folder at the old or the new revision.
#pragma once

#include <array>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "document_session/history.h"
#include "document_session/session_lock.h"
#include "records/recovery.h"
#include "text_document/piece_tree.h"

namespace kova::markdown_session {

namespace fs = std::filesystem;
using records::BaselineIdentity;
using records::HistoryRecord;
using records::InlineTemplate;
using records::Manifest;
using records::MarkdownSelection;
using records::SourceEncoding;
using text_document::NodeRef;
using text_document::PieceTree;

struct DocumentStatus {
  std::optional<MarkdownSelection> selection;
  std::string document_id;
  std::optional<std::string> path;
  std::optional<std::string> notice;
  uint64_t revision = 0;
  uint64_t length = 0;
  bool derived = false;
  bool dirty = false;
  bool read_only = false;
  bool can_undo = false;
  bool can_redo = false;
  SourceEncoding encoding = SourceEncoding::Utf8;
  // Only in the answer of the open: the file's copy into the recovery folder goes on behind it
  // (await_source_copy tells how it ended).
  bool copy_behind = false;
  bool operator==(const DocumentStatus&) const = default;
};

// Removes a recovery folder when destroyed with its flag set; a failed removal is logged and
// retried in the background (100, 500 and 2000 ms).
class RecoveryFolderGuard {
 public:
  RecoveryFolderGuard() = default;
  RecoveryFolderGuard(fs::path folder, bool remove_on_destroy)
      : folder_(std::move(folder)), remove_(remove_on_destroy) {}
  RecoveryFolderGuard(RecoveryFolderGuard&& o) noexcept : folder_(std::move(o.folder_)), remove_(o.remove_) {
    o.remove_ = false;
  }
  RecoveryFolderGuard& operator=(RecoveryFolderGuard&&) = delete;
  RecoveryFolderGuard(const RecoveryFolderGuard&) = delete;
  ~RecoveryFolderGuard();
  void set_remove(bool remove) { remove_ = remove; }
  void set_folder(fs::path folder) { folder_ = std::move(folder); }
  bool removes() const { return remove_; }
  const fs::path& folder() const { return folder_; }

 private:
  fs::path folder_;
  bool remove_ = false;
};

// The retry schedule and the removal itself, replaceable in tests.
struct FolderRemoval {
  std::function<bool(const fs::path&, std::string* error, bool* missing)> remove;
  std::function<void(int ms)> sleep;
};
void set_folder_removal_for_testing(std::optional<FolderRemoval> removal);
// A failure that a write into the recovery folder may have caused (and a move may mend).
bool recovery_write_failure(const SessionError& error);
// Removes a folder now, or logs and starts the retry thread.
void remove_recovery_folder(const fs::path& folder);

// The copy of an opened file into its recovery folder's "raw" that goes on after the open has
// returned (large files): meanwhile the Original buffer reads the opened file itself, and the
// copy thread moves it onto "raw" once the copy has been checked. Everything that changes the
// document or writes into its recovery folder waits for the copy first, and fails with its
// error.
class SourceCopy {
 public:
  // Runs `copy` on a thread of its own; false when no thread could be started (nothing ran).
  bool start(std::function<Result<void>()> copy);
  // Joins the thread: the copy's files are not left half written behind the document.
  ~SourceCopy();
  // Waits for the copy and returns its outcome (the same one on every call).
  Result<void> wait() const;
  bool finished() const;

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable done;
    std::optional<Result<void>> outcome;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread thread_;
};

// The undo group a following commit may continue.
struct HistoryGroup {
  std::string history_group_id;
  std::string journal_group_id;
};

struct OperationResult {
  std::string signature;
  DocumentStatus status;
};

// Where publishing leaves an undo or redo head.
struct Head {
  enum class Kind : uint8_t { Keep, None, ThisRecord, At } kind = Kind::Keep;
  uint64_t at = 0;
  static Head keep() { return {}; }
  static Head none() { return {Kind::None, 0}; }
  static Head this_record() { return {Kind::ThisRecord, 0}; }
  static Head offset(std::optional<uint64_t> o) { return o ? Head{Kind::At, *o} : none(); }
};

inline constexpr size_t kRememberedOperations = 128;

// Where a code block's first byte lies in the two buffers: pieces never change, so the key
// follows the block while text before it is inserted or deleted.
struct CodeBlockKey {
  records::PieceBuffer source = records::PieceBuffer::Original;
  uint64_t offset = 0;
  auto operator<=>(const CodeBlockKey&) const = default;
};

// The two display toggles of a code block; an entry exists only while one of them is set.
struct CodeBlockView {
  bool first = false;
  bool second = false;
  bool operator==(const CodeBlockView&) const = default;
};

// A section move remembered under its operation identity (memory only).
struct MoveReceipt {
  std::array<uint8_t, 32> digest{};
  DocumentStatus status;
  uint64_t heading_offset = 0;
};

struct MarkdownDocument {
  Manifest manifest;
  fs::path folder;
  std::string owner;
  std::unique_ptr<history::HistoryJournal> journal;
  std::deque<std::string> recent_operations;
  std::unordered_map<std::string, OperationResult> operation_results;
  std::unordered_map<std::string, MoveReceipt> move_receipts;
  std::deque<std::string> move_receipt_order;
  RecoveryFolderGuard guard;
  std::optional<HistoryGroup> current_group;
  std::optional<std::string> notice;
  PieceTree tree;
  PieceTree saved_tree;
  std::shared_ptr<PoisonMutex> operation_lock = std::make_shared<PoisonMutex>();
  // Structure builds hold it weakly, so a build can tell that the document went away.
  std::shared_ptr<void> structure_lease;
  // In memory only, never in the manifest.
  std::map<CodeBlockKey, CodeBlockView> code_block_views;
  bool dirty = false;
  bool read_only = false;
  bool closed = false;
  // "raw" as copied at open is not known to be on the disk yet.
  bool source_unsynced = false;
  // Set while (or after) the copy into "raw" runs behind the open; none when the open copied.
  std::shared_ptr<SourceCopy> source_copy;
  // Where the recovery folder goes when its own cannot be written (a full or read-only data
  // folder): a folder to make it in, and who learns that it moved. Moves at most once.
  std::function<Result<fs::path>()> spare_folder;
  std::function<void(const std::string& reason)> moved_to_spare;
  bool in_spare = false;

  Result<void> check_open_owner(std::string_view owner_key) const;
  // Read-only documents refuse; a copy into "raw" still running is waited for first, and a
  // failed one refuses with its error.
  Result<void> check_writable() const;
  // Waits for the copy into "raw" when one runs behind the open; its error when it failed.
  Result<void> await_source_copy() const;
  DocumentStatus status() const;
  Result<void> write_manifest() const { return write_manifest(folder, manifest); }
  // When the recovery folder was removed while the document is open (its files stay open),
  // builds it again from the open files and the manifest, and moves the stores' writes there.
  // Called before anything is written into the folder.
  Result<void> restore_folder();
  // After a failed write into the recovery folder: rebuilds the folder in the spare folder from
  // the open files and the manifest, moves the stores' writes there and removes the old one.
  // `cause` back when there is no spare folder, the document is there already or the move fails.
  Result<void> move_to_spare(const SessionError& cause);
  Result<void> rebuild_folder(const fs::path& into);
  Result<DocumentStatus> publish_change(const HistoryRecord& record, NodeRef new_root, Head undo, Head redo);
  // Flushes the copied source before the first change that a recovery would start from.
  Result<void> make_source_durable();
  static Result<void> write_manifest(const fs::path& folder, const Manifest& manifest);
  // Publishes `new_root` with `record` (see the header comment); on failure nothing in memory
  // changed.
  Result<DocumentStatus> apply_change(const HistoryRecord& record, NodeRef new_root, Head undo, Head redo);
};

// Writes a tree's piece list as the saved baseline file at `path` ("save-baseline" on failure).
Result<void> write_saved_baseline(const PieceTree& tree, const fs::path& path);

// A document behind its mutex; handles to it keep it alive after it leaves the registry.
struct DocumentCell {
  PoisonMutex mutex;
  MarkdownDocument doc;
};

}  // namespace kova::markdown_session
