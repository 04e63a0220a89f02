// The index service: generations chosen, created and queued per request;
// edits widen a pending dirty range; jobs are cancelled by revision.
#include "structure_index/index.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>

#include "text_document/chunk_reader.h"

namespace kova::structure_index {

namespace {

// The code callers get when a generation is no longer theirs or no longer exists; only the message
// differs between the uses.
SessionError expired(std::string_view message) { return SessionError::make("structure-generation-expired", message); }

// Counts a foreground request; the worker starts no step while one is counted.
class ActiveRequest {
 public:
  explicit ActiveRequest(IndexShared& s) : s_(s) {
    std::lock_guard g(s_.active_mutex);
    ++s_.active_requests;
  }
  ~ActiveRequest() {
    {
      std::lock_guard g(s_.active_mutex);
      --s_.active_requests;
    }
    // Notified after the mutex is released, so the woken thread does not run straight into a lock
    // still held here.
    s_.active_cv.notify_one();
  }
  // A copy would lower the count a second time without having raised it.
  ActiveRequest(const ActiveRequest&) = delete;
  ActiveRequest& operator=(const ActiveRequest&) = delete;

 private:
  IndexShared& s_;
};

// Removes the job from the waiting queue only. A job that is already running has to be stopped
// through its cancel flag, which callers set first.
void drop_queued(ScheduleState& s, uint64_t generation) {
  std::erase_if(s.queue, [&](const auto& j) { return j->identity.index_generation == generation; });
}

// Buffer offsets name the same bytes only in trees over the same two buffers.
bool shares_buffers(const TextSnapshot& a, const TextSnapshot& b) {
  return a.tree && b.tree && a.tree->original == b.tree->original && a.tree->added == b.tree->added;
}

// Wall-clock time, used to make the store's file name distinct. A clock set before 1970 gives 0
// rather than a wrapped value.
uint64_t now_ns() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ns < 0 ? 0 : static_cast<uint64_t>(ns);
}

// The store moves into the spare folder, once: the generations of the old file go with it, their
// requests are answered as expired and every document builds again there. Schedule and store
// locks held.
bool relocate_store(IndexShared& s, ScheduleState& sched, std::string reason) {
  if (s.relocated || !s.spare_folder) return false;
  const std::optional<fs::path> folder = s.spare_folder();
  if (!folder) return false;
  // Set only once a spare folder is known, so a failed attempt can be repeated later, while a
  // completed move is not done twice.
  s.relocated = true;
  s.relocate_for.reset();
  // The flags are set before the maps are cleared, because a worker with its own handle on a job
  // learns of the end only through the flag. latest_revision is left alone, so an outdated request
  // is still refused after the move.
  for (auto& [generation, job] : sched.jobs) job->cancel->store(true);
  sched.jobs.clear();
  sched.building.clear();
  sched.reference.clear();
  sched.pending.clear();
  sched.queue.clear();
  StructureStore& store = s.store;
  // The batches are dropped while the database is still there, and the connection is closed before
  // its file and journal are removed.
  store.batch.reset();
  store.lost_batch.reset();
  store.forget_written();
  store.db.reset();
  std::error_code ec;
  // Errors go into `ec` and are ignored: a file that cannot be removed must not keep the store
  // from moving on.
  fs::remove(store.path, ec);
  fs::remove(fs::path(store.path.string() + "-journal"), ec);
  store.path = *folder / store.path.filename();
  // The page cap and the free-space figure describe the old disk and must not be carried over to
  // the new folder.
  store.page_cap = 0;
  store.free_disk_bytes.reset();
  if (s.moved) s.moved(reason);
  return true;
}

}  // namespace

// Tells a full or failing disk from a store that merely reached its own page cap, since both can
// report SQLITE_FULL. The error text or code is only a first filter; the free space decides.
// Callers use the answer to choose between moving the store and returning the error.
bool store_lacks_disk(const StructureStore& store, const SessionError& error) {
  // Errors arrive as text, so SQLite's standard wording for a result code is searched for within
  // the message.
  const bool full = error.message.find(sqlite3_errstr(SQLITE_FULL)) != std::string::npos ||
                    error.message.find(sqlite3_errstr(SQLITE_IOERR)) != std::string::npos ||
                    error.message.find(sqlite3_errstr(SQLITE_CANTOPEN)) != std::string::npos ||
                    error.code == "io-error";
  if (!full) return false;
  uint64_t free_bytes = UINT64_MAX;
  // A figure set on the store takes the place of asking the file system.
  if (store.free_disk_bytes) {
    free_bytes = *store.free_disk_bytes;
  } else if (struct statvfs fs {}; ::statvfs(store.path.parent_path().c_str(), &fs) == 0) {
    // f_bavail counts the blocks open to ordinary processes, in units of f_frsize.
    free_bytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  } else {
    return true;  // a folder that cannot even be looked at cannot take the store either
  }
  // The cap keeps this reserve free: below it the disk, not the store's own budget, is full.
  return free_bytes <= kStoreDiskReserve + (uint64_t{16} << 20);
}

TextSnapshot snapshot_of(text_document::PieceTree tree, uint64_t revision) {
  TextSnapshot s;
  s.revision = revision;
  s.length = tree.length();
  // The reader captures its own copy of the tree, so the snapshot goes on reading the same text.
  // The copy is made before `tree` is moved into the snapshot below.
  s.read = [tree](uint64_t offset, uint64_t length) -> Result<std::string> {
    return chunk_reader::read_range(tree, offset, length);
  };
  s.tree = std::move(tree);
  return s;
}

// Built on first use and kept. The result may be null, when the snapshot has no tree or the tree
// yields no list within kMaxPieceList, and callers have to do without it.
std::shared_ptr<const PieceList> StructureJob::piece_list() {
  if (!pieces_taken_) {
    // Set before the attempt, so a tree that gave no list is not walked again on the next call.
    pieces_taken_ = true;
    if (snapshot.tree) {
      if (auto list = text_document::PieceTree::piece_list(snapshot.tree->root, kMaxPieceList))
        pieces_ = std::make_shared<const PieceList>(std::move(*list));
    }
  }
  return pieces_;
}

TextSnapshot snapshot_of(std::shared_ptr<const std::string> text, uint64_t revision) {
  TextSnapshot s;
  s.revision = revision;
  // The length must be read before the text is moved into the reader below.
  s.length = text->size();
  s.read = [text = std::move(text)](uint64_t offset, uint64_t length) -> Result<std::string> {
    // substr throws for an offset past the end, so that case becomes an error. An offset equal to
    // the size gives an empty string, and a length that runs past the end is cut.
    if (offset > text->size()) return SessionError::make("invalid-read-range", "invalid-read-range");
    return text->substr(offset, length);
  };
  return s;
}

// Keeps one range covering all edits since the reference text. Start and end are offsets in that
// older text, while byte_delta is the total change in length. With a previous range, new edits
// arrive in offsets of the current text and have to be mapped back first.
DirtyRange widen_dirty_range(const std::optional<DirtyRange>& previous, const std::vector<EditSpan>& edits) {
  auto delta_of = [](const EditSpan& e) {
    // The unsigned sum may wrap below zero, and the cast turns it into the right negative number:
    // replacing 10 to 20 with 3 bytes gives 3 + 10 - 20 = -7.
    return static_cast<int64_t>(e.inserted_len + e.from - e.to);
  };
  if (!previous) {
    // Starts as an inverted range so that the first edit sets both ends through min and max.
    DirtyRange r{UINT64_MAX, 0, 0};
    for (const auto& e : edits) {
      r.start = std::min(r.start, e.from);
      r.end = std::max(r.end, e.to);
      r.byte_delta += delta_of(e);
    }
    // Without edits the start would stay at UINT64_MAX; the result is the empty range at 0.
    if (edits.empty()) r.start = 0;
    return r;
  }
  DirtyRange r = *previous;
  const uint64_t s = previous->start, e = previous->end;
  const int64_t d = previous->byte_delta;
  // Where the previous range ends in the current text. A previous 100 to 200 with delta +50 now
  // covers 100 to 250.
  const uint64_t f = saturating_add(e, d);
  // Before the range offsets are unchanged, inside it they snap to the given edge, and behind it
  // the delta is taken off. In the example above an edit of 300 to 310 maps to 250 to 260,
  // widening the range to 100 to 260, while one at 120 to 130 leaves it at 100 to 200.
  auto map = [&](uint64_t p, uint64_t inside) {
    if (p <= s) return p;
    if (p < f) return inside;
    // Negating INT64_MIN overflows, so the largest positive value stands in for it.
    return saturating_add(p, d == INT64_MIN ? INT64_MAX : -d);
  };
  for (const auto& edit : edits) {
    // Maps with the edges of the previous range, not the growing `r`, because the edits of one
    // call are treated as offsets in the same text.
    r.start = std::min(r.start, map(edit.from, s));
    r.end = std::max(r.end, map(edit.to, e));
    r.byte_delta += delta_of(edit);
  }
  return r;
}

StructureIndex StructureIndex::create(const fs::path& session_folder) {
  // Process id, time and a counter keep stores of parallel processes and of several indexes in one
  // process apart.
  std::string name = "structure-" + std::to_string(::getpid()) + "-" + std::to_string(now_ns()) + "-" +
                     std::to_string(next_counter()) + ".sqlite";
  auto inner = std::make_shared<IndexShared>(session_folder / name);
  inner->self = inner;
  // The pointer is taken before `inner` is moved into the deleter, which leaves `inner` empty.
  IndexShared* raw = inner.get();
  // The holders' handle: letting go of the last one stops the worker before the index goes, so
  // that a worker never tears the store down on its own, perhaps while the process exits.
  return StructureIndex(std::shared_ptr<IndexShared>(raw, [inner = std::move(inner)](IndexShared* s) mutable {
    // The order matters: the worker is told to stop and given time to end while the index is still
    // held, and only then is this reference dropped.
    s->stop_worker();
    inner.reset();
  }));
}

// Ends the worker without blocking forever. Can be called more than once: the thread handle is
// moved out of the schedule, so a later call finds nothing to join and returns.
void IndexShared::stop_worker() {
  std::thread worker;
  std::shared_ptr<WorkerEnd> end;
  {
    // The running job is flagged under its own small lock first, so a step in progress can stop
    // even while the schedule lock is busy.
    std::lock_guard slot(job_slot_mutex);
    if (running_job) running_job->cancel->store(true);
  }
  {
    std::lock_guard g(schedule_mutex);
    for (auto& [gen, job] : schedule.jobs) job->cancel->store(true);
    schedule.shutdown = true;
    // Taken out under the lock but joined after its release, so a worker that needs the schedule
    // lock to finish can still get it.
    worker = std::move(schedule.worker);
    end = schedule.worker_end;
  }
  if (!worker.joinable()) return;
  // The worker may itself hold the last reference; a thread cannot join itself.
  if (worker.get_id() == std::this_thread::get_id() || !end) {
    worker.detach();
    return;
  }
  bool ended = false;
  {
    std::unique_lock lock(end->mutex);
    // The predicate covers both a worker that ended before the wait began and a spurious wakeup.
    // After kWorkerStopWait the thread is given up on and detached.
    ended = end->told.wait_for(lock, kWorkerStopWait, [&] { return end->ended; });
  }
  if (ended) worker.join();
  else worker.detach();  // blocked in a step: it holds the process's exit until it ends
}

IndexShared::~IndexShared() {
  // Covers an index destroyed without going through the handle's deleter; after a normal stop this
  // does nothing.
  stop_worker();
  if (schedule.worker_failed) report(kWorkerFailed);
}

// Only raises the flag of the running job and does not touch the schedule, so it needs just the
// slot lock. Callers use it before they wait for the schedule lock. With OlderThan, revision 7
// stops a job of revision 6 but lets one of revision 7 go on; with All the revision is ignored.
void StructureIndex::cancel_jobs(const std::string& document, CancelMode mode, uint64_t revision) {
  std::lock_guard slot(shared_->job_slot_mutex);
  const auto& job = shared_->running_job;
  if (job && job->identity.document_id == document &&
      (mode == CancelMode::All || job->identity.revision < revision))
    job->cancel->store(true);
}

// Returns the generation for this document and revision, reusing a matching one or else creating,
// registering and queueing a new one. The build itself happens later in the worker, so a returned
// identity does not mean finished content. If an earlier generation and its edit range are known,
// the new one takes over the part before the edits and resumes scanning there.
Result<StructureIdentity> StructureIndex::ensure_generation(const std::string& owner, const std::string& document,
                                                            TextSnapshot snapshot, std::shared_ptr<void> keep_alive,
                                                            std::weak_ptr<void> owner_token) {
  IndexShared& s = *shared_;
  ActiveRequest counted(s);
  const SessionError gone = expired("结构请求的文档归属已失效");
  if (owner_token.expired()) return gone;
  cancel_jobs(document, CancelMode::OlderThan, snapshot.revision);
  std::lock_guard sched_guard(s.schedule_mutex);
  ScheduleState& sched = s.schedule;
  // Checked again because the owner may have gone while this call waited for the schedule lock.
  if (owner_token.expired()) return gone;
  // A newer revision has been seen for this document; building the older one would replace current
  // work. An equal revision passes.
  if (auto it = sched.latest_revision.find(document); it != sched.latest_revision.end() &&
                                                       it->second > snapshot.revision)
    return SessionError::revision_conflict(snapshot.revision, it->second);
  sched.latest_revision[document] = snapshot.revision;
  if (s.relocate_for) {
    // The schedule lock is held and the store lock comes second. Wherever both are taken the order
    // is the same, and reversing it in one place could deadlock.
    std::lock_guard store_guard(s.store_mutex);
    // If the move is not possible the wish is dropped, so the next requests do not try it again
    // and again.
    if (!relocate_store(s, sched, *s.relocate_for)) s.relocate_for.reset();
  }

  for (auto* map : {&sched.building, &sched.reference}) {
    auto it = map->find(document);
    if (it == map->end()) continue;
    auto job = sched.jobs.find(it->second);
    // Reuse needs the same owner, the same revision and a job that is not cancelled. The one being
    // built is checked before the reference.
    if (job == sched.jobs.end() || job->second->owner != owner ||
        job->second->identity.revision != snapshot.revision || job->second->cancelled())
      continue;
    // A failed generation answers its revision with its failure until the document changes:
    // building it again would fail the same way, and a full store would fill up once more.
    return job->second->identity;
  }

  // What is still being built here does not fit this request. It leaves the maps, the queue and
  // the store before its successor is created, so a document has one generation in building at a
  // time.
  if (auto it = sched.building.find(document); it != sched.building.end()) {
    uint64_t old = it->second;
    sched.building.erase(it);
    if (auto j = sched.jobs.find(old); j != sched.jobs.end()) {
      j->second->cancel->store(true);
      sched.jobs.erase(j);
    }
    drop_queued(sched, old);
    std::lock_guard store_guard(s.store_mutex);
    if (auto r = s.store.delete_generation(old); !r) return r.error();
  }

  StructureIdentity id{document, snapshot.revision, next_counter(), std::string(kSyntaxVersion)};
  auto job = std::make_shared<StructureJob>();
  job->owner = owner;
  job->identity = id;
  // Held by the job, so whatever the caller ties to it lives as long as the job does.
  job->keep_alive = std::move(keep_alive);
  job->state.scanner = PageScanner(snapshot.revision);
  {
    std::lock_guard store_guard(s.store_mutex);
    // A lambda because it may run twice: once on the current store and, if that disk is full, once
    // more after the move, where the store has to be opened anew.
    auto insert = [&]() -> Result<void> {
      if (!s.store.is_open()) {
        if (auto r = s.store.open(); !r) return r.error();
      }
      if (auto r = s.store.insert_generation(id, snapshot.length); !r) return r.error();
      // If the cap cannot be fitted, the new row is taken out again, so a failed attempt leaves no
      // generation without a job.
      if (auto r = s.store.fit_page_cap(); !r) {
        if (auto d = s.store.delete_generation(id.index_generation); !d) report(d.error().message);
        return r.error();
      }
      return {};
    };
    auto inserted = insert();
    // A data disk with no room left: the store goes on in the spare folder.
    if (!inserted && store_lacks_disk(s.store, inserted.error()) &&
        relocate_store(s, sched, inserted.error().message))
      inserted = insert();
    if (!inserted) return inserted.error();

    // From here on a failure removes the row again instead of leaving it "building" forever.
    auto made = [&]() -> Result<void> {
      auto ref = sched.reference.find(document);
      auto pending = sched.pending.find(document);
      // An empty result here means a build from the start. That is the case without a reference,
      // for instance right after a move of the store, and when the edit range is missing or
      // unknown.
      if (ref == sched.reference.end() || pending == sched.pending.end() || !pending->second) return {};
      auto ref_job = sched.jobs.find(ref->second);
      if (ref_job == sched.jobs.end() || ref_job->second->owner != owner) return {};
      const DirtyRange window = *pending->second;
      // Starts from the block holding the byte before the first edit, since a change at the start
      // of one block can alter the block before it. For a window starting at 500 this is the block
      // at 499; at 0 the subtraction would wrap.
      auto resume = s.store.block_at(ref_job->second->identity, window.start == 0 ? 0 : window.start - 1);
      if (!resume) return resume.error();
      if (!*resume) return {};
      const records::Block& block = **resume;
      // Everything before the resume block is taken from the reference. If that block starts at
      // 480, bytes 0 to 480 are reused and scanning goes on at 480.
      if (auto r = s.store.reuse_ranges(id.index_generation, ref->second, 0, block.from_byte, 0, 0); !r) return r;
      if (auto r = s.store.write_blocks(id.index_generation, {}, block.from_byte, false); !r) return r;
      job->state.position = block.from_byte;
      // Replaces the scanner set up for byte 0. Its byte and line must come from the same block as
      // the position, or the new blocks would get wrong places.
      job->state.scanner = PageScanner(snapshot.revision, block.from_byte, block.from_line);
      std::shared_ptr<const PieceList> pieces;
      // The old text's pieces are collected only when the edits reach past the resume block, and
      // only if both trees share their buffers; otherwise piece offsets would not be comparable.
      if (window.end > block.to_byte && shares_buffers(ref_job->second->snapshot, snapshot))
        pieces = ref_job->second->piece_list();
      job->state.resync = ResyncPlan{block, ref_job->second, window, std::move(pieces)};
      return {};
    }();
    if (!made) {
      if (auto r = s.store.delete_generation(id.index_generation); !r) report(r.error().message);
      return made.error();
    }
  }
  // Moved last, because the steps above still read its revision, length and tree.
  job->snapshot = std::move(snapshot);
  // Registered only after the store has accepted the generation, so an earlier failure leaves no
  // job that points to missing rows.
  sched.jobs[id.index_generation] = job;
  sched.building[document] = id.index_generation;
  sched.queue.push_back(job);
  if (auto r = start_worker(shared_, sched); !r) return r.error();
  return id;
}

// Reads one page of a generation under the schedule lock, so the generation cannot be retired
// between the check and the read. The kind of query decides how the store is locked.
Result<StructurePage> StructureIndex::query(const std::string& owner, const StructureIdentity& id,
                                            const StructureQuery& q) {
  IndexShared& s = *shared_;
  ActiveRequest counted(s);
  std::lock_guard sched_guard(s.schedule_mutex);
  auto it = s.schedule.jobs.find(id.index_generation);
  // The whole identity is compared, not just the generation number, so a request with another
  // document or revision is refused.
  if (it == s.schedule.jobs.end() || it->second->owner != owner || it->second->identity != id)
    return expired("结构生成版本已失效或归属已改变");
  if (it->second->cancelled()) return SessionError::make("structure-cancelled", "结构生成已取消");
  std::unique_lock<StoreMutex> store_guard(s.store_mutex, std::defer_lock);
  if (q.kind == StructureQuery::Kind::GenerationStatus && q.state_only) {
    // A poll for the state alone leaves the writer's batch open: committing it for every poll
    // cost more than the build's own commits.
    s.store_mutex.lock_for_step();
    store_guard = std::unique_lock<StoreMutex>(s.store_mutex, std::adopt_lock);
    // If there is no such answer, settle() is called and the ordinary read below goes on under the
    // lock already held. adopt_lock makes the guard release it without locking twice.
    if (auto page = s.store.committed_status(id)) return std::move(*page);
    s.store_mutex.settle();
  } else if (q.kind == StructureQuery::Kind::BlocksInRange && q.in_open_batch) {
    // So do the block pages of a listing that follows the build: committing the batch for each
    // page cut it into a commit per step.
    s.store_mutex.lock_for_step();
    store_guard = std::unique_lock<StoreMutex>(s.store_mutex, std::adopt_lock);
    if (auto page = s.store.batch_page(id, q)) return std::move(*page);
    s.store_mutex.settle();
  } else {
    store_guard.lock();
  }
  // One page's statements share one transaction: each statement on its own would take and drop
  // the file lock and look for a journal, which costs more than most of these reads.
  if (!s.store.is_open() || !sqlite3_get_autocommit(s.store.db->handle())) return s.store.read_page(id, q);
  Db& db = *s.store.db;
  if (auto b = db.exec("BEGIN"); !b) return b.error();
  auto page = s.store.read_page(id, q);
  // SQLite may have ended the transaction itself, as it does after some errors; a COMMIT would
  // then fail and hide the page's own result.
  if (sqlite3_get_autocommit(db.handle())) return page;
  // What the page wrote (an outline's rows) stays, as it did statement by statement.
  if (auto c = db.exec("COMMIT"); !c) {
    (void)db.exec("ROLLBACK");
    return c.error();
  }
  return page;
}

// Records an edit without building anything: the next ensure_generation picks up the pending
// range. The generation in building is dropped, while the reference stays as the base for
// resuming.
void StructureIndex::schedule_build(const std::string& document, uint64_t revision,
                                    const std::vector<EditSpan>& edits) {
  cancel_jobs(document, CancelMode::OlderThan, revision);
  std::lock_guard sched_guard(shared_->schedule_mutex);
  ScheduleState& sched = shared_->schedule;
  if (auto it = sched.latest_revision.find(document); it != sched.latest_revision.end() && it->second > revision)
    return;
  auto it = sched.pending.find(document);
  const bool had_entry = it != sched.pending.end();
  // Copied before retire_document runs, because that overwrites the entry with an empty one. Three
  // states matter: no entry, an entry with a known range, and an entry whose range is unknown.
  const std::optional<DirtyRange> remembered = had_entry ? it->second : std::nullopt;
  sched.latest_revision[document] = revision;
  retire_document(shared_, sched, document, false);
  std::optional<DirtyRange> next;
  // No edits means the extent of the change is unknown, so `next` stays empty and the following
  // build starts from the beginning. An unknown range also stays unknown when edits follow, since
  // they describe only the latest part of the change.
  if (!edits.empty()) {
    if (!had_entry) next = widen_dirty_range(std::nullopt, edits);
    else if (remembered) next = widen_dirty_range(remembered, edits);
  }
  sched.pending[document] = next;
}

// With `retire` false the reference and the last revision are kept and just the change is marked
// as unknown; with true all of the document's state goes.
void StructureIndex::forget_document(const std::string& document, bool retire) {
  cancel_jobs(document, CancelMode::All, 0);
  std::lock_guard sched_guard(shared_->schedule_mutex);
  retire_document(shared_, shared_->schedule, document, retire);
}

Result<std::optional<std::string>> StructureIndex::toc_baseline(const std::string& owner, const StructureIdentity& id,
                                                                const std::optional<std::string>& payload) {
  std::lock_guard sched_guard(shared_->schedule_mutex);
  // The baseline is stored per document, but only a caller with a live generation of its own may
  // read or replace it.
  auto it = shared_->schedule.jobs.find(id.index_generation);
  if (it == shared_->schedule.jobs.end() || it->second->owner != owner || it->second->identity != id ||
      it->second->cancelled())
    return expired("目录索引版本已失效");
  std::lock_guard store_guard(shared_->store_mutex);
  return shared_->store.toc_baseline(id.document_id, payload);
}

// Needs the store lock alone: views are found by document and view id, and no schedule state is
// read.
Result<void> StructureIndex::release_outline_view(const std::string& document, const std::string& view) {
  std::lock_guard store_guard(shared_->store_mutex);
  return shared_->store.release_outline_view(document, view);
}

Result<bool> StructureIndex::outline_view_belongs(const std::string& document, const std::string& view) {
  std::lock_guard store_guard(shared_->store_mutex);
  return shared_->store.outline_view_belongs(document, view);
}

void StructureIndex::wait_idle() const {
  std::unique_lock g(shared_->schedule_mutex);
  // The wait gives up the schedule lock while sleeping, so the worker can get on. Only the running
  // flag is looked at.
  shared_->idle_cv.wait(g, [&] { return !shared_->schedule.running; });
}

// Expects the schedule lock to be held and takes the store lock itself. The generation in building
// is removed in both modes, the reference only when forgetting. Forgetting moves ids to the
// retired tables in one short transaction and leaves the bulk of the rows to reclaiming.
void retire_document(const std::shared_ptr<IndexShared>& shared, ScheduleState& sched, const std::string& document,
                     bool forget) {
  if (forget) {
    // Without a remembered revision the document may come back with a lower number and still be
    // accepted.
    sched.latest_revision.erase(document);
    sched.pending.erase(document);
  } else {
    // An empty entry, not an erased one: it says that something changed but not where, which rules
    // out resuming from the reference.
    sched.pending[document] = std::nullopt;
  }
  std::vector<uint64_t> taken;
  if (auto it = sched.building.find(document); it != sched.building.end()) {
    taken.push_back(it->second);
    sched.building.erase(it);
  }
  if (forget) {
    if (auto it = sched.reference.find(document); it != sched.reference.end()) {
      taken.push_back(it->second);
      sched.reference.erase(it);
    }
  }
  for (uint64_t g : taken) {
    if (auto j = sched.jobs.find(g); j != sched.jobs.end()) {
      // The flag reaches a worker that still holds the job; erasing it from the map alone would
      // not stop the build.
      j->second->cancel->store(true);
      sched.jobs.erase(j);
    }
    drop_queued(sched, g);
  }
  StructureStore& store = shared->store;
  std::unique_lock store_guard(shared->store_mutex);
  if (!forget) {
    for (uint64_t g : taken)
      if (auto r = store.delete_generation(g); !r) report(r.error().message);
    return;
  }
  if (!store.is_open()) return;
  Db& db = *store.db;
  int views_added = 0;
  auto r = in_transaction(db, [&]() -> Result<void> {
    // Has to run before the views are deleted, because it selects their ids from the same table.
    if (auto r = db.run("INSERT OR IGNORE INTO retired_views SELECT view_id FROM outline_views WHERE document=?1",
                        document);
        !r)
      return r;
    // Read right away, since the next statement replaces the number of changed rows.
    views_added = db.changes();
    if (auto r = db.run("DELETE FROM outline_views WHERE document=?1", document); !r) return r;
    if (auto r = db.run("DELETE FROM toc_baselines WHERE document=?1", document); !r) return r;
    for (uint64_t g : taken) {
      if (auto r = db.run("INSERT OR IGNORE INTO retired_sources VALUES(?1)", g); !r) return r;
      for (const char* table : {"reuse", "slug_reuse"}) {
        std::string t(table);
        // The sources this generation reused are listed too, as they may have lost their last
        // user. This must come before the reuse rows are deleted, and OR IGNORE covers a source
        // named by both tables.
        if (auto r = db.run("INSERT OR IGNORE INTO retired_sources SELECT source_generation FROM " + t +
                                " WHERE generation=?1",
                            g);
            !r)
          return r;
        if (auto r = db.run("DELETE FROM " + t + " WHERE generation=?1", g); !r) return r;
      }
      if (auto r = db.run("DELETE FROM structure_changes WHERE generation=?1", g); !r) return r;
      if (auto r = db.run("DELETE FROM generations WHERE generation=?1", g); !r) return r;
    }
    return {};
  });
  // The transaction did not go through, so the rows are deleted directly. Rows and folds go before
  // outline_views, because their statements look the view ids up there, and the chain stops at the
  // first failure.
  if (!r) {
    report(r.error().message);
    Result<void> d = db.run("DELETE FROM toc_baselines WHERE document=?1", document);
    if (d) d = db.run("DELETE FROM outline_rows WHERE view_id IN (SELECT view_id FROM outline_views WHERE document=?1)",
                      document);
    if (d) d = db.run("DELETE FROM outline_folds WHERE view_id IN (SELECT view_id FROM outline_views WHERE "
                      "document=?1)",
                      document);
    if (d) d = db.run("DELETE FROM outline_views WHERE document=?1", document);
    if (!d) report(d.error().message);
    for (uint64_t g : taken)
      if (auto e = store.delete_generation(g); !e) report(e.error().message);
    return;
  }
  // Nothing was retired, so there is no reason to wake the worker.
  if (views_added == 0 && taken.empty()) return;
  // Set before the worker is started, so it finds the task. The store lock is released first, so a
  // starting worker does not have to wait for it.
  sched.reclaim_pending = true;
  store_guard.unlock();
  if (auto w = start_worker(shared, sched); !w) {
    report(w.error().message);
    store_guard.lock();
    // No worker could be started, so the reclaiming is done here, step by step until nothing is
    // left. On an error the pending flag stays set and the work remains to be done.
    for (;;) {
      auto more = store.reclaim();
      if (!more) {
        report(more.error().message);
        return;
      }
      if (!*more) break;
    }
    sched.reclaim_pending = false;
  }
}

}  // namespace kova::structure_index
