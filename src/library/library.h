// The application-wide document library entity. Every change reaches the store as a request
// on one queue; a drain task on the UI thread runs them one after the other on the blocking
// pool, each as one job with its own connection and transaction, and publishes the snapshot
// the job read. Views never read the database: they read `snapshot()` and observe the entity.
//
//   auto lib = library::shared_library();
//   lib->enqueue_request({.kind = library::LibraryRequest::Kind::RecordOpened, .path = path});
//   lib->add_mirror(this, [this, lib] { show(*lib->snapshot()); });
#pragma once

#include <QObject>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "framework/executor.h"
#include "framework/model.h"
#include "framework/task.h"
#include "i18n/i18n_message.h"
#include "library/store.h"

namespace kova::library {

struct LibraryRequest {
  // Numbered as they are stored and logged; the order is fixed.
  enum class Kind : uint8_t {
    Refresh = 0,
    RecordOpened = 1,
    RecordSaved = 2,
    SetDocumentFavorite = 3,
    SetFolderFavorite = 4,
    AddFolderShortcut = 5,
    RemoveEntry = 6,
    ClearRecentDocuments = 7,
    ClearEntries = 8,
    RemapMovedPaths = 9,
    PruneFavorites = 10,
    MoveInOrder = 11,
  };
  Kind kind = Kind::Refresh;
  std::filesystem::path path;
  bool favorite = false;        // Set*Favorite: add (true) or remove
  bool folder = false;          // RemoveEntry: a folder shortcut (true) or a recent document
  bool remove_all = false;      // PruneFavorites: every favourite under `path`, not only the gone ones
  std::vector<PathMove> moves;  // RemapMovedPaths, tried in order
  OrderMove order;              // MoveInOrder: parent (empty: the home root), anchors, item
};

// What one request job hands back: the snapshot read inside its transaction (and a warning of
// the legacy import, or the notice of a damaged file set aside), or the failure of a request
// that did not take effect, with what the file still holds when it can be read.
struct RequestOutcome {
  std::optional<LocalizedMessage> failure;
  LibrarySnapshot snapshot;
  std::optional<LocalizedMessage> warning;
  // A failure only: the library as a connection that writes nothing reads it (a read-only
  // file, or one another process keeps locked for writing).
  std::optional<LibrarySnapshot> readable;
  // Where a file SQLite reported as damaged was kept before a new one was started.
  std::optional<std::filesystem::path> set_aside;
  // A failure only: another connection held the file locked past the busy window.
  bool busy = false;

  static RequestOutcome failed(LocalizedMessage message) {
    RequestOutcome out;
    out.failure = std::move(message);
    return out;
  }
  bool ok() const { return !failure.has_value(); }
};

inline constexpr size_t kLibraryQueueLimit = 256;

class Library : public framework::Model {
 public:
  // Runs one request on a pool thread.
  using Runner = std::function<RequestOutcome(LibraryRequest)>;

  explicit Library(Runner runner, framework::Executor& pool = framework::blocking_executor(),
                   framework::Executor& foreground = framework::foreground_executor());
  ~Library() override;

  // Queues the request and starts the drain task when none runs. A Refresh is dropped while
  // another one waits; with 256 waiting the request is refused with "home.queueFull".
  void enqueue_request(LibraryRequest request);
  // Applies one job's outcome; `saved` is the path of a RecordSaved request. After a failure
  // on a file another process keeps locked, a Refresh is queued once the busy window has
  // passed again, and again while the lock lasts, so the list fills when it ends.
  void apply_outcome(RequestOutcome outcome, const std::optional<std::filesystem::path>& saved);

  const std::shared_ptr<const LibrarySnapshot>& snapshot() const { return snapshot_; }
  // "home.failed", "home.queueFull" or "home.legacyFailed"; readers render it.
  const std::optional<LocalizedMessage>& message() const { return message_; }
  uint64_t generation() const { return generation_; }
  bool loaded() const { return loaded_; }
  // Nothing pending and no drain task.
  bool idle() const { return pending_.empty() && !draining_; }
  size_t pending() const { return pending_.size(); }

 private:
  void drain_requests();
  void publish(LibrarySnapshot next, const std::optional<std::filesystem::path>& saved);
  std::optional<LibraryRequest> take_next_request();
  void finish_draining();

  Runner runner_;
  framework::Executor& pool_;
  framework::Executor& foreground_;
  std::unique_ptr<QObject> owner_;  // results come back while it lives
  std::deque<LibraryRequest> pending_;
  std::optional<LocalizedMessage> message_;
  // The notice of a damaged file set aside stays for the session: a later success without a
  // message of its own shows it again.
  std::optional<LocalizedMessage> set_aside_notice_;
  bool draining_ = false;
  // A Refresh waits on the timer for a lock held by another process to end.
  bool retry_waiting_ = false;
  std::shared_ptr<const LibrarySnapshot> snapshot_;
  uint64_t generation_ = 0;
  bool loaded_ = false;
};

// One request against document-library.sqlite3, as the drain task runs it: its own
// connection, the column migration, one deferred transaction holding the legacy import (a
// Refresh only, in a savepoint), the operation, the orphan clean-up and the snapshot, then the
// commit and the incremental vacuum.
// A request that finds the write lock taken is tried again for up to two seconds. A file
// SQLite reports as corrupt or not a database is renamed aside
// ("document-library.sqlite3.damaged-<UTC time>") and the request runs on a new file after a
// Refresh; the outcome's warning is "home.setAside" ("home.setAsideFolder" for a folder found
// where the file belongs). A failure of SQLite or the system names the file ("place"). Any other failure carries what the file
// still holds, read without writing, when it can be read.
RequestOutcome run_request(LibraryRequest request);
// The library read on a connection that writes nothing; none when it cannot be read.
std::optional<LibrarySnapshot> read_snapshot();
// The operation the request names, then the orphan thumbnail clean-up.
LibResult<void> dispatch_request(const LibraryRequest& request, Db& db);
// The earlier generation's recent list from config.json, once, under "legacy-recent-v1"; in a
// savepoint of the open transaction. A failure is rolled back and comes back as the warning
// "home.legacyFailed".
std::optional<LocalizedMessage> import_legacy_recent(Db& db);

// The application's library, created on first use with one Refresh queued.
std::shared_ptr<Library> shared_library();

}  // namespace kova::library
