// The structure index of one document session service: hands out the
// generation that answers a revision, pages through it, records edits that
// make a generation stale, and forgets closed documents. Generations are built
// in bounded steps on the "kova-structure" worker thread.
//
//   auto index = StructureIndex::create(session_folder);
//   auto id = index.ensure_generation(owner, doc, snapshot, keep_alive, token);
//   auto page = index.query(owner, *id, query);        // readable while building
//   index.schedule_build(doc, new_revision, {{from, to, inserted}});
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "structure/scanner.h"
#include "structure_index/store.h"
#include "text_document/piece_tree.h"

namespace kova::structure_index {

// An immutable revision of a document's text, read in ranges. A snapshot of a piece tree also
// keeps the tree, through which unmoved text is found again in later revisions.
struct TextSnapshot {
  uint64_t revision = 0;
  uint64_t length = 0;
  std::function<Result<std::string>(uint64_t offset, uint64_t length)> read;
  std::optional<text_document::PieceTree> tree;
};
TextSnapshot snapshot_of(text_document::PieceTree tree, uint64_t revision);
TextSnapshot snapshot_of(std::shared_ptr<const std::string> text, uint64_t revision);

inline constexpr std::string_view kWorkerFailed = "索引线程异常退出";

struct DirtyRange {
  uint64_t start = 0;
  uint64_t end = 0;
  int64_t byte_delta = 0;
  bool operator==(const DirtyRange&) const = default;
};

struct EditSpan {
  uint64_t from = 0;
  uint64_t to = 0;
  uint64_t inserted_len = 0;
};

// The pending edits widened over more edits (positions mapped back into the reference text).
DirtyRange widen_dirty_range(const std::optional<DirtyRange>& previous, const std::vector<EditSpan>& edits);

struct StructureJob;

// Where the pieces of a reference text stood in it (sorted for PieceTree::locate).
using PieceList = std::vector<text_document::PieceSpan>;
inline constexpr std::size_t kMaxPieceList = 4096;

struct ResyncPlan {
  records::Block resume;
  std::shared_ptr<StructureJob> reference;
  DirtyRange window;
  std::shared_ptr<const PieceList> pieces;  // none: unmoved text is not looked for
};

struct ResyncPoint {
  uint64_t reference_generation = 0;
  uint64_t reference_byte = 0;
  uint64_t reference_length = 0;
  int64_t byte_delta = 0;
  int64_t line_delta = 0;
};

struct StructureJobState {
  uint64_t position = 0;
  uint64_t bytes_read = 0;
  uint64_t pages = 0;  // pages scanned so far
  PageScanner scanner;
  std::optional<ResyncPlan> resync;
  std::optional<uint64_t> pending_slug_step;
  std::optional<SlugTask> slug_task;
  std::optional<ChangeTask> change_task;
};

struct StructureJob {
  std::string owner;
  StructureIdentity identity;
  TextSnapshot snapshot;
  std::shared_ptr<void> keep_alive;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  bool active = true;
  uint8_t priority = 1;
  std::mutex lock;
  StructureJobState state;
  bool cancelled() const { return cancel->load(); }
  // The piece list of the snapshot, taken once when a later revision first needs it (schedule
  // lock held); null when the snapshot has no tree, too many pieces or shared buffer bytes.
  std::shared_ptr<const PieceList> piece_list();

 private:
  bool pieces_taken_ = false;
  std::shared_ptr<const PieceList> pieces_;
};

// Told by the worker thread as the last thing it does, so that a release can wait for it a
// bounded time instead of joining a thread that may never end.
struct WorkerEnd {
  std::mutex mutex;
  std::condition_variable told;
  bool ended = false;
};

// How long a release waits for the worker to stop; a worker still blocked past it is left.
inline constexpr std::chrono::milliseconds kWorkerStopWait{2000};

struct ScheduleState {
  std::deque<std::shared_ptr<StructureJob>> queue;
  std::map<uint64_t, std::shared_ptr<StructureJob>> jobs;
  std::map<std::string, uint64_t> reference;
  std::map<std::string, uint64_t> building;
  std::map<std::string, std::optional<DirtyRange>> pending;
  std::map<std::string, uint64_t> latest_revision;
  std::thread worker;
  std::shared_ptr<WorkerEnd> worker_end;  // the running thread's
  bool running = false;
  bool reclaim_pending = false;
  bool shutdown = false;
  bool worker_failed = false;  // the last thread ended with an exception; reported when it is joined
};

// Counters the tests and benchmarks read.
struct IndexStats {
  std::atomic<uint64_t> pages_scanned{0};
  std::atomic<uint64_t> bytes_scanned{0};
  std::atomic<uint64_t> steps{0};
  std::atomic<uint64_t> longest_step_us{0};
  std::atomic<uint64_t> threads_started{0};
};

// The store lock. Taking it commits the worker's open write batch (`StructureStore::batch`);
// only the worker's own steps take it with `lock_for_step`, which keeps the batch open.
class StoreMutex {
 public:
  explicit StoreMutex(StructureStore& store) : store_(store) {}
  void lock() {
    mutex_.lock();
    settle();
  }
  // Commits the open batch, the lock held (what lock() does after taking it).
  void settle() {
    if (auto r = store_.settle(); !r) report(r.error().message);
  }
  void unlock() { mutex_.unlock(); }
  void lock_for_step() { mutex_.lock(); }

 private:
  std::mutex mutex_;
  StructureStore& store_;
};

// Whether a store failure comes from a disk with no room left for it rather than from the
// store's own size cap.
bool store_lacks_disk(const StructureStore& store, const SessionError& error);

struct IndexShared {
  explicit IndexShared(fs::path path) : store(std::move(path)), store_mutex(store) {}
  ~IndexShared();
  // Cancels every job, ends the schedule and waits for the worker (at most kWorkerStopWait).
  void stop_worker();

  // The index itself: the worker holds only this, so that the holders' last release (which
  // stops the worker first) decides when it ends, never the worker.
  std::weak_ptr<IndexShared> self;

  std::mutex job_slot_mutex;
  std::shared_ptr<StructureJob> running_job;
  std::mutex active_mutex;
  std::condition_variable active_cv;
  uint64_t active_requests = 0;
  StructureStore store;  // before its lock, which holds a reference to it
  StoreMutex store_mutex;
  std::mutex schedule_mutex;
  ScheduleState schedule;
  // Told (under the schedule lock) when the worker stops running: a waiter that polled the lock
  // instead took it from the worker between its steps.
  std::condition_variable idle_cv;
  IndexStats stats;
  std::function<void()> step_probe;  // tests: runs on the worker before each build step
  // Where the store goes once the data disk has no room left for it, and who learns of the move
  // with the failure's text (both under the schedule lock). Unset: a full store stays full.
  std::function<std::optional<fs::path>()> spare_folder;
  std::function<void(const std::string& reason)> moved;
  std::optional<std::string> relocate_for;  // a build failed for want of disk: the reason
  bool relocated = false;
};

class StructureIndex {
 public:
  enum class CancelMode { OlderThan, All };

  // A new index whose store file will lie in `session_folder`; touches no file.
  static StructureIndex create(const fs::path& session_folder);

  Result<StructureIdentity> ensure_generation(const std::string& owner, const std::string& document,
                                              TextSnapshot snapshot, std::shared_ptr<void> keep_alive,
                                              std::weak_ptr<void> owner_token);
  Result<StructurePage> query(const std::string& owner, const StructureIdentity& id, const StructureQuery& q);
  void schedule_build(const std::string& document, uint64_t revision, const std::vector<EditSpan>& edits);
  void cancel_jobs(const std::string& document, CancelMode mode, uint64_t revision);
  void forget_document(const std::string& document, bool retire);
  Result<std::optional<std::string>> toc_baseline(const std::string& owner, const StructureIdentity& id,
                                                  const std::optional<std::string>& payload);

  // Releases an outline view that its client gave up (store lock taken here).
  Result<void> release_outline_view(const std::string& document, const std::string& view);
  Result<bool> outline_view_belongs(const std::string& document, const std::string& view);

  // Waits until no job is queued or running (tests, tools and benchmarks).
  void wait_idle() const;
  const fs::path& path() const { return shared_->store.path; }
  IndexShared& shared() const { return *shared_; }
  std::shared_ptr<IndexShared> handle() const { return shared_; }

 private:
  explicit StructureIndex(std::shared_ptr<IndexShared> s) : shared_(std::move(s)) {}
  std::shared_ptr<IndexShared> shared_;
};

// Starts the worker unless one runs or there is nothing to do; the schedule lock is held.
Result<void> start_worker(const std::shared_ptr<IndexShared>& shared, ScheduleState& schedule);
void worker_loop(std::weak_ptr<IndexShared> weak);
// Retirement of a document (forget) or of its building generation (new revision); schedule lock held.
void retire_document(const std::shared_ptr<IndexShared>& shared, ScheduleState& schedule,
                     const std::string& document, bool forget);

}  // namespace kova::structure_index
