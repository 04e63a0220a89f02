// The index worker: one "kova-structure" thread per index, started when work
// is queued and ending when none remains. It reads a job's snapshot in pages
// of at most 16 KiB, gives surviving blocks their old identifiers, and hands
// each bounded step (page, slug batch, change batch) to the build pass.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/background_work.h"
#include "structure_index/index.h"
#include "text_document/piece_tree.h"
#include "text_document/utf8_check.h"

namespace kova::structure_index {

namespace {

struct PageStep {
  std::vector<records::Block> blocks;
  uint64_t indexed = 0;
  bool last = false;
  std::optional<ResyncPoint> resync;
  std::vector<BlockEncoding> encodings;  // of each block
  uint64_t bytes = 0;                     // of text read for the page
  std::optional<unsigned> parser;         // the pipeline thread that parsed it
};
struct CutStep {
  PageCuts cuts;
  uint64_t bytes = 0;
};
struct SlugStep {
  uint64_t cursor = 0;
};
struct ChangeStep {};
using BuildStep = std::variant<PageStep, SlugStep, ChangeStep>;

// Steps of one generation share a write batch of up to this many steps (16 MiB of text): its
// commit is part of the step that ends it, which a session request may wait for. The commit
// writes at most the page cache, whatever the bound; fewer commits journal the pages that
// random-keyed indexes share between batches fewer times, and a status poll still sees
// progress a few times a second.
constexpr uint64_t kBatchSteps = 1024;

// The store lock as the worker's steps take it: its open batch stays open.
class StepLock {
 public:
  explicit StepLock(StoreMutex& m) : m_(m) { m_.lock_for_step(); }
  ~StepLock() { m_.unlock(); }
  StepLock(const StepLock&) = delete;
  StepLock& operator=(const StepLock&) = delete;

 private:
  StoreMutex& m_;
};

int progress_cancelled(void* flag) {
  return static_cast<std::atomic<bool>*>(flag)->load(std::memory_order_relaxed) ? 1 : 0;
}

Result<CutStep> cut_next_page(StructureJob& job);
PageStep parse_cut_step(CutStep cut);

// Pages of a fresh build run through three stages: "kova-page-scan" cuts them in order (the cut
// needs the scanner's state), "kova-page-parse" threads parse and encode them in any order, and
// the worker takes them back in order and numbers their blocks while it writes the pages before.
// The cutter stays at most a few pages ahead of the worker, so memory stays bounded. The threads
// touch only the job they serve, never the index, which may go while they run.
class PagePipeline {
 public:
  explicit PagePipeline(unsigned parsers)
      : parsers_(parsers), ahead_(std::max(2u, 2 * parsers + 2)), spent_(parsers) {}
  PagePipeline(const PagePipeline&) = delete;
  PagePipeline& operator=(const PagePipeline&) = delete;
  ~PagePipeline() {
    {
      std::lock_guard g(m_);
      quit_ = true;
    }
    cut_cv_.notify_all();
    parse_cv_.notify_all();
    for (auto& t : threads_) t.join();
  }

  // The job whose pages are in flight (read and changed on the worker only).
  const std::shared_ptr<StructureJob>& job() const { return job_; }

  // Starts cutting the job's next pages (its job lock not held; no job in flight).
  void start(std::shared_ptr<StructureJob> job) {
    if (threads_.empty()) {
      threads_.emplace_back([this] {
        pthread_setname_np(pthread_self(), "kova-page-scan");
        cut_loop();
      });
      for (unsigned i = 0; i < parsers_; ++i)
        threads_.emplace_back([this, i] {
          pthread_setname_np(pthread_self(), "kova-page-parse");
          parse_loop(i);
        });
    }
    {
      std::lock_guard g(m_);
      job_ = std::move(job);
      ++epoch_;
      cut_done_ = false;
      next_cut_ = next_take_ = 0;
    }
    cut_cv_.notify_one();
  }

  // The job's next page, waiting for it. After its last page or an error no job is in flight.
  Result<PageStep> take() {
    std::unique_lock g(m_);
    taker_cv_.wait(g, [&] { return ready_.count(next_take_) != 0; });
    auto at = ready_.find(next_take_);
    Result<PageStep> r = std::move(at->second);
    ready_.erase(at);
    ++next_take_;
    if (!r || r->last) job_.reset();
    g.unlock();
    // Only the cutter waits for room ahead; the parse threads wait for cuts alone.
    cut_cv_.notify_one();
    return r;
  }

  // A written page's blocks, freed on the thread that parsed them: elsewhere each free would
  // wait for the lock of that thread's heap.
  void recycle(PageStep&& page) {
    if (!page.parser) return;
    std::lock_guard g(m_);
    spent_[*page.parser].push_back(std::move(page));
  }

  // Drops the pages in flight and waits until no thread works on them.
  void stop() {
    std::unique_lock g(m_);
    job_.reset();
    ++epoch_;
    queue_.clear();
    ready_.clear();
    taker_cv_.wait(g, [&] { return busy_ == 0; });
  }

 private:
  struct Cut {
    uint64_t epoch;
    uint64_t seq;
    CutStep cut;
  };

  static Result<PageStep> guarded(const std::function<Result<PageStep>()>& f) {
    try {
      return f();
    } catch (const std::exception& e) {
      return SessionError::make("structure-worker", e.what());
    }
  }

  void cut_loop() {
    for (;;) {
      std::shared_ptr<StructureJob> job;
      uint64_t epoch = 0, seq = 0;
      {
        std::unique_lock g(m_);
        cut_cv_.wait(g, [&] { return quit_ || (job_ && !cut_done_ && next_cut_ - next_take_ < ahead_); });
        if (quit_) return;
        job = job_;
        epoch = epoch_;
        seq = next_cut_;
        ++busy_;
      }
      std::optional<Result<CutStep>> cut;
      try {
        if (job->cancelled()) {
          // Nothing more is read for a cancelled job; the worker drops what it takes.
          cut.emplace(SessionError::make("structure-cancelled", "结构构建已取消"));
        } else {
          std::lock_guard job_guard(job->lock);
          cut.emplace(cut_next_page(*job));
        }
      } catch (const std::exception& e) {
        cut.emplace(SessionError::make("structure-worker", e.what()));
      }
      const bool inline_parse = *cut && parsers_ == 0;
      std::optional<Result<PageStep>> done;
      if (inline_parse) done.emplace(guarded([&] { return parse_cut_step(std::move(**cut)); }));
      bool queued = false, wake_taker = false;
      {
        std::lock_guard g(m_);
        --busy_;
        if (epoch == epoch_) {
          ++next_cut_;
          if (!*cut || (*cut)->cuts.ended) cut_done_ = true;
          if (!*cut) {
            ready_.emplace(seq, cut->error());
          } else if (done) {
            ready_.emplace(seq, std::move(*done));
          } else {
            queue_.push_back(Cut{epoch, seq, std::move(**cut)});
            queued = true;
          }
        }
        wake_taker = !queued || busy_ == 0;
      }
      if (queued) parse_cv_.notify_one();
      if (wake_taker) taker_cv_.notify_one();
    }
  }

  void parse_loop(unsigned index) {
    for (;;) {
      std::optional<Cut> item;
      std::vector<PageStep> spent;
      {
        std::unique_lock g(m_);
        parse_cv_.wait(g, [&] { return quit_ || !queue_.empty(); });
        if (quit_) return;
        item.emplace(std::move(queue_.front()));
        queue_.pop_front();
        spent.swap(spent_[index]);
        ++busy_;
      }
      spent.clear();
      Result<PageStep> r = guarded([&] { return parse_cut_step(std::move(item->cut)); });
      if (r) r->parser = index;
      bool wake_taker = false;
      {
        std::lock_guard g(m_);
        --busy_;
        // The worker waits for the next page in order (or, stopping, for no thread at work).
        if (item->epoch == epoch_) {
          wake_taker = item->seq == next_take_;
          ready_.emplace(item->seq, std::move(r));
        }
        wake_taker = wake_taker || busy_ == 0;
      }
      if (wake_taker) taker_cv_.notify_one();
    }
  }

  const unsigned parsers_;
  const uint64_t ahead_;  // pages cut and not yet taken, at most
  std::shared_ptr<StructureJob> job_;
  std::mutex m_;
  std::condition_variable taker_cv_;  // the worker: the next page is ready, or no thread is at work
  std::condition_variable cut_cv_;    // the cutter: a job with room ahead
  std::condition_variable parse_cv_;  // the parse threads: a cut waits
  std::deque<Cut> queue_;
  std::map<uint64_t, Result<PageStep>> ready_;
  std::vector<std::vector<PageStep>> spent_;  // by parse thread
  uint64_t epoch_ = 0;
  uint64_t next_cut_ = 0;
  uint64_t next_take_ = 0;
  unsigned busy_ = 0;
  bool cut_done_ = false;
  bool quit_ = false;
  std::vector<std::thread> threads_;
};

// The cores this process may run on (an affinity mask counts, unlike hardware_concurrency).
unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

void fail_queued(IndexShared& s, ScheduleState& sched, const std::string& message) {
  std::lock_guard store_guard(s.store_mutex);
  while (!sched.queue.empty()) {
    auto job = sched.queue.front();
    sched.queue.pop_front();
    if (s.store.is_open())
      if (auto r = s.store.mark_generation_failed(job->identity.index_generation, message); !r)
        report(r.error().message);
  }
}

// Maps a byte of the new text back to the reference text when it is unmoved reference text.
std::optional<uint64_t> unmoved(const ResyncPlan& plan, const StructureJob& job, uint64_t byte) {
  return text_document::PieceTree::locate(*plan.pieces, job.snapshot.tree->root, byte);
}

// A block whose first and last bytes (and heading) are the same bytes of the reference text as
// those of a reference block of the same kind is that block, wherever the edits moved it.
bool same_unmoved_block(const ResyncPlan& plan, const StructureJob& job, const records::Block& b,
                        const records::Block& old, uint64_t first) {
  if (old.mode != "semantic" || old.kind != b.kind || old.from_byte != first) return false;
  if (old.headings.size() != b.headings.size() || b.headings.size() > 1) return false;
  for (std::size_t h = 0; h < b.headings.size(); ++h) {
    if (unmoved(plan, job, b.headings[h].byte) != old.headings[h].byte) return false;
  }
  return true;
}

// Reconciles the blocks of a page with the reference generation (incremental builds).
Result<void> reconcile(IndexShared& s, StructureJob& job, PageStep& page) {
  StructureJobState& st = job.state;
  const ResyncPlan& plan = *st.resync;
  const StructureIdentity& ref_id = plan.reference->identity;
  const DirtyRange& w = plan.window;
  const bool with_pieces = plan.pieces && job.snapshot.tree;
  for (std::size_t i = 0; i < page.blocks.size(); ++i) {
    records::Block& b = page.blocks[i];
    if (b.mode != "semantic") continue;
    // Rules below often look up the same reference byte; one store read serves them.
    std::optional<std::pair<uint64_t, std::optional<records::Block>>> last_lookup;
    auto lookup = [&](uint64_t byte) -> Result<std::optional<records::Block>> {
      if (last_lookup && last_lookup->first == byte) return last_lookup->second;
      StepLock store_guard(s.store_mutex);
      auto r = s.store.block_at(ref_id, byte);
      if (r) last_lookup.emplace(byte, *r);
      return r;
    };
    // Unmoved text: the block's ends still stand where a reference block's ends stood.
    if (with_pieces && b.from_byte < b.to_byte) {
      const auto first = unmoved(plan, job, b.from_byte);
      const auto last = first ? unmoved(plan, job, b.to_byte - 1) : std::nullopt;
      if (first && last) {
        auto r = lookup(*first);
        if (!r) return r.error();
        if (*r && (*r)->to_byte == saturating_add(*last, 1) && same_unmoved_block(plan, job, b, **r, *first))
          b.id = (*r)->id;
      }
    }
    // The edited block: it contained the whole edit and only its end moved.
    if (b.from_byte <= w.start) {
      auto r = lookup(b.from_byte);
      if (!r) return r.error();
      if (*r) {
        const records::Block& old = **r;
        if (old.mode == "semantic" && old.kind == b.kind && old.from_byte == b.from_byte &&
            saturating_add(old.to_byte, w.byte_delta) == b.to_byte && old.from_byte <= w.start && old.to_byte >= w.end)
          b.id = old.id;
      }
    }
    const uint64_t edited_end = saturating_add(w.end, w.byte_delta);
    if (b.from_byte < edited_end) continue;
    const int64_t neg = w.byte_delta == INT64_MIN ? INT64_MAX : -w.byte_delta;
    auto r = lookup(saturating_add(b.from_byte, neg));
    if (!r) return r.error();
    if (!*r) continue;
    const records::Block& old = **r;
    if (old.mode != "semantic" || old.kind != b.kind || old.source_hash != b.source_hash ||
        old.from_byte != saturating_add(b.from_byte, neg) || saturating_add(old.to_byte, w.byte_delta) != b.to_byte)
      continue;
    auto old_text = plan.reference->snapshot.read(old.from_byte, old.to_byte - old.from_byte);
    if (!old_text) return old_text.error();
    auto new_text = job.snapshot.read(b.from_byte, b.to_byte - b.from_byte);
    if (!new_text) return new_text.error();
    if (*old_text != *new_text) continue;
    // The texts realign here: the rest is mapped from the reference, not scanned.
    b.id = old.id;
    b.content_version = old.content_version;
    page.blocks.resize(i + 1);
    page.indexed = job.snapshot.length;
    page.last = true;
    page.resync = ResyncPoint{ref_id.index_generation, old.to_byte, plan.reference->snapshot.length, w.byte_delta,
                              static_cast<int64_t>(b.to_line) - static_cast<int64_t>(old.to_line)};
    st.position = job.snapshot.length;
    break;
  }
  return {};
}

// Reads and cuts the next page of a job (job lock held).
Result<CutStep> cut_next_page(StructureJob& job) {
  StructureJobState& st = job.state;
  const uint64_t length = job.snapshot.length;
  const uint64_t want = std::min<uint64_t>(kMaxPage, length - std::min(length, st.position));
  auto bytes = job.snapshot.read(st.position, want);
  if (!bytes) return bytes.error();
  utf8::Check check = utf8::check(bytes->data(), bytes->size());
  if (check.error_len != 0) return SessionError::make("structure-utf8", "Markdown 快照包含无效 UTF-8");
  bytes->resize(check.valid_up_to);
  if (bytes->empty() && st.position < length) return SessionError::make("structure-read", "结构扫描未推进");
  st.position += bytes->size();
  st.bytes_read += bytes->size();
  ++st.pages;
  auto cut = cut_page(st.scanner, *bytes, st.position == length);
  if (auto* message = std::get_if<std::string>(&cut)) return SessionError::make("structure-parse", *message);
  return CutStep{std::move(std::get<PageCuts>(cut)), bytes->size()};
}

// Parses a cut page and encodes its blocks for the store; their ids are numbered later, in order.
PageStep parse_cut_step(CutStep cut) {
  PageScan scan = parse_cuts(std::move(cut.cuts));
  PageStep page{std::move(scan.blocks), scan.next_byte, scan.ended, std::nullopt};
  page.bytes = cut.bytes;
  page.encodings.reserve(page.blocks.size());
  for (const auto& b : page.blocks) page.encodings.push_back(encode_for_store(b));
  return page;
}

void count_page(IndexShared& s, const PageStep& page) {
  s.stats.pages_scanned.fetch_add(1);
  s.stats.bytes_scanned.fetch_add(page.bytes);
}

// Reads and scans the next page of a job on the worker (job lock held).
Result<PageStep> read_page_step(IndexShared& s, StructureJob& job) {
  StructureJobState& st = job.state;
  auto cut = cut_next_page(job);
  if (!cut) return cut.error();
  PageScan scan = parse_cuts(std::move(cut->cuts));
  number_blocks(st.scanner, scan.blocks);
  PageStep page{std::move(scan.blocks), scan.next_byte, scan.ended, std::nullopt};
  page.bytes = cut->bytes;
  count_page(s, page);
  if (st.resync) {
    if (auto r = reconcile(s, job, page); !r) return r.error();
  }
  page.encodings.reserve(page.blocks.size());
  for (const auto& b : page.blocks) page.encodings.push_back(encode_for_store(b));
  return page;
}

// Applies one step to the store (schedule and store locks held): true when the generation became ready.
Result<bool> apply_build_step(IndexShared& s, ScheduleState& sched, StructureJob& job, BuildStep& step) {
  StructureStore& store = s.store;
  const uint64_t g = job.identity.index_generation;
  if (auto* page = std::get_if<PageStep>(&step)) {
    if (auto r = store.write_blocks(g, page->blocks, page->indexed, false, &page->encodings); !r) return r.error();
    std::lock_guard job_guard(job.lock);
    StructureJobState& st = job.state;
    if (page->last && st.resync) {
      const ResyncPlan& plan = *st.resync;
      SlugTask task;
      task.reference = plan.reference->identity.index_generation;
      task.window_start = plan.resume.from_byte;
      task.old_window_end = page->resync ? page->resync->reference_byte : plan.reference->snapshot.length;
      task.new_window_end = page->resync ? saturating_add(page->resync->reference_byte, page->resync->byte_delta)
                                         : job.snapshot.length;
      task.cursor = task.window_start;
      st.slug_task = task;
    }
    if (page->resync) {
      const ResyncPoint& p = *page->resync;
      if (auto r = store.reuse_ranges(g, p.reference_generation, p.reference_byte, p.reference_length, p.byte_delta,
                                      p.line_delta);
          !r)
        return r.error();
    }
    if (page->last) st.pending_slug_step = 0;
    return false;
  }
  if (auto* slugs = std::get_if<SlugStep>(&step)) {
    std::lock_guard job_guard(job.lock);
    StructureJobState& st = job.state;
    if (st.slug_task) {
      auto done = store.incremental_slug_step(g, *st.slug_task);
      if (!done) return done.error();
      if (*done) {
        st.pending_slug_step.reset();
        st.change_task = ChangeTask{};
      }
    } else {
      auto next = store.full_slug_batch(g, slugs->cursor);
      if (!next) return next.error();
      st.pending_slug_step = *next;
      if (!*next) st.change_task = ChangeTask{};
    }
    return false;
  }
  std::optional<uint64_t> reference;
  if (auto it = sched.reference.find(job.identity.document_id); it != sched.reference.end())
    if (sched.jobs.count(it->second)) reference = it->second;
  std::lock_guard job_guard(job.lock);
  StructureJobState& st = job.state;
  auto finished = store.compute_changes(g, reference, *st.change_task);
  if (!finished) return finished.error();
  if (*finished && !job.cancelled()) {
    if (auto r = store.write_blocks(g, {}, job.snapshot.length, true); !r) return r.error();
    st.resync.reset();
    st.change_task.reset();
  }
  return *finished;
}

void finish_step(IndexShared& s, ScheduleState& sched, const std::shared_ptr<StructureJob>& job,
                 const Result<bool>& result) {
  const StructureIdentity& id = job->identity;
  auto same = [&](const std::shared_ptr<StructureJob>& j) { return j->identity == id; };
  if (!result) {
    std::erase_if(sched.queue, same);
    // A full store keeps the pages already written, so their headings stay readable.
    std::string message = result.error().message;
    // Full for want of disk: the next request moves the store to where there is room.
    if (s.spare_folder && !s.relocated && store_lacks_disk(s.store, result.error())) s.relocate_for = message;
    if (message == sqlite3_errstr(SQLITE_FULL)) message = s.store.full_message() + "：" + message;
    if (auto r = s.store.mark_generation_failed(id.index_generation, message); !r) report(r.error().message);
    return;
  }
  if (!*result) {
    if (std::none_of(sched.queue.begin(), sched.queue.end(), same)) sched.queue.push_back(job);
    return;
  }
  std::erase_if(sched.queue, same);
  sched.building.erase(id.document_id);
  sched.pending.erase(id.document_id);
  auto previous = sched.reference.find(id.document_id);
  std::optional<uint64_t> replaced;
  if (previous != sched.reference.end() && previous->second != id.index_generation) replaced = previous->second;
  sched.reference[id.document_id] = id.index_generation;
  if (replaced) {
    sched.jobs.erase(*replaced);
    if (auto r = s.store.delete_generation(*replaced); !r) report(r.error().message);
  }
}

// The thread body ended with an exception. The locks were released on the way out; what the step
// left behind is put right so that the index goes on: the statement hooks and an open transaction
// go, the job that was stepped fails (no generation stays "building" without a job), and a later
// request starts a new thread.
void recover_worker(const std::weak_ptr<IndexShared>& weak, const std::string& message) {
  std::shared_ptr<IndexShared> shared = weak.lock();
  if (!shared) return;
  IndexShared& s = *shared;
  std::shared_ptr<StructureJob> job;
  {
    std::lock_guard slot(s.job_slot_mutex);
    job = std::move(s.running_job);
  }
  std::lock_guard sched_guard(s.schedule_mutex);
  ScheduleState& sched = s.schedule;
  sched.running = false;
  s.idle_cv.notify_all();
  sched.worker_failed = true;
  // Not settled: the batch may hold the half-written step, which goes with the rest of it.
  StepLock store_guard(s.store_mutex);
  s.store.cancel.reset();
  if (!s.store.is_open()) return;
  sqlite3* db = s.store.db->handle();
  sqlite3_progress_handler(db, 0, nullptr, nullptr);
  s.store.batch.reset();
  s.store.forget_written();
  if (!sqlite3_get_autocommit(db)) (void)s.store.db->exec("ROLLBACK");
  if (job && !job->cancelled()) finish_step(s, sched, job, SessionError::make("structure-worker", message));
}

}  // namespace

Result<void> start_worker(const std::shared_ptr<IndexShared>& shared, ScheduleState& sched) {
  if (sched.shutdown || sched.running || (sched.queue.empty() && !sched.reclaim_pending)) return {};
  if (sched.worker.joinable()) sched.worker.join();
  if (sched.worker_failed) {
    report(kWorkerFailed);
    sched.worker_failed = false;
  }
  sched.running = true;
  try {
    auto end = std::make_shared<WorkerEnd>();
    sched.worker = std::thread([weak = shared->self, end] {
      // First, so that it is let go last: the exit waits until the thread is done with the index.
      platform::BackgroundWork held;
      pthread_setname_np(pthread_self(), "kova-structure");
      try {
        worker_loop(weak);
      } catch (const std::exception& e) {
        recover_worker(weak, e.what());
      } catch (...) {
        recover_worker(weak, std::string(kWorkerFailed));
      }
      std::lock_guard lock(end->mutex);
      end->ended = true;
      end->told.notify_all();
    });
    sched.worker_end = std::move(end);
    shared->stats.threads_started.fetch_add(1);
  } catch (const std::system_error& e) {
    sched.running = false;
    shared->idle_cv.notify_all();
    fail_queued(*shared, sched, e.what());
    return SessionError::make("structure-worker-start", e.what());
  }
  return {};
}

void worker_loop(std::weak_ptr<IndexShared> weak) {
  bool built_last = false;
  // Parse threads beside the worker and the cutter, leaving a core to the rest of the process.
  // Two keep ahead of the cutter on real text; a third only adds a heap and contention.
  PagePipeline pipeline(std::min(2u, usable_cores() - 1));
  for (;;) {
    std::shared_ptr<IndexShared> shared = weak.lock();
    if (!shared) return;
    IndexShared& s = *shared;
    {
      std::unique_lock active(s.active_mutex);
      s.active_cv.wait(active, [&] { return s.active_requests == 0; });
    }
    std::unique_lock sched_guard(s.schedule_mutex);
    ScheduleState& sched = s.schedule;
    if (sched.shutdown) return;
    if (sched.reclaim_pending && (built_last || sched.queue.empty())) {
      sched.reclaim_pending = false;
      sched_guard.unlock();
      Result<bool> more = false;
      {
        std::lock_guard store_guard(s.store_mutex);
        more = s.store.reclaim();
      }
      if (!more) report(more.error().message);
      else if (*more) {
        sched_guard.lock();
        sched.reclaim_pending = true;
      }
      built_last = false;
      continue;
    }
    if (sched.queue.empty()) {
      // The pages in flight belong to a job that went: none is read once the thread ends.
      if (pipeline.job()) {
        sched_guard.unlock();
        pipeline.stop();
        continue;
      }
      sched.running = false;
      s.idle_cv.notify_all();
      return;
    }
    auto best = sched.queue.begin();
    for (auto it = sched.queue.begin(); it != sched.queue.end(); ++it)
      if ((*it)->priority > (*best)->priority) best = it;
    std::shared_ptr<StructureJob> job = *best;
    sched.queue.erase(best);
    // Pages in flight for a job that went, or that will not go on, are dropped.
    const std::shared_ptr<StructureJob> piped = pipeline.job();
    const bool drop_piped =
        piped && (piped == job ? job->cancelled() || !job->active
                               : piped->cancelled() || !piped->active ||
                                     std::find(sched.queue.begin(), sched.queue.end(), piped) == sched.queue.end());
    sched_guard.unlock();
    if (drop_piped) pipeline.stop();
    built_last = false;
    if (job->cancelled() || !job->active) continue;

    {
      std::lock_guard slot(s.job_slot_mutex);
      s.running_job = job;
    }
    if (s.step_probe) s.step_probe();
    const auto started = std::chrono::steady_clock::now();
    std::optional<BuildStep> step;
    std::optional<SessionError> formed_error;
    bool start_pipeline = false;
    const bool from_pipeline = pipeline.job() == job;
    if (from_pipeline) {
      // Its page stage goes on in the pipeline: the page comes cut and parsed, and is numbered here.
      Result<PageStep> page = pipeline.take();
      if (page) {
        std::lock_guard job_guard(job->lock);
        number_blocks(job->state.scanner, page->blocks);
        count_page(s, *page);
        step = std::move(*page);
      } else {
        formed_error = page.error();
      }
    } else {
      std::lock_guard job_guard(job->lock);
      StructureJobState& st = job->state;
      if (st.change_task) {
        step = ChangeStep{};
      } else if (st.pending_slug_step) {
        step = SlugStep{*st.pending_slug_step};
      } else {
        Result<PageStep> page = read_page_step(s, *job);
        if (page) {
          // A fresh build's next pages need nothing of the store: they are cut and parsed while
          // this one is written. An incremental build looks up its reference's blocks as it scans.
          start_pipeline = !pipeline.job() && !page->last && !st.resync && st.position < job->snapshot.length;
          step = std::move(*page);
        } else {
          formed_error = page.error();
        }
      }
    }
    if (start_pipeline) pipeline.start(job);
    sched_guard.lock();
    if (job->cancelled()) {
      sched_guard.unlock();
      std::lock_guard slot(s.job_slot_mutex);
      s.running_job.reset();
      continue;
    }
    {
      StepLock store_guard(s.store_mutex);
      StructureStore& store = s.store;
      const uint64_t g = job->identity.index_generation;
      Result<bool> result = false;
      if (store.lost_batch && store.lost_batch->first == g) {
        result = store.lost_batch->second;
        store.lost_batch.reset();
      } else if (formed_error) {
        result = *formed_error;
      } else if (auto b = store.begin_batch(g); !b) {
        result = b.error();
      } else {
        store.cancel = job->cancel;
        sqlite3_progress_handler(store.db->handle(), 1000, progress_cancelled, job->cancel.get());
        result = apply_build_step(s, sched, *job, *step);
        if (auto* page = std::get_if<PageStep>(&*step); page && from_pipeline) pipeline.recycle(std::move(*page));
        sqlite3_progress_handler(store.db->handle(), 0, nullptr, nullptr);
        store.cancel.reset();
      }
      // The batch ends when the generation is ready, after a failure and at its size bound; its
      // commit decides whether the step succeeded.
      if (store.batch && (!result || *result || job->cancelled() || ++store.batch->steps >= kBatchSteps)) {
        if (auto c = store.settle(); !c) {
          store.lost_batch.reset();
          if (result) result = c.error();
        }
      }
      // A cancelled job's result is dropped: an interrupted statement is no failure.
      if (!job->cancelled()) finish_step(s, sched, job, result);
    }
    sched_guard.unlock();
    {
      std::lock_guard slot(s.job_slot_mutex);
      s.running_job.reset();
    }
    auto us = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count());
    s.stats.steps.fetch_add(1);
    uint64_t longest = s.stats.longest_step_us.load();
    while (us > longest && !s.stats.longest_step_us.compare_exchange_weak(longest, us)) {
    }
    built_last = true;
  }
}

}  // namespace kova::structure_index
