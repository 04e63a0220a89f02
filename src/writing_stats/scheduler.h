// The statistics scheduler of one session service: its bounded queue, the tape cache, the
// description of the running job and the worker thread's bookkeeping, all under one lock.
// writing_stats.h holds the calls the host and the session make; this is what they share with
// the worker (and what tests drive directly).
#pragma once

#include <pthread.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>

#include "writing_stats/reuse.h"
#include "writing_stats/source.h"
#include "writing_stats/writing_stats.h"

namespace kova::writing_stats {

using Answer = Result<WritingStatsResult>;

inline constexpr size_t kTapeLimit = 128;
inline constexpr uint64_t kTapeBytesLimit = 64ULL << 20;
inline constexpr size_t kWorkerStack = 524288;

struct StatsJob {
  std::optional<Range> selection;
  std::string document_id;
  uint64_t revision = 0;
  uint64_t request = 0;
  uint64_t request_echo = 0;
  std::string owner;
  std::filesystem::path recovery_folder;
  text_document::PieceTree snapshot;
  std::shared_ptr<const void> document_hold;
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::promise<Answer>> answer = std::make_shared<std::promise<Answer>>();
};

struct StatsTape;

// A file of a first count's spare as its fill left it: the first `bytes` of the tape's file of
// that name, and both files' identity then, so that a change to either since shows.
struct CopiedFile {
  std::string name;
  uint64_t bytes = 0;
  uint64_t device = 0, inode = 0, size = 0, mtime_ns = 0;  // the tape's file
  uint64_t copy_inode = 0, copy_size = 0, copy_ctime_ns = 0;
};

// One job folder "{revision}-{counter}"; removed with its files when the last holder lets go.
struct StatsJobFolder {
  std::filesystem::path path;
  // A first count's spare: the tape its files copy and how far (only the worker touches these).
  std::weak_ptr<const StatsTape> copy_of;
  std::vector<CopiedFile> copies;
  explicit StatsJobFolder(std::filesystem::path p) : path(std::move(p)) {}
  StatsJobFolder(const StatsJobFolder&) = delete;
  StatsJobFolder& operator=(const StatsJobFolder&) = delete;
  ~StatsJobFolder();
};

struct StatsTape {
  std::string document_id;
  std::shared_ptr<StatsJobFolder> folder;
  text_document::PieceTree snapshot;
  uint64_t revision = 0;
  TextCounts counts;
  uint64_t tape_size = 0;
  uint64_t body_length = 0;
  // What its scan knew beyond the files, for taking its blocks in runs.
  ScanMemo memo;
  // Bytes of its body and spans that were already in place in the spare's files it wrote over.
  uint64_t body_kept = 0;
  uint64_t spans_kept = 0;
};

struct RunningJob {
  std::string owner;
  std::string document_id;
  CancelFlag cancel;
  uint64_t request = 0;
};

struct StatsScheduler {
  std::mutex mutex;
  std::deque<StatsJob> queue;
  std::deque<std::shared_ptr<const StatsTape>> tape_cache;  // least recently used first
  // Tapes over the cache's byte budget, at most one per document, kept on disk so that the next
  // count of a large document reuses its unchanged blocks. A newer tape of the document replaces
  // its entry; forgetting the document's tapes removes it.
  std::map<std::string, std::shared_ptr<const StatsTape>> kept_tapes;
  // The folder of a document's replaced tape, at most one per document, no longer a tape: the
  // document's next scan moves its files into its own folder and writes over them, which costs
  // the kernel far less than allocating a whole new tape. It goes with the document's tapes (a
  // forget, an eviction, the scheduler's stop) and when the next scan takes it.
  std::map<std::string, std::shared_ptr<StatsJobFolder>> spare_folders;
  std::optional<RunningJob> running;
  bool worker_started = false;
  bool stopped = false;
  // Tests queue jobs without a worker, then start it themselves, and lower the cache bounds.
  bool hold_worker = false;
  size_t tape_limit = kTapeLimit;
  uint64_t tape_bytes_limit = kTapeBytesLimit;
  // Off, a re-count takes no runs of the previous tape's blocks whole (see scan.h) but has every
  // block written by the block pass: for checking that the runs write the same tape.
  bool take_runs = true;
  // Off, no replaced tape's folder is kept to be written over: for checking that a tape written
  // over another's files is the tape written into new ones.
  bool keep_spares = true;
  // Guards the thread handle: starting a worker joins the one that ended before it.
  std::mutex thread_mutex;
  std::optional<pthread_t> worker;
  // How many workers are alive at once; tests read it.
  std::atomic<int> alive{0};
  std::atomic<int> most_alive{0};
};

// Queues the job as the request's steps 7 to 11 do; the future is its answer. An error is the
// immediate refusal ("stats-cancelled" when superseded or stopped).
Result<std::future<Answer>> queue_job(const std::shared_ptr<StatsScheduler>& s, StatsJob job);
// Starts the worker when none runs; answers every queued job "stats-index" when it cannot.
void ensure_worker(const std::shared_ptr<StatsScheduler>& s);
// One job's answer as the worker computes it (the cache of `s` is searched and filled).
Answer compute_job(StatsScheduler& s, StatsJob& job);
// The worker's loop: jobs until the queue is empty.
void run_job(const std::shared_ptr<StatsScheduler>& s);
// Cancels every job, then joins the worker within the bound; false when it is still running.
bool stop_scheduler(StatsScheduler& s, std::chrono::milliseconds bound);

// Outlives nothing but the session service: its destruction stops the scheduler.
struct SchedulerOwner {
  std::shared_ptr<StatsScheduler> scheduler;
  ~SchedulerOwner();
};

}  // namespace kova::writing_stats
